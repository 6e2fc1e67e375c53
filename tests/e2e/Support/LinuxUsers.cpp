#include "tests/e2e/Support/LinuxUsers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every scratch user's name starts so; only markers of such names are ever
// cleaned up.
const QString kNamePrefix = QStringLiteral("kvh");
// On the machine's /run, which every test's mount namespace shares.
const QString kMarkerFolder = QStringLiteral("/run/lock/kavora-e2e-users");

int openLocked(const QString &path, int how)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    int result;
    do
        result = ::flock(fd, how);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The suite's own account changes go one at a time, machine-wide: useradd
// and userdel wait only 15 s for the passwd lock, then 15 s more for the
// lock file, and tests of eight worktrees side by side made them give up
// (or run for a minute). A test waits here on a kernel lock instead, which
// its owner loses when it dies.
class AccountChanges
{
public:
    AccountChanges()
    {
        QDir().mkpath(kMarkerFolder);
        // The folder's parent is open to every user: one of them could have
        // put her own folder, or a link, at its name before root's first
        // run, and have root make markers there and remove the users her
        // names stand for.
        const QByteArray folder = QFile::encodeName(kMarkerFolder);
        struct stat info {};
        if (::lstat(folder.constData(), &info) != 0) {
            mRefusal = QString::fromLocal8Bit(strerror(errno));
            return;
        }
        if (!S_ISDIR(info.st_mode) || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            mRefusal = QStringLiteral("it is not a folder of root's own that only root may write to");
            return;
        }
        ::chmod(folder.constData(), 0700);
        mFd = openLocked(kMarkerFolder + QStringLiteral("/.changes"), LOCK_EX);
        if (mFd < 0)
            mRefusal = QString::fromLocal8Bit(strerror(errno));
    }
    ~AccountChanges()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    AccountChanges(const AccountChanges &) = delete;
    AccountChanges &operator=(const AccountChanges &) = delete;
    bool held(QString *error) const
    {
        if (mFd < 0)
            *error = QStringLiteral("cannot lock %1/.changes: %2").arg(kMarkerFolder, mRefusal);
        return mFd >= 0;
    }

private:
    int mFd = -1;
    QString mRefusal;
};

// The lock files of the user database that are there now, with the pid
// each names: a shadow tool killed while it held one leaves it behind, and
// the next ones wait on it until they give up.
QString databaseLockFiles()
{
    QStringList found;
    for (const char *name : {"passwd", "shadow", "group", "gshadow", "subuid", "subgid"}) {
        QFile lock(QStringLiteral("/etc/%1.lock").arg(QLatin1String(name)));
        if (lock.open(QIODevice::ReadOnly))
            found << QStringLiteral("%1 (pid %2)").arg(lock.fileName(), QString::fromLatin1(lock.read(32).trimmed()));
    }
    return found.isEmpty() ? QStringLiteral("none") : found.join(QStringLiteral(", "));
}

// Runs useradd or userdel to its end. The tool bounds its own waits for the
// database's locks; one stopped midway would leave its lock files behind.
// A lock another program held until the tool gave up is tried again (the
// tool's next run waits on it again); any other failure is final.
bool runAccountTool(const QString &program, const QStringList &arguments, QString *error)
{
    const int kAttempts = 4;
    QString output;
    int exitCode = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        tool.waitForFinished(-1);
        output = QString::fromLocal8Bit(tool.readAll()).trimmed();
        if (tool.error() == QProcess::FailedToStart) {
            *error = QStringLiteral("%1 could not be started: %2").arg(program, tool.errorString());
            return false;
        }
        if (tool.exitStatus() != QProcess::NormalExit) {
            *error = QStringLiteral("%1 %2 crashed: %3").arg(program, arguments.join(QLatin1Char(' ')), output);
            return false;
        }
        exitCode = tool.exitCode();
        if (exitCode == 0)
            return true;
        // 1 (passwd) and 10 (group): the file could not be locked or
        // updated; only the lock is worth another try.
        if ((exitCode != 1 && exitCode != 10) || !output.contains(QLatin1String("cannot lock")))
            break;
    }
    *error = QStringLiteral("%1 %2 ended with exit code %3: %4 (lock files: %5)")
                 .arg(program, arguments.join(QLatin1Char(' ')))
                 .arg(exitCode)
                 .arg(output, databaseLockFiles());
    return false;
}

QString markerPath(const QString &name)
{
    return kMarkerFolder + QLatin1Char('/') + name;
}

bool userExists(const QString &name)
{
    return ::getpwnam(name.toUtf8().constData()) != nullptr;
}

// Removes the users of runs that were killed: a marker no living test
// holds. Call with the account changes held, so no maker is between its
// marker and its useradd.
void removeUsersLeftBehind()
{
    const QStringList markers =
        QDir(kMarkerFolder).entryList({kNamePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : markers) {
        const QByteArray path = QFile::encodeName(markerPath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            QString error;
            if (!userExists(name) || runAccountTool(QStringLiteral("userdel"), {name}, &error))
                ::unlink(path.constData());
        }
        ::close(fd);
    }
}

} // namespace

QByteArray LinuxUser::passwdLine() const
{
    return QStringLiteral("%1:x:%2:%3:%1:/home/%1:/bin/sh\n").arg(name).arg(uid).arg(gid).toUtf8();
}

QByteArray LinuxUser::groupLine() const
{
    return QStringLiteral("%1:x:%2:\n").arg(name).arg(gid).toUtf8();
}

ScratchLinuxUsers::~ScratchLinuxUsers()
{
    if (mUsers.isEmpty())
        return;
    AccountChanges changes;
    if (QString error; !changes.held(&error)) {
        ADD_FAILURE() << mUsers.size() << " scratch users were left: " << error.toStdString();
        for (const int marker : std::as_const(mMarkers))
            ::close(marker);
        return;
    }
    for (int i = 0; i < mUsers.size(); ++i) {
        QString error;
        // A user whose userdel failed keeps its marker, freed here: the
        // next make removes it.
        if (runAccountTool(QStringLiteral("userdel"), {mUsers.at(i).name}, &error))
            ::unlink(QFile::encodeName(markerPath(mUsers.at(i).name)).constData());
        ::close(mMarkers.at(i));
    }
}

bool ScratchLinuxUsers::make(int count, QString *error)
{
    AccountChanges changes;
    if (!changes.held(error))
        return false;
    removeUsersLeftBehind();
    for (int i = 0; i < count; ++i) {
        // Tests run side by side, each in a process table of its own where
        // its pid is small and the same as the others', and in other
        // worktrees: the name is random alone, from a space wide enough that
        // two never meet.
        const QString name = kNamePrefix + QString::number(QRandomGenerator::global()->generate64(), 36);
        const int marker = openLocked(markerPath(name), LOCK_EX | LOCK_NB);
        if (marker < 0) {
            *error = QStringLiteral("cannot make the marker of %1: %2").arg(name, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        if (!runAccountTool(QStringLiteral("useradd"),
                            {QStringLiteral("--no-create-home"), QStringLiteral("--user-group"),
                             // Above the uids the other tests' rooted user databases use.
                             QStringLiteral("-K"), QStringLiteral("UID_MIN=20000"), QStringLiteral("-K"),
                             QStringLiteral("GID_MIN=20000"),
                             // No subordinate ids: no test needs them, and
                             // their two files would be two more locks.
                             QStringLiteral("-K"), QStringLiteral("SUB_UID_COUNT=0"), QStringLiteral("-K"),
                             QStringLiteral("SUB_GID_COUNT=0"),
                             QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), name},
                            error)) {
            // A useradd that failed partway may have left the user: the
            // marker stays for the next make to clean up.
            if (!userExists(name))
                ::unlink(QFile::encodeName(markerPath(name)).constData());
            ::close(marker);
            return false;
        }
        const passwd *entry = ::getpwnam(name.toUtf8().constData());
        if (!entry) {
            ::close(marker);
            *error = QStringLiteral("useradd made %1 but it cannot be found").arg(name);
            return false;
        }
        mUsers.append(LinuxUser{name, entry->pw_uid, entry->pw_gid});
        mMarkers.append(marker);
    }
    return true;
}
void runAsUser(QProcess &process, const LinuxUser &user)
{
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;
    process.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
}

QStringList readableAs(const LinuxUser &user, const QStringList &findArguments)
{
    QProcess find;
    runAsUser(find, user);
    // Its refusals are read by their words.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    find.setProcessEnvironment(environment);
    find.start(QStringLiteral("/usr/bin/find"), findArguments + QStringList{QStringLiteral("-readable")});
    // A find that did not run through gives no names, and would pass
    // every check that the user reads none. Folders she may not enter are
    // an answer (find reports them and ends with 1), nothing else is.
    const bool finished = find.waitForFinished(60000) && find.exitStatus() == QProcess::NormalExit;
    const QByteArray errors = find.readAllStandardError();
    bool refusalsOnly = true;
    for (const QByteArray &line : errors.split('\n'))
        refusalsOnly = refusalsOnly && (line.isEmpty() || line.endsWith("Permission denied"));
    if (!finished || !(find.exitCode() == 0 || (find.exitCode() == 1 && refusalsOnly))) {
        ADD_FAILURE() << "find as " << user.uid << " failed (exit " << find.exitCode() << "): " << errors.constData();
        return {};
    }
    QStringList files;
    for (const QByteArray &line : find.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            files << QFileInfo(QFile::decodeName(line)).fileName();
    return files;
}
