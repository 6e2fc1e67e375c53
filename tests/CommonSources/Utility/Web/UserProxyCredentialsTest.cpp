// The user's own proxy password: taken only for a proxy that asks for
// authentication without a password, from a file of the user's own that
// names the same proxy user.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"
#include "CommonSources/Utility/UserProxyCredentials.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Checks how a stored proxy password is added to settings that lack one. The store call writes the
// password for a named proxy user, and completed returns the settings with it filled in, or
// unchanged when the user, the flag or the file does not fit. The settings built here report a
// stored password but carry no ProxyPassword, so a password in a result was added by the call or
// by the test.
QVariantMap daemonAnswer(int auth, const QString &user)
{
    return {{QStringLiteral("ProxyEnable"), 1},
            {QStringLiteral("ProxyAuthEnable"), auth},
            {QStringLiteral("ProxyAddress"), QStringLiteral("proxy.lan")},
            {QStringLiteral("ProxyPort"), QStringLiteral("8080")},
            {QStringLiteral("ProxyUserName"), user},
            {QStringLiteral("ProxyPasswordStored"), true}};
}

} // namespace

TEST(UserProxyCredentials, StoredPasswordCompletesOnlyTheSameProxyUsersSettings)
{
    TempRoot home;
    const QString file = home.filePath("home/bob/.local/share/kavora/ProxyCredentials.plist");
    QString error;
    ASSERT_TRUE(UserProxyCredentials::store(file, QStringLiteral("bob"), QStringLiteral("s3cret"), &error)) << error.toStdString();
    // Mode 0600. Qt reports the owner's rights a second time as the current user's, since the test
    // owns the file.
    EXPECT_EQ(QFile::permissions(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    {
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_FALSE(raw.readAll().contains("s3cret")) << "kept scrambled as the settings file keeps it";
    }

    // Holds "given" where the file holds "s3cret", so an overwritten password would show.
    QVariantMap withPassword = daemonAnswer(1, QStringLiteral("bob"));
    withPassword.insert(QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("given")));
    const struct {
        const char *what;
        QVariantMap settings;
        QString password; // clear; empty for none
    } cases[] = {
        {"same user, asks for a password", daemonAnswer(1, QStringLiteral("bob")), QStringLiteral("s3cret")},
        {"another proxy user", daemonAnswer(1, QStringLiteral("alice")), QString()},
        {"no authentication", daemonAnswer(0, QStringLiteral("bob")), QString()},
        {"a password already given", withPassword, QStringLiteral("given")},
    };
    for (const auto &c : cases) {
        QString note;
        const QVariantMap result = UserProxyCredentials::completed(c.settings, file, &note);
        // A missing key reads as an empty string, which is taken as no password and not passed to
        // decryptedString.
        const QString scrambled = result.value(QStringLiteral("ProxyPassword")).toString();
        EXPECT_EQ(scrambled.isEmpty() ? QString() : KVStringExtensions::decryptedString(scrambled), c.password) << c.what;
        EXPECT_EQ(result.value(QStringLiteral("ProxyAddress")), QStringLiteral("proxy.lan")) << c.what;
    }
}

// Each refusal returns the settings exactly as they came in. A missing file is an ordinary state
// and leaves the note empty; a file that is refused gives its reason there.
TEST(UserProxyCredentials, AFileOthersCouldWriteOrALinkIsNotBelieved)
{
    TempRoot home;
    const QString file = home.filePath("ProxyCredentials.plist");
    ASSERT_TRUE(UserProxyCredentials::store(file, QStringLiteral("bob"), QStringLiteral("s3cret")));
    QString note;
    EXPECT_EQ(UserProxyCredentials::completed(daemonAnswer(1, "bob"), home.filePath("absent.plist"), &note),
              daemonAnswer(1, "bob"))
        << "no file: nothing added";
    EXPECT_TRUE(note.isEmpty()) << note.toStdString();

    // Mode 0660 with contents that still fit bob, so the mode alone can cause the refusal.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup));
    EXPECT_EQ(UserProxyCredentials::completed(daemonAnswer(1, "bob"), file, &note), daemonAnswer(1, "bob"));
    EXPECT_TRUE(note.contains("open to group or others")) << note.toStdString();

    // Back to 0600 before the link is made: the target then passes the mode check, and only the
    // link is left to object to.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    const QString moved = home.filePath("elsewhere.plist");
    ASSERT_TRUE(QFile::rename(file, moved));
    ASSERT_TRUE(QFile::link(moved, file));
    // Still holds the message about the mode, which must not be mistaken for this call's answer.
    note.clear();
    EXPECT_EQ(UserProxyCredentials::completed(daemonAnswer(1, "bob"), file, &note), daemonAnswer(1, "bob"));
    EXPECT_TRUE(note.contains("not a regular file")) << note.toStdString();
}
