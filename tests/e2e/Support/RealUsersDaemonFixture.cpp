/*
 * Gives the kernel two real, different owners to tell apart: alice takes over the files the base
 * set-up made, and bob gets a home closed to others. SetUp hands over only what exists at that
 * moment, so files a test adds later keep their old owner until handOverToAlice runs again.
 * Snapshots taken around backUpToTheEnd can be compared item by item.
 */
#include "tests/e2e/Support/RealUsersDaemonFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder and everything below it, links not followed.
QStringList treeItems(const QString &folder)
{
    // The iterator yields only what is below the folder, so the folder itself is put in first.
    QStringList items{folder};
    // Hidden brings in dot folders such as .local, and System brings in broken links.
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        items << walk.next();
    return items;
}

} // namespace

void RealUsersDaemonFixture::SetUp()
{
    DaemonRoadFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be noticed
    // here.
    if (IsSkipped() || HasFatalFailure())
        return;
    QString error;
    ASSERT_TRUE(users.make(2, &error)) << error.toStdString();
    alice = LinuxUser{kProfile, users.at(0).uid, users.at(0).gid};
    bob = LinuxUser{QStringLiteral("bob"), users.at(1).uid, users.at(1).gid};
    root.writeFile(QStringLiteral("etc/passwd"), alice.passwdLine() + bob.passwdLine());
    root.writeFile(QStringLiteral("etc/group"), alice.groupLine() + bob.groupLine());
    QDir().mkpath(bobHome());
    ASSERT_EQ(::chown(QFile::encodeName(bobHome()).constData(), bob.uid, bob.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(bobHome()).constData(), 0700), 0);
    handOverToAlice(root.path());
}

void RealUsersDaemonFixture::handOverToAlice(const QString &folder) const
{
    for (const QString &path : treeItems(folder)) {
        const QByteArray name = QFile::encodeName(path);
        struct stat info {};
        // Root's and bob's items fail the uid test and keep their owners. A link is changed
        // itself, not its target.
        if (::lstat(name.constData(), &info) == 0 && info.st_uid == kAliceUid)
            EXPECT_EQ(::lchown(name.constData(), alice.uid, alice.gid), 0) << path.toStdString();
    }
}

void RealUsersDaemonFixture::backUpToTheEnd()
{
    startDaemon();
    sendOperation(backupRequest());
    const QList<Progress> messages = readUntil(6, 60000);
    EXPECT_GE(completionStatus(messages), 0) << "the backup ended with a report";
    jobRecordGone();
    stopDaemon();
}

QHash<QString, RealUsersDaemonFixture::Item> RealUsersDaemonFixture::snapshot(const QString &folder)
{
    QHash<QString, Item> items;
    for (const QString &path : treeItems(folder)) {
        struct stat info {};
        // An item that vanished after the listing is left out, so a comparison shows it as a
        // missing path.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        // Seconds are widened before multiplying: 5 s and 20 ns become 5000000020, so two writes
        // within one second can still differ.
        Item item{info.st_uid, info.st_gid, info.st_mode, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                  {}};
        if (S_ISREG(info.st_mode))
            item.content = readAll(path);
        else if (S_ISLNK(info.st_mode))
            item.content = QFile::encodeName(QFile::symLinkTarget(path));
        items.insert(path, item);
    }
    return items;
}
