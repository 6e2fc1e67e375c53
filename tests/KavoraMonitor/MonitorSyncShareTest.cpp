// The share and open-on-the-web requests of the Devar Ereze folder: what the
// file manager's command writes for a local item, and which request files
// the monitor takes.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraMonitor/SyncShare/KVSyncShareRequest.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using R = KVSyncShareRequest;

// Checks how a local path becomes a share or open-on-the-web request, and how a request travels
// through its property-list file. The fixture writes the two files that forLocalItem depends on,
// the signed-in account and the folder kept for that account, and the tests then vary the item,
// remove those files or spoil the request file. Refusals are checked through the returned false
// and the error text. writePlist creates the folders above a file first, so a test can write to
// any path in its fresh home.
bool writePlist(const QString &path, const QVariant &value)
{
    return QDir().mkpath(QFileInfo(path).path()) && PropertyList::writeFile(path, value);
}

// Each test starts with bob signed in and his sync folder filled; a test for a missing piece takes
// it away itself.
class MonitorSyncShare : public ::testing::Test
{
protected:
    AppTestEnvironment env;
    QString folder;

    void SetUp() override
    {
        folder = env.home() + QStringLiteral("/Devar Ereze");
        for (const char *path : {"docs/sub", "Photos"})
            QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(path));
        // The space and the & are deliberate: the name has to come through path handling and the
        // XML of the request file unchanged. Opening for writing is enough to create the file,
        // whose content plays no part.
        QFile file(folder + QStringLiteral("/docs/a b&c.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A real folder next to the sync folder, so that "escape" and "../outside" are refused for
        // where they lead and not because nothing is there.
        QDir().mkpath(env.home() + QStringLiteral("/outside"));
        signIn(QStringLiteral("bob@example.com"), QStringLiteral("s3cret"));
        // The file maps accounts to folders, so the key has to be the same account that signIn has
        // just stored.
        ASSERT_TRUE(writePlist(TRLocalizedPath(QStringLiteral("SyncFolderReferenceInfoPath"), {env.home()}),
                                            QVariantMap{{QStringLiteral("bob@example.com"), folder}}));
    }

    void signIn(const QString &account, const QString &password)
    {
        // The password is stored encrypted, while the request is expected to hold it in plain form
        // again.
        ASSERT_TRUE(writePlist(
            TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {env.home()}),
            QVariantMap{{QStringLiteral("KavoraUsername"), account},
                        {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(password)}}));
    }
};

// An item is named by its place in the folder; a file opened on the web
// stands for its folder, and an item reached through a link out of the
// folder is refused like any item outside it.
TEST_F(MonitorSyncShare, ALocalItemIsNamedByItsPlaceInTheDevarErezeFolder)
{
    ASSERT_TRUE(QFile::link(env.home() + QStringLiteral("/outside"), folder + QStringLiteral("/escape")));
    const struct {
        R::Kind kind;
        const char *item;
        bool accepted;
        const char *path;
        // Tells whether the chosen item is a folder, not whether path names one: the text file
        // opened on the web gives the path "/docs" with isFolder false.
        bool isFolder;
    } cases[] = {
        {R::Share, "docs/a b&c.txt", true, "/docs/a b&c.txt", false},
        {R::Share, "docs/sub/../sub", true, "/docs/sub", true},
        {R::Share, "", true, "/", true},
        {R::OpenOnWeb, "docs/a b&c.txt", true, "/docs", false},
        {R::OpenOnWeb, "Photos", true, "/Photos", true},
        {R::Share, "escape", false, "", false},
        {R::Share, "../outside", false, "", false},
        {R::Share, "missing.txt", false, "", false},
    };
    // An item is appended to the folder after a slash. The empty one therefore means the folder
    // itself and becomes "/", and "docs/sub/../sub" is reduced to "/docs/sub".
    for (const auto &c : cases) {
        R request;
        QString error;
        const bool made = R::forLocalItem(c.kind, env.home(), folder + QLatin1Char('/') + QLatin1String(c.item), &request, &error);
        // Has to stop the test on a mismatch, as the lines below read either the error or the
        // filled request, depending on the answer.
        ASSERT_EQ(made, c.accepted) << c.item << qPrintable(error);
        if (!made) {
            EXPECT_TRUE(error.contains(QLatin1String("is not inside the Devar Ereze folder"))) << qPrintable(error);
            continue;
        }
        EXPECT_EQ(request.path, QLatin1String(c.path)) << c.item;
        EXPECT_EQ(request.isFolder, c.isFolder) << c.item;
        EXPECT_EQ(request.account, QStringLiteral("bob@example.com"));
        EXPECT_EQ(request.password, QStringLiteral("s3cret"));
    }
}

TEST_F(MonitorSyncShare, NoRequestWithoutASignedInAccountOrASyncFolder)
{
    R request;
    QString error;
    // The account is still signed in at this point, so the message can name it.
    QFile::remove(TRLocalizedPath(QStringLiteral("SyncFolderReferenceInfoPath"), {env.home()}));
    EXPECT_FALSE(R::forLocalItem(R::Share, env.home(), folder + QStringLiteral("/Photos"), &request, &error));
    EXPECT_EQ(error, QStringLiteral("Devar Ereze is not set up for bob@example.com."));
    // Now both files are gone, and the message is about the account: sign-in is looked at before
    // the folder.
    QFile::remove(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {env.home()}));
    EXPECT_FALSE(R::forLocalItem(R::Share, env.home(), folder + QStringLiteral("/Photos"), &request, &error));
    EXPECT_EQ(error, QStringLiteral("No account is signed in on this computer."));
}

// A written request reads back whole; a file that is not a request of its
// kind is refused with a reason, never half taken.
TEST_F(MonitorSyncShare, OnlyAWellFormedRequestFileIsTaken)
{
    const R written{R::Share, QStringLiteral("bob@example.com"), QStringLiteral("s3cret"), QStringLiteral("/docs/a b&c.txt"), false};
    QString error;
    ASSERT_TRUE(written.write(env.home(), &error)) << qPrintable(error);
    R read;
    ASSERT_TRUE(R::read(R::Share, env.home(), &read, &error)) << qPrintable(error);
    EXPECT_EQ(read.account, written.account);
    EXPECT_EQ(read.password, written.password);
    EXPECT_EQ(read.path, written.path);
    EXPECT_FALSE(read.isFolder);
    EXPECT_FALSE(R::read(R::OpenOnWeb, env.home(), &read, &error)) << "a share request is not a web-access one";

    // One fault a row: a dictionary in place of a list, a share list without its fourth entry, the
    // word "yes" where the folder flag belongs, an empty password, and a number as the path.
    const struct {
        R::Kind kind;
        QVariant content;
    } broken[] = {
        {R::Share, QVariantMap{{QStringLiteral("a"), 1}}},
        {R::Share, QVariantList{QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("/x")}},
        {R::Share, QVariantList{QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("/x"), QStringLiteral("yes")}},
        {R::OpenOnWeb, QVariantList{QStringLiteral("bob"), QString(), QStringLiteral("/x")}},
        {R::OpenOnWeb, QVariantList{QStringLiteral("bob"), QStringLiteral("pw"), 7}},
    };
    for (const auto &c : broken) {
        // Overwrites the request file of this kind, including the good one written above. If that
        // failed, the read would meet the older content.
        ASSERT_TRUE(writePlist(R::filePath(c.kind, env.home()), c.content));
        // Without this, the message of the previous row would satisfy the check that a reason was
        // given.
        error.clear();
        EXPECT_FALSE(R::read(c.kind, env.home(), &read, &error)) << qPrintable(QString::fromUtf8(PropertyList::toXml(c.content)));
        EXPECT_FALSE(error.isEmpty());
    }
    // Written as raw bytes, since a list cut off in the middle of its XML can't be produced
    // through PropertyList::writeFile.
    QFile garbage(R::filePath(R::OpenOnWeb, env.home()));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("<plist><array><string>bob");
    garbage.close();
    EXPECT_FALSE(R::read(R::OpenOnWeb, env.home(), &read, &error));
}

} // namespace
