#include "KavoraDaemon/Core/KVLocalDriveCopies.h"

#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"
#include "Platform/InputBounds.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryFile>

#include <algorithm>
#include <memory>

namespace KVLocalDriveCopies {

namespace {

// The tool's exit when some listed entries were not there.
constexpr int kPartialExit = 23;

void trace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("LocalDelete=> ") + text, true);
}

// The list is made and filled with the user's rights, so the tool, running
// as the user, can read it and root writes nothing by path there.
std::unique_ptr<QTemporaryFile> writeList(const KVProfileAccess &access, const QStringList &entries)
{
    const KVProfileAccess::Scope scope(access);
    auto list = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kavora-local-delete-XXXXXX"));
    if (!scope.isActive() || !list->open() || list->write((entries.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0
        || !list->flush())
        return nullptr;
    return list;
}

bool holdsComputer(const KVProfileAccess &access, const QString &folder)
{
    const KVProfileAccess::Scope scope(access);
    const QFileInfo info(folder);
    return scope.isActive() && info.isDir() && !info.isSymLink();
}

// Only entries the drive no longer holds make a run end partly done.
bool onlyMissing(const QString &errors)
{
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return std::all_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.contains(QLatin1String("No such file or directory"));
    });
}

QString runTool(const KVProfileAccess &access, bool isDedupServer, const QString &backup, const QString &account,
                const QString &computer, const QStringList &entries)
{
    const std::unique_ptr<QTemporaryFile> list = writeList(access, entries);
    if (!list)
        return QStringLiteral("The list of copies to delete could not be written with the profile's rights.");
    const QStringList arguments{QStringLiteral("--delete-items"), QStringLiteral("--xml-output"), QStringLiteral("--portable"),
                                QStringLiteral("--portable-dest=") + backup, QStringLiteral("--files-from=") + list->fileName(),
                                QStringLiteral("%1@localhost::home/%2/%3").arg(account.toLower(), backup, computer)};
    trace(QStringLiteral("Started with arguments: %1").arg(arguments.join(QLatin1Char(' '))));
    KVCommandExcecuter runner;
    runner.setCredentials(ChildProcess::Credentials{access.uid(), access.gid(), access.groups()});
    runner.setCommandString(
        TRLocalizedString(isDedupServer ? QStringLiteral("ExecuterPathDedupStova") : QStringLiteral("ExecuterPathStova")));
    runner.setCommandArguments(arguments);
    runner.shouldShowprogress(false);
    QString errors;
    qint64 processId = 0;
    runner.excecute(errors, processId);
    {
        const KVProfileAccess::Scope scope(access);
        list->remove();
    }
    const int status = runner.terminationStatus();
    if (!errors.trimmed().isEmpty())
        trace(QStringLiteral("the storage tool ended with %1: %2").arg(status).arg(errors.trimmed()));
    if (status == 0 || (status == kPartialExit && onlyMissing(errors)))
        return {};
    return QStringLiteral("The copies on the drive could not be deleted: %1")
        .arg(errors.trimmed().isEmpty() ? QStringLiteral("the storage tool failed") : errors.trimmed());
}

// The folders below the account's folder on the drive that may hold a
// computer's copies: its own, and the server-root folders the index maps
// to it.
QStringList foldersOf(const QString &computer, const QMap<QString, QString> &serverFolders)
{
    QStringList folders{computer};
    for (auto it = serverFolders.cbegin(); it != serverFolders.cend(); ++it) {
        if (it.value() == computer && it.key() != computer)
            folders << it.key();
    }
    return folders;
}

} // namespace

QMap<QString, QString> computersByServerFolder(const KVProfileAccess &access, const QString &drive, const QString &account)
{
    // The index lies on her drive, and the requests of every user wait on
    // this one's end: it is read as a plain file of one name, without
    // waiting on it and within the bound, or not at all.
    QByteArray text;
    {
        const KVProfileAccess::Scope scope(access);
        const QString path = TRLocalizedPath(QStringLiteral("DBPathXMLFilePath"), {drive, account});
        QString refusal;
        if (scope.isActive() && !NoFollowFolder::readFileAt(path, &text, InputBounds::kMaxFileBytes, &refusal) && !refusal.isEmpty())
            trace(QStringLiteral("the drive's database index %1 is not read: %2").arg(path, refusal));
    }
    QMap<QString, QString> computers;
    for (const KVDatabasePathsIndex::Entry &entry : KVDatabasePathsIndex::entries(QString::fromUtf8(text))) {
        const QString folder = LocalKavoraDBManager::computerOfStoredPath(entry.serverRoot);
        if (!folder.isEmpty() && !entry.computer().isEmpty())
            computers.insert(folder, entry.computer());
    }
    return computers;
}

QString remove(const QString &drive, const QString &account, const QString &profile, bool isDedupServer,
               const QStringList &paths)
{
    const QString backup = QDir::cleanPath(TRLocalizedPath(QStringLiteral("LocalFolderForDestinationDrive"), {drive, account}));
    // Each computer's copies lie in its folder, named by the stored path's
    // first component, and the tool takes them by the path that follows.
    QMap<QString, QStringList> byComputer;
    for (const QString &path : paths) {
        const QString computer = LocalKavoraDBManager::computerOfStoredPath(path);
        if (computer.isEmpty())
            return QStringLiteral("the path %1 names no computer's backup").arg(path);
        byComputer[computer].append(path.mid(path.indexOf(computer) + computer.size()));
    }
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const QMap<QString, QString> serverFolders = computersByServerFolder(access, drive, account);
    for (auto it = byComputer.cbegin(); it != byComputer.cend(); ++it) {
        for (const QString &folder : foldersOf(it.key(), serverFolders)) {
            if (!holdsComputer(access, backup + QLatin1Char('/') + folder)) {
                trace(QStringLiteral("the drive holds no folder %1 of %2: no copies to delete there").arg(folder, it.key()));
                continue;
            }
            const QString failure = runTool(access, isDedupServer, backup, account, folder, it.value());
            if (!failure.isEmpty())
                return failure;
        }
    }
    return {};
}

} // namespace KVLocalDriveCopies
