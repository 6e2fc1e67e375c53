// The settings tab's deduplication choice: offered only where the account's
// sign-in allowed deduplication (its file exists), stored for the account,
// and a request that is not a choice, or a file that cannot be read, leaves
// the file as it was.
#include "KavoraDaemon/Core/KVDeduplicationSettingsRequests.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class KVDeduplicationSettingsRequestsTest : public ::testing::Test
{
protected:
    // Asks the tested class for the path, so the tests follow it if the location changes; one test
    // below also pins the literal place.
    QString file() const { return KVDeduplicationSettingsRequests::settingsPath(QStringLiteral("acc")); }

    QVariantMap ask(const QString &action, const QVariant &optimize = {})
    {
        // The choice is left out entirely when none is given, so a Save without one is a request
        // that lacks the key.
        QVariantMap request{{QStringLiteral("Action"), action}};
        if (optimize.isValid())
            request.insert(QStringLiteral("OptimizeCpu"), optimize);
        return KVDeduplicationSettingsRequests::answer(request, QStringLiteral("acc"), file());
    }
    QVariantMap stored() const { return PropertyList::readFile(file()).toMap(); }

    TempRoot root;
};

TEST_F(KVDeduplicationSettingsRequestsTest, TheChoiceIsOfferedAndStoredOnlyWhereTheAccountAllowsIt)
{
    ASSERT_TRUE(file().startsWith(root.path()));
    QVariantMap answer = ask(QStringLiteral("Get"));
    EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Success"));
    EXPECT_FALSE(answer.value("Allowed").toBool());
    // The file's existence is the permission, so a Save that created it would grant deduplication
    // by itself.
    answer = ask(QStringLiteral("Save"), true);
    EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Failed"));
    EXPECT_FALSE(QFile::exists(file())) << "no file is made for an account that does not deduplicate";

    // As a sign-in that allowed it left the file.
    root.writeFile(QStringLiteral("var/lib/kavora/acc/.keep"), "");
    // Only the one key is written. Get has to cope with the missing OptimizeCpu and reads it as
    // false.
    ASSERT_TRUE(PropertyList::writeFile(file(), QVariantMap{{QStringLiteral("deduplicationEnabled"), true}}));
    answer = ask(QStringLiteral("Get"));
    EXPECT_TRUE(answer.value("Allowed").toBool());
    EXPECT_FALSE(answer.value("OptimizeCpu").toBool());
    EXPECT_TRUE(answer.value("deduplicationEnabled").toBool());

    answer = ask(QStringLiteral("Save"), true);
    EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Success"));
    EXPECT_TRUE(answer.value("Changed").toBool());
    // The two keys are opposites: choosing OptimizeCpu turns deduplicationEnabled off. The whole
    // map is compared, so a Save that added another key or left one out would fail here.
    EXPECT_EQ(stored(), (QVariantMap{{"OptimizeCpu", true}, {"deduplicationEnabled", false}}));
    EXPECT_FALSE(ask(QStringLiteral("Save"), true).value("Changed").toBool()) << "the same choice again switches nothing";
    // The file stays in place while deduplication is off, so the account remains allowed and can
    // switch back.
    answer = ask(QStringLiteral("Save"), false);
    EXPECT_TRUE(answer.value("Changed").toBool());
    EXPECT_TRUE(answer.value("deduplicationEnabled").toBool());
}

TEST_F(KVDeduplicationSettingsRequestsTest, BadRequestsAndUnreadableFilesChangeNothing)
{
    root.writeFile(QStringLiteral("var/lib/kavora/acc/.keep"), "");
    // Both keys are present with known values, so a refused request that still wrote something
    // shows up in the comparison below.
    const QVariantMap before{{QStringLiteral("deduplicationEnabled"), true}, {QStringLiteral("OptimizeCpu"), false}};
    ASSERT_TRUE(PropertyList::writeFile(file(), before));
    // Only a real bool is a choice. QVariant would convert both "yes" and 1 to true, so a check
    // made with toBool() alone would let them through.
    for (const QVariant &optimize : {QVariant(), QVariant(QStringLiteral("yes")), QVariant(1)}) {
        const QVariantMap answer = ask(QStringLiteral("Save"), optimize);
        EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Failed")) << qPrintable(optimize.toString());
        EXPECT_FALSE(answer.value("Reason").toString().isEmpty());
    }
    EXPECT_EQ(ask(QStringLiteral("Remove")).value("Status").toString(), QStringLiteral("Failed"));
    // Checked once, after the three bad choices and the unknown action.
    EXPECT_EQ(stored(), before);

    root.writeFile(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"), "not a property list");
    // Proves that the junk replaced the very file Save reads; written elsewhere, it would leave
    // the good file in force.
    ASSERT_EQ(file(), root.filePath(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist")));
    EXPECT_EQ(ask(QStringLiteral("Save"), true).value("Status").toString(), QStringLiteral("Failed"));
    // The raw bytes are compared because stored() gives an empty map for a file it cannot parse,
    // whatever is in it.
    QFile kept(file());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a property list"));
    // A separator inside the name is refused even where it does not climb, as in "a/b".
    for (const char *name : {"../acc", "..", "a/b", ""})
        EXPECT_TRUE(KVDeduplicationSettingsRequests::settingsPath(QLatin1String(name)).isEmpty()) << name;
}

} // namespace
