#include "tests/KavoraDaemon/OperationInputs/Restore/RestoreTestSupport.h"

#include "Platform/ChildProcess.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void giveTo(const QString &path, uid_t uid, gid_t gid)
{
    [[maybe_unused]] const int result = ::lchown(QFile::encodeName(path).constData(), uid, gid);
}

// Gives a tree to the user, so that the tool, which runs as that user, can
// read and write it.
void giveTreeTo(const QString &folder, uid_t uid, gid_t gid)
{
    giveTo(folder, uid, gid);
    QDirIterator items(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (items.hasNext())
        giveTo(items.next(), uid, gid);
}

} // namespace

RestoreTestRoot::RestoreTestRoot()
{
    mUid = runningAsRoot() ? 4242 : ::getuid();
    mGid = runningAsRoot() ? 4242 : ::getgid();
    mRoot.writeFile(QStringLiteral("etc/passwd"),
                    QStringLiteral("alice:x:%1:%2:Alice:/home/alice:/bin/sh\n").arg(mUid).arg(mGid).toUtf8());
    mRoot.writeFile(QStringLiteral("etc/group"), QStringLiteral("alice:x:%1:\n").arg(mGid).toUtf8());
    ::chmod(QFile::encodeName(mRoot.path()).constData(), 0755);
    mHome = mRoot.filePath(QStringLiteral("home/alice"));
    makeUserFolder(mHome);
    giveTo(storage(), mUid, mGid);
}

bool RestoreTestRoot::runningAsRoot()
{
    return ::geteuid() == 0;
}

QString RestoreTestRoot::makeUserFolder(const QString &path) const
{
    QDir().mkpath(path);
    for (QString folder = path; folder.startsWith(mHome) && folder.size() >= mHome.size();
         folder = QFileInfo(folder).path())
        giveTo(folder, mUid, mGid);
    return path;
}

QString RestoreTestRoot::writeUserFile(const QString &path, const QByteArray &content, qint64 mtime) const
{
    makeUserFolder(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    file.close();
    if (mtime > 0 && file.open(QIODevice::ReadWrite)) {
        file.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime);
        file.close();
    }
    giveTo(path, mUid, mGid);
    return path;
}

bool RestoreTestRoot::runStova(const QStringList &arguments) const
{
    const ChildProcess::Result result = ChildProcess::run(QStringList{stovaPath()} + arguments, 60000);
    // The tool works on the storage as the profile user later on.
    giveTreeTo(storage(), mUid, mGid);
    return result.started && !result.timedOut && result.standardError.isEmpty();
}

bool RestoreTestRoot::upload(const QStringList &localPaths) const
{
    return runStova(QStringList{QStringLiteral("--password-file=pw1"), QStringLiteral("--port=443"),
                                QStringLiteral("--relative")}
                    + localPaths + QStringList{QStringLiteral("alice@storage.test::home/")});
}

bool RestoreTestRoot::moveToTrash(const QStringList &accountPaths) const
{
    const QString list = mRoot.writeFile(QStringLiteral("tmp/trash-list"), accountPaths.join(QLatin1Char('\n')).toUtf8());
    return runStova({QStringLiteral("--delete-items"), QStringLiteral("--password-file=pw1"), QStringLiteral("--port=443"),
                     QStringLiteral("--files-from=") + list, QStringLiteral("alice@storage.test::home/")});
}

void RestoreTestRoot::setFaultPlan(const QByteArray &json) const
{
    giveTo(mRoot.writeFile(QStringLiteral("storage/faults.json"), json), mUid, mGid);
}

std::shared_ptr<KavoraUserData> RestoreTestRoot::userData() const
{
    auto user = std::make_shared<KavoraUserData>();
    fillLogin(*user);
    user->setIsStovaUser(true);
    return user;
}

QByteArray readFileBytes(const QString &path)
{
    return TestFiles::read(path);
}

QStringList readLines(const QString &path)
{
    return QString::fromUtf8(readFileBytes(path)).split(QLatin1Char('\n'));
}
