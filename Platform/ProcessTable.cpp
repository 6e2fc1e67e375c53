#include "Platform/ProcessTable.h"

#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

// The kernel keeps 16 bytes of a command name, the last one a terminator.
constexpr qsizetype kShortNameBytes = 15;

// pid 0 reads the caller's own entry through "self", which is right even
// where /proc belongs to another pid namespace than the caller's.
QByteArray readProcFile(pid_t pid, const char *name)
{
    const QString entry = pid == 0 ? QStringLiteral("self") : QString::number(pid);
    QFile file(QStringLiteral("/proc/%1/%2").arg(entry, QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The kernel gives a process's start in clock ticks after boot; the time
// since boot now, beside the wall clock now, turns it into a moment.
qint64 startedMsSinceEpoch(const QByteArray &startTicks)
{
    bool valid = false;
    const qint64 ticks = startTicks.toLongLong(&valid);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    timespec sinceBoot{};
    timespec wall{};
    if (!valid || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0 || ::clock_gettime(CLOCK_REALTIME, &wall) != 0)
        return 0;
    const qint64 nowSinceBootMs = qint64(sinceBoot.tv_sec) * 1000 + sinceBoot.tv_nsec / 1000000;
    const qint64 wallMs = qint64(wall.tv_sec) * 1000 + wall.tv_nsec / 1000000;
    return wallMs - (nowSinceBootMs - ticks * 1000 / perSecond);
}

// "pid (comm) S ppid ...": the fields after the command name, which may
// itself hold blanks and parentheses.
bool readStat(pid_t pid, ProcessInfo *info)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2)
        return false;
    info->zombie = fields.at(0) == "Z";
    info->parentPid = pid_t(fields.at(1).toInt());
    // The start is the stat's 22nd field, the 20th after the name.
    if (fields.size() > 19)
        info->startedMs = startedMsSinceEpoch(fields.at(19));
    return true;
}

// The real and the effective uid, the first two of the status's "Uid:" line.
void readUids(pid_t pid, uid_t *real, uid_t *effective)
{
    *real = *effective = uid_t(-1);
    for (const QByteArray &line : readProcFile(pid, "status").split('\n')) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            if (ids.size() > 1) {
                *real = uid_t(ids.at(0).toUInt());
                *effective = uid_t(ids.at(1).toUInt());
            }
            return;
        }
    }
}

QStringList commandLine(pid_t pid)
{
    QByteArray raw = readProcFile(pid, "cmdline");
    if (raw.endsWith('\0'))
        raw.chop(1);
    QStringList arguments;
    if (raw.isEmpty())
        return arguments;
    for (const QByteArray &argument : raw.split('\0'))
        arguments.append(QString::fromUtf8(argument));
    return arguments;
}

std::optional<ProcessInfo> readProcess(pid_t pid, QHash<uid_t, QString> *userNames)
{
    ProcessInfo info;
    info.pid = pid;
    if (!readStat(pid, &info))
        return std::nullopt;
    info.name = QString::fromUtf8(readProcFile(pid, "comm"));
    if (info.name.endsWith(QLatin1Char('\n')))
        info.name.chop(1);
    readUids(pid, &info.realUid, &info.uid);
    if (!userNames->contains(info.uid))
        userNames->insert(info.uid, UserDatabase::userNameForUid(info.uid));
    info.userName = userNames->value(info.uid);
    info.executablePath = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    info.arguments = commandLine(pid);
    return info;
}

QList<ProcessInfo> select(const std::function<bool(const ProcessInfo &)> &wanted)
{
    QList<ProcessInfo> matches;
    for (const ProcessInfo &info : ProcessTable::processes()) {
        if (wanted(info))
            matches.append(info);
    }
    return matches;
}

} // namespace

QList<ProcessInfo> ProcessTable::processes()
{
    QList<pid_t> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (numeric && pid > 0)
            pids.append(pid);
    }
    std::sort(pids.begin(), pids.end());
    QHash<uid_t, QString> userNames;
    QList<ProcessInfo> result;
    for (pid_t pid : pids) {
        // A process may end while the table is read; it is simply left out.
        if (const auto info = readProcess(pid, &userNames))
            result.append(*info);
    }
    return result;
}

std::optional<ProcessInfo> ProcessTable::process(pid_t pid)
{
    QHash<uid_t, QString> userNames;
    return pid > 0 ? readProcess(pid, &userNames) : std::nullopt;
}

QHash<QByteArray, QByteArray> ProcessTable::environment(pid_t pid, const QList<QByteArray> &names)
{
    // Environments are small; a bound keeps a huge one from being read whole.
    constexpr qint64 kEnvironmentBytes = 256 * 1024;
    QHash<QByteArray, QByteArray> found;
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &entry : file.read(kEnvironmentBytes).split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0 && names.contains(entry.left(equals)))
            found.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return found;
}

bool ProcessTable::sharesRootPrefix(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return false;
    file.close();
    return environment(pid, {"KAVORA_ROOT"}).value("KAVORA_ROOT") == qgetenv("KAVORA_ROOT");
}

QString ProcessTable::shortName(const QString &name)
{
    return QString::fromUtf8(name.toUtf8().left(kShortNameBytes));
}

QList<ProcessInfo> ProcessTable::findByExecutableNameOfRealUser(const QString &executableName, uid_t realUid)
{
    return select([&](const ProcessInfo &info) {
        return !info.zombie && info.realUid == realUid && !info.executablePath.isEmpty()
               && QFileInfo(info.executablePath).fileName() == executableName;
    });
}

QList<ProcessInfo> ProcessTable::findByExecutableName(const QString &executableName, std::optional<uid_t> owner)
{
    return select([&](const ProcessInfo &info) {
        return !info.zombie && !info.executablePath.isEmpty()
               && QFileInfo(info.executablePath).fileName() == executableName && (!owner || info.uid == *owner);
    });
}

qint64 ProcessTable::ownStartedMs()
{
    ProcessInfo info;
    return readStat(0, &info) ? info.startedMs : 0;
}

qint64 ProcessTable::startTickMs()
{
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? (1000 + perSecond - 1) / perSecond : 10;
}
