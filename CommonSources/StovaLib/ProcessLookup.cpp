#include "ProcessLookup.h"

#include "ConsoleSession.h"
#include "ProcessTable.h"
#include "UserDatabase.h"

#include <cerrno>
#include <QDir>

int GetAllPIDsForProcessName(const char *name, pid_t *pids, size_t capacity, size_t *count, int *error)
{
    if (!name || !pids || capacity == 0 || !count)
        return kProcessBadArguments;
    std::fill(pids, pids + capacity, 0);
    *count = 0;
    if (!QDir(QStringLiteral("/proc")).exists()) {
        if (error)
            *error = ENOENT;
        return kProcessListUnreadable;
    }
    const auto matches = ProcessTable::findByName(QString::fromLocal8Bit(name));
    for (const auto &process : matches) {
        if (process.pid <= 0)
            continue;
        if (*count == capacity)
            return kProcessTooMany;
        pids[(*count)++] = process.pid;
    }
    return *count > 0 ? kProcessFound : kProcessNotFound;
}

pid_t GetPIDForProcessName(const char *name)
{
    pid_t pids[2];
    size_t count = 0;
    if (GetAllPIDsForProcessName(name, pids, 2, &count) != kProcessFound || count != 1)
        return -1;
    return pids[0];
}

qint32 processIDsForUserName(const QString &processName, const QString &userName)
{
    if (userName.isEmpty())
        return 0;
    qint32 matches = 0;
    for (const auto &process : ProcessTable::findByExecutableName(processName))
        if (process.userName == userName)
            ++matches;
    return matches;
}

QList<qint64> processIDsForName(const QString &processName)
{
    const QString console = ConsoleSession::consoleUserName();
    uid_t uid = 0;
    if (console.isEmpty() || console == ConsoleSession::kLoginWindow || !UserDatabase::userIds(console, &uid, nullptr))
        return {-1};
    QList<qint64> ids;
    // The table may change while it is read: look again when nothing matched.
    for (int attempt = 0; attempt < 3 && ids.isEmpty(); ++attempt) {
        for (const auto &process : ProcessTable::findByName(processName))
            if (process.uid == uid)
                ids << process.pid;
    }
    return ids;
}
