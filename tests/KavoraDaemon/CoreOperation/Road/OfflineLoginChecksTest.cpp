/*
 * Runs the offline login checks on files under a temporary root and compares the two answers they
 * give about an account. createCheckSums records a sign-in as digest files beside the key list,
 * createTempCheckSums then runs before the questions are asked, and validateCheckSums and
 * contradictsLastSignIn give the answers. The checks are passed only an account name, so a
 * TempRoot has to be alive while they run.
 */
#include "KavoraDaemon/CoreOperation/KVOfflineLoginChecks.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kKeyList = QStringLiteral("var/lib/kavora/%1/EncKeyENCL");

void writeKeyList(const TempRoot &root, const QString &user, const QByteArray &content)
{
    root.writeFile(kKeyList.arg(user), content);
}

// The local runs trust the default key only while the key list and the
// account are those of the last sign-in, and are refused when a recorded
// sign-in says otherwise.
TEST(OfflineLoginChecks, OnlyTheKeyListAndAccountOfTheLastSignInValidate)
{
    struct Case
    {
        const char *name;
        std::function<void(const TempRoot &)> between; // after the sign-in, before the local run
        bool signedIn;
        bool valid;
        // Not the opposite of valid: with no sign-in recorded both are false, so the run is not
        // validated but is not refused either.
        bool refused;
    };
    const Case cases[] = {
        {"the same key list and account", [](const TempRoot &) {}, true, true, false},
        {"no sign-in recorded", [](const TempRoot &) {}, false, false, false},
        {"another key list", [](const TempRoot &root) { writeKeyList(root, "acc", "other keys"); }, true, false, true},
        {"the key list removed", [](const TempRoot &root) { QFile::remove(root.filePath(kKeyList.arg("acc"))); }, true,
         false, true},
        {"only the account's reference left",
         [](const TempRoot &root) { QFile::remove(root.filePath("var/lib/kavora/acc/EncKeyENCL.chk")); }, true, false,
         true},
        {"another account's reference files",
         [](const TempRoot &root) {
             // bob gets a complete sign-in of his own, so the file copied below is well formed and
             // is wrong only in the account it was made for.
             writeKeyList(root, "bob", "bob's keys");
             ASSERT_TRUE(KVOfflineLoginChecks::createCheckSums(QStringLiteral("bob")));
             // QFile::copy does not overwrite an existing file, so acc.chk has to go first.
             QFile::remove(root.filePath("var/lib/kavora/acc/acc.chk"));
             ASSERT_TRUE(QFile::copy(root.filePath("var/lib/kavora/bob/bob.chk"), root.filePath("var/lib/kavora/acc/acc.chk")));
         },
         true, false, true},
    };
    for (const Case &c : cases) {
        // A new root for each case keeps the digest files of one case out of the next.
        TempRoot root;
        writeKeyList(root, "acc", "keys");
        if (c.signedIn)
            ASSERT_TRUE(KVOfflineLoginChecks::createCheckSums(QStringLiteral("acc"))) << c.name;
        c.between(root);
        KVOfflineLoginChecks::createTempCheckSums(QStringLiteral("acc"));
        EXPECT_EQ(KVOfflineLoginChecks::validateCheckSums(QStringLiteral("acc")), c.valid) << c.name;
        EXPECT_EQ(KVOfflineLoginChecks::contradictsLastSignIn(QStringLiteral("acc")), c.refused) << c.name;
    }
}

TEST(OfflineLoginChecks, TheFilesHoldLowerCaseDigestsAndUnsafeNamesWriteNothing)
{
    TempRoot root;
    writeKeyList(root, "acc", "keys");
    ASSERT_TRUE(KVOfflineLoginChecks::createCheckSums(QStringLiteral("acc")));
    const auto content = [&](const char *relative) {
        QFile file(root.filePath(QLatin1String(relative)));
        // The marker keeps a file that could not be opened apart from an empty one when a
        // comparison fails.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    EXPECT_EQ(content("var/lib/kavora/acc/EncKeyENCL.chk"), QByteArray("14f802e1fba977727845e8872c1743a7")); // "keys"
    EXPECT_EQ(content("var/lib/kavora/acc/acc.chk"), QByteArray("1673448ee7064c989d02579c534f6b66"));        // "acc"
    for (const QString &unsafe : {QString(), QStringLiteral(".."), QStringLiteral("a/b")}) {
        EXPECT_FALSE(KVOfflineLoginChecks::createCheckSums(unsafe)) << unsafe.toStdString();
        EXPECT_FALSE(KVOfflineLoginChecks::validateCheckSums(unsafe)) << unsafe.toStdString();
        // An unsafe name counts as a contradiction, unlike an account that merely has no recorded
        // sign-in.
        EXPECT_TRUE(KVOfflineLoginChecks::contradictsLastSignIn(unsafe)) << unsafe.toStdString();
    }
}

} // namespace
