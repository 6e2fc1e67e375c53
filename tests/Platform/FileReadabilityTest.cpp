#include "Platform/FileReadability.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

// The calling thread reads as another user while it lives, as the daemon's
// profile scope makes it.
class ReadAs
{
public:
    explicit ReadAs(uid_t uid) : mSaved(uid_t(::setfsuid(uid))) { ::setfsgid(uid); }
    ~ReadAs()
    {
        ::setfsuid(mSaved);
        ::setfsgid(0);
    }

private:
    uid_t mSaved;
};

class FileReadabilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to take another user's rights";
        ASSERT_TRUE(folder.isValid());
        ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    }

    // An item below the folder, made by root with the mode and owner given.
    QString make(const QString &name, bool directory, mode_t mode, uid_t owner = 0)
    {
        const QString path = folder.filePath(name);
        if (directory) {
            QDir().mkpath(path);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("words");
        }
        const QByteArray encoded = QFile::encodeName(path);
        EXPECT_EQ(::chown(encoded.constData(), owner, owner), 0);
        EXPECT_EQ(::chmod(encoded.constData(), mode), 0);
        return path;
    }

    QTemporaryDir folder;
};

} // namespace

// What a user other than root may read, and why not, for the kinds of
// refusal a set meets; a path that is gone is not a refusal.
TEST_F(FileReadabilityTest, TheUsersRightsDecideAndTheReasonNamesTheCause)
{
    const QString open = make(QStringLiteral("open"), true, 0755);
    const QString openFile = make(QStringLiteral("open/file.txt"), false, 0644);
    const QString closed = make(QStringLiteral("closed"), true, 0700);
    const QString inside = make(QStringLiteral("closed/inside.txt"), false, 0644);
    const QString listOnly = make(QStringLiteral("listonly"), true, 0744);
    const QString privateFile = make(QStringLiteral("open/private.txt"), false, 0600);
    const QString ownShut = make(QStringLiteral("ownshut"), true, 0, kNobody);
    struct Case
    {
        QString path;
        bool readable;
        QString reason; // a part of the reason given to nobody
    };
    const Case cases[] = {
        {open, true, {}},
        {openFile, true, {}},
        {folder.filePath(QStringLiteral("gone")), true, {}},
        {closed, false, QStringLiteral("permissions (700) do not let you read it")},
        {inside, false, QStringLiteral("The folder %1 above it belongs to root").arg(closed)},
        {listOnly, false, QStringLiteral("permissions (744)")},
        {privateFile, false, QStringLiteral("It belongs to root, and its permissions (600)")},
        {ownShut, false, QStringLiteral("You own it, but its permissions (000)")},
    };
    for (const Case &c : cases) {
        bool readable = false;
        {
            const ReadAs nobody(kNobody);
            readable = FileReadability::canBeRead(c.path);
        }
        EXPECT_EQ(readable, c.readable) << qPrintable(c.path);
        EXPECT_TRUE(FileReadability::canBeRead(c.path)) << "root reads everything: " << qPrintable(c.path);
        if (!c.readable)
            EXPECT_TRUE(FileReadability::whyUnreadable(c.path, kNobody).contains(c.reason))
                << qPrintable(FileReadability::whyUnreadable(c.path, kNobody));
    }
}
