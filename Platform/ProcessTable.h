#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// One process as the kernel lists it in /proc.
struct ProcessInfo
{
    pid_t pid = 0;
    pid_t parentPid = 0;
    QString name;           // the kernel's short command name (at most 15 bytes)
    uid_t uid = 0;          // effective owner
    uid_t realUid = 0;      // the user who started it (unchanged by set-uid programs)
    QString userName;       // the owner's account name; empty when it has none
    QString executablePath; // empty when not readable (another user's process
                            // without root, kernel threads)
    QStringList arguments;  // the full command line; empty for kernel threads
    bool zombie = false;    // ended, not yet collected by its parent
    qint64 startedMs = 0;   // when it was started (forked), in ms since the epoch,
                            // to the kernel's clock tick; 0 when not known
};

// Look-ups in the kernel's process table. Finding only: signalling is for
// the code that started a process, by its pid.
class ProcessTable
{
public:
    // Every process, in pid order.
    static QList<ProcessInfo> processes();
    static std::optional<ProcessInfo> process(pid_t pid);
    // When this process was started (see ProcessInfo::startedMs), read
    // through /proc/self; 0 when not known.
    static qint64 ownStartedMs();
    // The length of the kernel's clock tick, to which starts are kept.
    static qint64 startTickMs();

    // Processes whose executable's file name (last path component) equals
    // the name, optionally only those of one owner; zombies left out.
    static QList<ProcessInfo> findByExecutableName(const QString &executableName,
                                                   std::optional<uid_t> owner = std::nullopt);
    // The same, by the real uid of each process: the programs a user runs.
    static QList<ProcessInfo> findByExecutableNameOfRealUser(const QString &executableName, uid_t realUid);

    // The values of those variables in the process's environment as it was
    // started (only the names found are in it; empty when the environment
    // cannot be read: another user's process without the rights).
    static QHash<QByteArray, QByteArray> environment(pid_t pid, const QList<QByteArray> &names);
    // The process runs below the same root prefix (KAVORA_ROOT) as this one:
    // a program of the same installation.
    static bool sharesRootPrefix(pid_t pid);

    // The short command name the kernel keeps for a program name.
    static QString shortName(const QString &name);
};
