// The daemon's port file in its run folder: made there as every user's
// programs need it, gone when withdrawn, and never written into a folder
// that someone else could have filled.
#include "KavoraDaemon/Core/KVChannelPortFile.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat statusOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

TEST(KVChannelPortFile, TheRunFolderAndTheFileAreMadeOpenToReadersAndTheFileGoesAtTheEnd)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"));
    QString error;
    {
        KVChannelPortFile file(path);
        ASSERT_TRUE(file.publish(4242, &error)) << qPrintable(error);
        EXPECT_EQ(PropertyList::readFile(path).toMap(), (QVariantMap{{QStringLiteral("port"), qlonglong(4242)}}));
        EXPECT_EQ(statusOf(path).st_mode & 07777, 0644U);
        EXPECT_EQ(statusOf(path).st_uid, ::geteuid());
        const struct stat folder = statusOf(QFileInfo(path).path());
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_mode & 07777, 0755U);
        EXPECT_EQ(folder.st_uid, ::geteuid());
        file.withdraw();
        EXPECT_FALSE(QFileInfo::exists(path));
        ASSERT_TRUE(file.publish(4243, &error)) << qPrintable(error);
    }
    EXPECT_FALSE(QFileInfo::exists(path)) << "the daemon's end withdraws it too";

    // A daemon that starts before the last one has gone names its own port:
    // the last one's end leaves that file alone.
    {
        KVChannelPortFile older(path);
        ASSERT_TRUE(older.publish(4245, &error)) << qPrintable(error);
        KVChannelPortFile newer(path);
        ASSERT_TRUE(newer.publish(4246, &error)) << qPrintable(error);
        older.withdraw();
        EXPECT_EQ(PropertyList::readFile(path).toMap(), (QVariantMap{{QStringLiteral("port"), qlonglong(4246)}}));
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    // A folder of the daemon's own that readers could not enter is opened.
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0700), 0);
    KVChannelPortFile again(path);
    ASSERT_TRUE(again.publish(4244, &error)) << qPrintable(error);
    EXPECT_EQ(statusOf(QFileInfo(path).path()).st_mode & 07777, 0755U);
}

// A run folder that is another user's, that others may write, or a link:
// the port is not published and what lies there stays as it was.
TEST(KVChannelPortFile, ARunFolderSomeoneElseCouldHaveFilledIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make";
    struct Case
    {
        const char *name;
        uid_t owner;
        mode_t mode;
        bool link;
        const char *reason;
    };
    const Case cases[] = {
        {"another user's folder", 4321, 0755, false, "belongs to uid 4321"},
        {"root's folder open to all", 0, 0777, false, "may be written by others"},
        {"root's folder open to its group", 0, 0775, false, "may be written by others"},
        {"a link to another user's folder", 0, 0755, true, "belongs to uid 4321"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        TempRoot root;
        const QString folder = root.filePath(QStringLiteral("run/kavora"));
        const QString real = test.link ? root.filePath(QStringLiteral("elsewhere")) : folder;
        ASSERT_TRUE(QDir().mkpath(real));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
        if (test.link) {
            ASSERT_EQ(::chown(QFile::encodeName(real).constData(), 4321, 4321), 0);
            ASSERT_TRUE(QFile::link(real, folder));
        }
        const QString path = folder + QStringLiteral("/DaemonPort.plist");
        const QVariantMap planted{{QStringLiteral("port"), 1}};
        ASSERT_TRUE(PropertyList::writeFile(path, planted));
        if (!test.link) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), test.mode), 0);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), test.owner, test.owner), 0);
        }
        KVChannelPortFile file(path);
        QString error;
        EXPECT_FALSE(file.publish(4242, &error));
        EXPECT_TRUE(error.contains(QLatin1String(test.reason))) << qPrintable(error);
        EXPECT_EQ(PropertyList::readFile(path).toMap(), planted);
        file.withdraw();
        EXPECT_TRUE(QFileInfo::exists(path)) << "what the daemon did not write is not its to remove";
    }
}

} // namespace
