#include "KavoraDaemon/Core/KVLocalReindexRequests.h"

#include "CommonSources/StovaLib/FileTransferData.h"
#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "KavoraDaemon/Core/KVLocalDriveCopies.h"
#include "KavoraDaemon/Core/KVLocalRestoreListingRequests.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/OperationInputs/LocalFMDBQueueWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>

namespace KVLocalReindexRequests {

namespace {

// The drive's database writes its dates month first, in local time, as a
// backup to the drive does.
const QString kDateFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");

void trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Reindexing=> ") + text, true);
}

// One database row from a line of the tool: the file's path below its
// computer's folder, as a backup stores it. Lines that are not a complete
// file record give nothing.
std::optional<QVariantList> rowForLine(const QString &line)
{
    FileTransferData record;
    if (TRSYNCParser::ParseLineStr(line, &record, 0) != TRSYNCParser::Parsed)
        return std::nullopt;
    const QString name = record.fname();
    const QString computer = record.mpc();
    if (name.isEmpty() || name == QLatin1String("(null)") || computer.isEmpty() || record.folder_id().isEmpty()
        || record.enc_name().isEmpty())
        return std::nullopt;
    const QString stored = QDir::cleanPath(QLatin1Char('/') + computer + QLatin1Char('/') + name);
    const QString modified = QDateTime::fromSecsSinceEpoch(record.mod_time().toLongLong()).toString(kDateFormat);
    return QVariantList{stored, modified, record.size().toLongLong(), QStringLiteral("NA"), QStringLiteral("NA"), 0,
                        QStringLiteral("NA"), QStringLiteral("NA"), record.file_ver(), record.folder_id(), computer,
                        record.enc_name()};
}

bool isDeduplicatedLayout(const KVProfileAccess &access, const QString &backup)
{
    const KVProfileAccess::Scope scope(access);
    return scope.isActive() && QFileInfo(backup + QStringLiteral("/LDBNEW")).isDir();
}

// Writes the rows into a new database beside the drive's and puts it in
// the old one's place, all with the user's rights (the daemon's own trace
// is written outside them); why not, or empty when done.
QString replaceDatabase(const KVProfileAccess &access, const QString &folder, const QString &account, const QVariantList &rows,
                        bool deduplicated)
{
    const QString rebuilt = account + QStringLiteral("_reindex");
    const QString rebuiltPath = folder + rebuilt + QStringLiteral(".trenc");
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return QStringLiteral("The drive cannot be written with the profile's rights.");
    // A rebuild left by a run that was cut short holds no row of this one.
    QFile::remove(rebuiltPath);
    LocalKVDatabaseWrapper database;
    database.setIsDedupServer(deduplicated);
    QString error;
    if (!QDir().mkpath(folder))
        return QStringLiteral("The database folder %1 could not be made on the drive.").arg(folder);
    // One connection and one transaction for the whole rebuild: a rebuild
    // that fails half way holds no row.
    if (!database.initializeReIndex(folder, rebuilt, &error) || !database.addReIndexRecords(rows, &error)
        || !database.concludeReIndex(&error)) {
        database.closeDatabase();
        QFile::remove(rebuiltPath);
        return QStringLiteral("The new database could not be written on the drive: %1").arg(error);
    }
    // The old file's log, left hot by a daemon stopped in a write, goes
    // with it (replayed into the new file it would make it unreadable), and
    // under the file's queue, so that no write or search of the daemon has
    // the file open as its log goes.
    const QString replaced = folder + account + QStringLiteral(".trenc");
    const QSemaphoreReleaser queue = LocalFMDBQueueWrapper::takeTurn(replaced);
    if (!SqlDatabase::moveOver(rebuiltPath, replaced)) {
        const QString reason = qt_error_string(errno);
        QFile::remove(rebuiltPath);
        return QStringLiteral("The new database could not take the old one's place: %1").arg(reason);
    }
    return {};
}

// A deduplicated account keeps a database per computer: each computer's
// rows go to its own, with no checksum (nothing read from the drive's
// databases asks for one). Copies found in a server-root folder the index
// names go to that computer's database under its folder, the row still
// naming where the copies lie; why not, or empty when done.
QString replaceComputerDatabases(const KVProfileAccess &access, const QString &localFolder, const QString &account,
                                 const QVariantList &rows, const QMap<QString, QString> &serverFolders)
{
    QMap<QString, QVariantList> byComputer;
    for (const QVariant &row : rows) {
        QVariantList values = row.toList();
        const QString stored = values.value(0).toString();
        const QString folder = LocalKavoraDBManager::computerOfStoredPath(stored);
        if (folder.isEmpty())
            continue;
        const QString computer = serverFolders.value(folder, folder);
        values[0] = QDir::cleanPath(QStringLiteral("/%1/%2").arg(computer, stored.mid(folder.size() + 1)));
        values.insert(1, QString());
        byComputer[computer].append(QVariant(values));
    }
    for (auto it = byComputer.cbegin(); it != byComputer.cend(); ++it) {
        const QString failure =
            replaceDatabase(access, LocalKavoraDBManager::dedupDatabaseFolder(localFolder, it.key()), account, it.value(), true);
        if (!failure.isEmpty())
            return failure;
    }
    return {};
}

// The rebuilds whose tool runs now, by drive, with the account each is for.
struct Running
{
    QString account;
    KVCommandExcecuter *runner = nullptr;
};
QMutex gRunningMutex;
QHash<QString, Running> gRunning;

// Holds a rebuild's runner in the table while its tool runs.
class RunningEntry
{
public:
    RunningEntry(const QString &drive, const QString &account, KVCommandExcecuter *runner) : mDrive(drive)
    {
        QMutexLocker lock(&gRunningMutex);
        gRunning.insert(mDrive, {account, runner});
    }
    ~RunningEntry()
    {
        QMutexLocker lock(&gRunningMutex);
        gRunning.remove(mDrive);
    }
    RunningEntry(const RunningEntry &) = delete;
    RunningEntry &operator=(const RunningEntry &) = delete;

private:
    QString mDrive;
};

QVariantMap failed(QVariantMap answer, const QString &reason)
{
    trace(QStringLiteral("failed: ") + reason);
    answer.insert(QStringLiteral("Status"), QStringLiteral("Failed"));
    answer.insert(QStringLiteral("Reason"), reason);
    return answer;
}

} // namespace

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile)
{
    const QString asked = request.value(QStringLiteral("Drive")).toString();
    const QVariantMap answer{{QStringLiteral("Drive"), asked}};
    const QString refused = KVLocalRestoreListingRequests::refusal(asked, account, profile);
    if (!refused.isEmpty())
        return failed(answer, refused);
    const QString drive = QFileInfo(asked).canonicalFilePath();
    const QString backup = QDir::cleanPath(TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"), {drive, account}));
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    // Only a deduplication chosen on this computer lays the drive out per
    // computer: an account whose kind is not known yet reads as one
    // deduplicated by the server, which never backs up here.
    const bool deduplicated = UserDS::userDsObject()->typeOfUser(account) == UserDS::DedupBySetting;
    // Another account type's databases below "LDBNEW" are no layout of this
    // account's: they are left as they are.
    if (!deduplicated && isDeduplicatedLayout(access, backup))
        return failed(answer, QStringLiteral("The local backup on the drive is laid out for a deduplicated account, which "
                                             "this account is not: its databases are left as they are."));
    const QStringList arguments{QStringLiteral("--ferrowdb-recreate"), QStringLiteral("--user=") + account.toLower(),
                                QStringLiteral("--portable-dest=") + backup};
    trace(QStringLiteral("Started with arguments: %1").arg(arguments.join(QLatin1Char(' '))));
    KVCommandExcecuter runner;
    runner.setCredentials(ChildProcess::Credentials{access.uid(), access.gid(), access.groups()});
    runner.setCommandString(TRLocalizedString(deduplicated ? QStringLiteral("ExecuterPathDedupStova") : QStringLiteral("ExecuterPathStova")));
    runner.setCommandArguments(arguments);
    runner.shouldShowprogress(false);
    QString errors;
    qint64 processId = 0;
    QString output;
    {
        const RunningEntry running(drive, account, &runner);
        output = runner.excecute(errors, processId);
    }
    // Rows from a run cut short would make a database that lacks files the
    // drive holds: the drive's database stays as it was.
    if (runner.terminationStatus() != 0)
        return failed(answer, QStringLiteral("The backup on the drive could not be read: %1")
                                  .arg(errors.trimmed().isEmpty() ? QStringLiteral("the storage tool failed") : errors.trimmed()));
    QVariantList rows;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (const std::optional<QVariantList> row = rowForLine(line))
            rows.append(QVariant(*row));
    }
    const QString folder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {drive, account})) + QLatin1Char('/');
    const QString failure = deduplicated ? replaceComputerDatabases(access, folder, account, rows,
                                                                    KVLocalDriveCopies::computersByServerFolder(access, drive, account))
                                         : replaceDatabase(access, folder, account, rows, false);
    if (!failure.isEmpty())
        return failed(answer, failure);
    const QString to = deduplicated ? LocalKavoraDBManager::dedupDatabaseFolder(folder, QString()) : folder + account + QStringLiteral(".trenc");
    trace(QStringLiteral("Finished: %1 files in %2").arg(rows.size()).arg(to));
    QVariantMap done = answer;
    done.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    done.insert(QStringLiteral("Files"), rows.size());
    return done;
}

bool stop(const QString &drive, const QString &account)
{
    const QString key = QFileInfo(drive).canonicalFilePath();
    QMutexLocker lock(&gRunningMutex);
    const auto it = gRunning.constFind(key);
    if (key.isEmpty() || it == gRunning.constEnd() || it->account != account)
        return false;
    trace(QStringLiteral("Stopped for %1 on %2").arg(account, key));
    it->runner->stopProcessForRestore();
    return true;
}

} // namespace KVLocalReindexRequests
