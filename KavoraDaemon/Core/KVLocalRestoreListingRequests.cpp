#include "KavoraDaemon/Core/KVLocalRestoreListingRequests.h"

#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "KavoraDaemon/LocalDatabase/LocalKavoraDBManager.h"
#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "KavoraDaemon/Core/DaemonTrace.h"
#include "KavoraDaemon/Enumeration/LocalTempStructureReader.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QVariantList>

namespace KVLocalRestoreListingRequests {

namespace {

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A database entry as the page shows it: the name inside the listed folder.
QVariantMap shownEntry(const QVariantMap &record)
{
    QString name = text(record, "FileName");
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    QVariantMap entry = record;
    entry.remove(QStringLiteral("FileName"));
    entry.insert(QStringLiteral("name"), name.section(QLatin1Char('/'), -1));
    return entry;
}

// A deduplicated account's paths start with the computer folder whose
// database holds them; the top of the drive lists every computer that has
// one.
bool fetchDeduplicatedChildren(const QString &localFolder, const QString &database, const QString &folder,
                               QVariantList *records, QString *error)
{
    if (!folder.isEmpty()) {
        const QString computer = LocalKavoraDBManager::computerOfStoredPath(folder);
        if (computer.isEmpty()) {
            *error = QStringLiteral("the folder names no computer's backup");
            return false;
        }
        return LocalKVDatabaseWrapper::fetchChildrenForPath(LocalKavoraDBManager::dedupDatabaseFolder(localFolder, computer) + database,
                                                            folder, records, error);
    }
    const QDir computers(LocalKavoraDBManager::dedupDatabaseFolder(localFolder, QString()));
    bool found = false;
    for (const QString &computer : computers.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString master = LocalKavoraDBManager::dedupDatabaseFolder(localFolder, computer) + database;
        if (!QFileInfo(master).isFile())
            continue;
        if (!LocalKVDatabaseWrapper::fetchChildrenForPath(master, QString(), records, error))
            return false;
        found = true;
    }
    if (!found)
        *error = QStringLiteral("no computer's database below %1").arg(computers.path());
    return found;
}

} // namespace

QString refusal(const QString &asked, const QString &account, const QString &profile)
{
    // The mount table names real paths.
    const QString drive = QFileInfo(asked).canonicalFilePath();
    // Only a mount point names a drive (an attached disk, a Wi-Fi device's
    // share): any other folder could be one the user made to look like one.
    if (!QDir::isAbsolutePath(asked) || drive.isEmpty() || drive == QLatin1String("/") || !MountTable::isMountPoint(drive))
        return QStringLiteral("The drive is not an attached volume.");
    if (!TRUtility::isPlainName(account))
        return QStringLiteral("The connection is bound to no account.");
    if (!KVProfileAccess::forUser(profile).canActAsUser())
        return QStringLiteral("The profile's user is unknown.");
    return {};
}

namespace {

// Where the account's databases lie on a drive: the folder, the master's
// name in it (a deduplicated account has one per computer below it).
struct DriveDatabase {
    QString localFolder;
    QString database;
    bool isDedup = false;
    // The account's folder on the drive, which the database folder and the
    // folder structure lie in.
    QString base() const { return QFileInfo(localFolder).path(); }
};

// The database could not be read: the trace says why, the answer goes on
// from the folder structure.
void traceFallback(const QString &what, const QString &account, const QString &error)
{
    DaemonTrace::daemonTrace(QStringLiteral("%1 for account %2: the drive's database cannot be read (%3), the drive's folder "
                                            "structure is read instead")
                                 .arg(what, account, error));
}

// Neither the database nor the folder structure answered: the page says
// why for each.
QString noReadableBackup(const QString &databaseError, const QString &structureError)
{
    return QStringLiteral("The drive holds no readable backup of this account (%1; %2).").arg(databaseError, structureError);
}

// A database still under its older name ("<account>_Dedup.trenc") takes
// its current one first, as a backup's writer does, so that the drive's
// backup is listed whichever wrote it last. Called with the profile's rights.
DriveDatabase driveDatabase(const QString &drive, const QString &account)
{
    DriveDatabase found{QDir::cleanPath(TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {drive, account})),
                        QLatin1Char('/') + account + QStringLiteral(".trenc"),
                        UserDS::userDsObject()->isDedupServerForUserName(account)};
    if (!found.isDedup) {
        LocalKVDatabaseWrapper::migrateDedupName(found.localFolder, account);
        return found;
    }
    const QDir computers(LocalKavoraDBManager::dedupDatabaseFolder(found.localFolder, QString()));
    for (const QString &computer : computers.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        LocalKVDatabaseWrapper::migrateDedupName(computers.filePath(computer), account);
    return found;
}

// Why the peer's drive cannot be read for it, as a sentence; empty when the
// scope is active.
QString scopeRefusal(const QString &asked, const QString &account, const QString &profile, const KVProfileAccess::Scope &scope)
{
    const QString refused = refusal(asked, account, profile);
    if (!refused.isEmpty())
        return refused;
    return scope.isActive() ? QString() : QStringLiteral("The drive cannot be read with the profile's rights.");
}

// The master that holds an item path: the account's one, or, on a
// deduplicated account, the one of the computer the path starts with
// (empty when it names none).
QString masterOfPath(const DriveDatabase &drive, const QString &path)
{
    if (!drive.isDedup)
        return drive.localFolder + drive.database;
    const QString computer = LocalKavoraDBManager::computerOfStoredPath(path);
    return computer.isEmpty() ? QString() : LocalKavoraDBManager::dedupDatabaseFolder(drive.localFolder, computer) + drive.database;
}

// The files of a master whose whole name matches the pattern, below the
// folder; one more than the answer holds at most, so that a cut is seen.
bool matchingFiles(const QString &master, const QString &pattern, const QString &folder, QVariantList *records,
                   QString *error)
{
    if (!QFileInfo(master).isFile()) {
        *error = QStringLiteral("unable to open database %1").arg(master);
        return false;
    }
    LocalKVDatabaseWrapper database;
    const QFileInfo file(master);
    if (!database.openDatabaseAtPath(file.path(), file.fileName(), error))
        return false;
    QString path;
    QString why;
    for (bool found = database.findFirst(pattern, folder, &path, nullptr, nullptr, nullptr, false, &why);
         found && records->size() <= kSearchHitLimit;
         found = database.findNext(pattern, folder, &path, nullptr, nullptr, nullptr, false, &why))
        records->append(database.currentSearchRecord());
    database.closeDatabase();
    // The end of the rows is no failure.
    if (!why.isEmpty() && why != QLatin1String("No Records")) {
        *error = why;
        return false;
    }
    return true;
}

} // namespace

namespace {

// A folder's listing from the folder structure, when the database failed
// with error: its batches go out through partial while it is read.
QVariantMap structureAnswer(QVariantMap answer, const QString &base, const QString &folder, const QString &account,
                            const QString &profile, const QString &error, const Partial &partial)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    answer.insert(QStringLiteral("isDBConnectionFailed"), true);
    const auto withEntries = [answer](const QVariantList &entries, bool running) {
        QVariantMap batch = answer;
        batch.insert(QStringLiteral("Entries"), entries);
        batch.insert(QStringLiteral("isListingRunning"), running);
        return batch;
    };
    const LocalTempStructureReader::Batch batch = [&](const QVariantList &entries) {
        if (partial)
            partial(withEntries(entries, true));
    };
    QVariantList rest;
    QString why;
    bool cut = false;
    // Nothing is handed over before the structure's folder is found; a
    // folder that fails part way ends in this failure, which the page takes
    // for the whole listing.
    if (!LocalTempStructureReader::readDataFromTempStructureAsDBConnectionFailed(base, folder, access, batch, &rest, &why, &cut)) {
        answer.remove(QStringLiteral("isDBConnectionFailed"));
        answer.insert(QStringLiteral("Status"), QStringLiteral("Failed"));
        answer.insert(QStringLiteral("Reason"), noReadableBackup(error, why));
        return answer;
    }
    traceFallback(QStringLiteral("LocalRestoreListing of /%1").arg(folder), account, error);
    if (cut)
        DaemonTrace::daemonTrace(QStringLiteral("LocalRestoreListing of /%1 for account %2: the folder structure's folder holds more "
                                                "than %3 entries, the first are listed")
                                     .arg(folder, account)
                                     .arg(LocalTempStructureReader::kListingLimit));
    QVariantMap last = withEntries(rest, false);
    last.insert(QStringLiteral("Truncated"), cut);
    return last;
}

} // namespace

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile, const Partial &partial)
{
    const QString asked = text(request, "Drive");
    const QString folder = text(request, "Folder");
    QVariantMap answer{{QStringLiteral("Drive"), asked}, {QStringLiteral("Folder"), folder}};
    const auto failed = [&answer](const QString &reason) {
        answer.insert(QStringLiteral("Status"), QStringLiteral("Failed"));
        answer.insert(QStringLiteral("Reason"), reason);
        return answer;
    };
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (const QString refused = scopeRefusal(asked, account, profile, scope); !refused.isEmpty())
        return failed(refused);
    const DriveDatabase drive = driveDatabase(QFileInfo(asked).canonicalFilePath(), account);
    QVariantList records;
    QString error;
    const bool read = drive.isDedup ? fetchDeduplicatedChildren(drive.localFolder, drive.database, folder, &records, &error)
                                    : LocalKVDatabaseWrapper::fetchChildrenForPath(drive.localFolder + drive.database, folder,
                                                                                   &records, &error);
    if (!read)
        return structureAnswer(answer, drive.base(), folder, account, profile, error, partial);
    QVariantList entries;
    for (const QVariant &record : std::as_const(records))
        entries.append(shownEntry(record.toMap()));
    answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    answer.insert(QStringLiteral("Entries"), entries);
    return answer;
}

QVariantMap propertiesAnswer(const QVariantMap &request, const QString &account, const QString &profile)
{
    const QString asked = text(request, "Drive");
    const QString path = text(request, "pathForInfo");
    const bool isFile = request.value(QStringLiteral("isFolder")).toBool();
    QVariantMap answer{{QStringLiteral("Drive"), asked}, {QStringLiteral("pathForInfo"), path}, {QStringLiteral("isFolder"), isFile}};
    const auto withResult = [&answer](const QVariantMap &result) {
        answer.insert(result);
        return answer;
    };
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (const QString refused = scopeRefusal(asked, account, profile, scope); !refused.isEmpty())
        return withResult({{QStringLiteral("Status"), QStringLiteral("Failure")}, {QStringLiteral("ErrorMssg"), refused}});
    const DriveDatabase drive = driveDatabase(QFileInfo(asked).canonicalFilePath(), account);
    const QString master = masterOfPath(drive, path);
    if (master.isEmpty())
        return withResult({{QStringLiteral("Status"), QStringLiteral("Failure")},
                           {QStringLiteral("ErrorMssg"), QStringLiteral("The item names no computer's backup.")}});
    QVariantMap result = LocalKVDatabaseWrapper::getProperties(master, QLatin1Char('/') + path, isFile);
    if (isFile || text(result, "Status") == QLatin1String("Success"))
        return withResult(result);
    // A folder's size from the folder structure, when it holds the folder.
    const QVariantMap measured = LocalTempStructureReader::calculateFolderSize(drive.base(), path, KVProfileAccess::forUser(profile));
    // With no structure there the database's failure stands; a structure
    // with folders it could not read says so itself.
    if (text(measured, "Status") != QLatin1String("Success") && !measured.contains(QStringLiteral("Unread"))
        && !measured.contains(QStringLiteral("Refused")))
        return withResult(result);
    traceFallback(QStringLiteral("LocalRestoreProperties of /%1").arg(path), account, text(result, "ErrorMssg"));
    result = measured;
    result.insert(QStringLiteral("isDBConnectionFailed"), true);
    return withResult(result);
}

namespace {

// A search's answer with the files found: every one a file's hit, at most
// kSearchHitLimit, and whether more were found.
QVariantMap withFoundFiles(QVariantMap answer, QVariantList records)
{
    const bool truncated = records.size() > kSearchHitLimit;
    if (truncated)
        records.resize(kSearchHitLimit);
    for (QVariant &record : records) {
        QVariantMap hit = record.toMap();
        hit.insert(QStringLiteral("FileType"), QStringLiteral("F"));
        record = hit;
    }
    answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    answer.insert(QStringLiteral("Entries"), records);
    answer.insert(QStringLiteral("Truncated"), truncated);
    return answer;
}

// The item paths a look-up names under key ("Folders" or "Files"): a list
// of at most kSearchPathLimit paths of the backup. *reason says why not.
QStringList namedPaths(const QVariant &named, const QString &what, QString *reason)
{
    if (named.typeId() != QMetaType::QVariantList && named.typeId() != QMetaType::QStringList) {
        *reason = QStringLiteral("The search names no %1.").arg(what);
        return {};
    }
    const QStringList paths = named.toStringList();
    if (paths.isEmpty() || paths.size() > kSearchPathLimit) {
        *reason = QStringLiteral("The search names no %1, or more than %2.").arg(what).arg(kSearchPathLimit);
        return {};
    }
    for (const QString &path : paths) {
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral("."))) {
            *reason = QStringLiteral("The %1 is not one of the backup's.").arg(what);
            return {};
        }
    }
    return paths;
}

// A look-up of named paths ("Folders": the files directly in each folder, a
// drive folder's "Search in This Folder"; "Files": the entries of the named
// files, what a drive deletion deletes), the paths of one computer's
// database read together.
QVariantMap namedPathsAnswer(const QVariantMap &request, const QString &account, const QString &profile, bool files)
{
    const QString asked = text(request, "Drive");
    const QString key = files ? QStringLiteral("Files") : QStringLiteral("Folders");
    const QString what = files ? QStringLiteral("file") : QStringLiteral("folder");
    const QVariant named = request.value(key);
    QVariantMap answer{{QStringLiteral("Drive"), asked}, {key, named}};
    const auto failed = [&answer](const QString &reason) {
        answer.insert(QStringLiteral("Status"), QStringLiteral("Failed"));
        answer.insert(QStringLiteral("Reason"), reason);
        return answer;
    };
    QString reason;
    const QStringList paths = namedPaths(named, what, &reason);
    if (!reason.isEmpty())
        return failed(reason);
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (const QString refused = scopeRefusal(asked, account, profile, scope); !refused.isEmpty())
        return failed(refused);
    const DriveDatabase drive = driveDatabase(QFileInfo(asked).canonicalFilePath(), account);
    QMap<QString, QStringList> folderPaths;
    QMap<QString, QVariantMap> fileGroups;
    for (const QString &path : paths) {
        const QString master = masterOfPath(drive, path);
        if (master.isEmpty())
            return failed(QStringLiteral("The %1 names no computer's backup.").arg(what));
        if (!files) {
            folderPaths[master].append(path);
            continue;
        }
        // {folder: [names]}, the form the database reads named files in.
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            return failed(QStringLiteral("The file is not one of the backup's."));
        const QString folder = QLatin1Char('/') + parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
        QVariantMap &group = fileGroups[master];
        QStringList names = group.value(folder).toStringList();
        if (!names.contains(parts.constLast()))
            names.append(parts.constLast());
        group.insert(folder, names);
    }
    // One more than the answer holds at most, so that a cut is seen.
    QVariantList records;
    QString error;
    bool read = true;
    if (files) {
        for (auto it = fileGroups.cbegin(); it != fileGroups.cend() && read && records.size() <= kSearchHitLimit; ++it)
            read = LocalKVDatabaseWrapper::searchEncryptedNameForPaths(it.key(), it.value(), &records, &error);
    } else {
        for (auto it = folderPaths.cbegin(); it != folderPaths.cend() && read && records.size() <= kSearchHitLimit; ++it)
            read = LocalKVDatabaseWrapper::searchEncryptedNameInsidePaths(it.key(), it.value(), kSearchHitLimit + 1, &records, &error);
    }
    if (!read)
        return failed(QStringLiteral("The drive holds no readable backup of this account (%1).").arg(error));
    return withFoundFiles(std::move(answer), std::move(records));
}

} // namespace

QVariantMap searchAnswer(const QVariantMap &request, const QString &account, const QString &profile)
{
    if (request.contains(QStringLiteral("Folders")))
        return namedPathsAnswer(request, account, profile, false);
    if (request.contains(QStringLiteral("Files")))
        return namedPathsAnswer(request, account, profile, true);
    const QString asked = text(request, "Drive");
    const QString folder = text(request, "Folder");
    const QString key = text(request, "SearchKey");
    QVariantMap answer{{QStringLiteral("Drive"), asked}, {QStringLiteral("Folder"), folder}, {QStringLiteral("SearchKey"), key}};
    const auto failed = [&answer](const QString &reason) {
        answer.insert(QStringLiteral("Status"), QStringLiteral("Failed"));
        answer.insert(QStringLiteral("Reason"), reason);
        return answer;
    };
    // The database query looks for the key inside names: a star the user
    // typed stands for any text, which "inside" already is.
    const QString inside = QString(key).remove(QLatin1Char('*')).trimmed();
    // A key with a star and other text is a pattern of the whole name
    // ("*.pdf", "report*2024*"); a key of stars alone finds every file.
    const bool pattern = key.contains(QLatin1Char('*')) && !inside.isEmpty();
    if (key.trimmed().isEmpty())
        return failed(QStringLiteral("The search names no key."));
    if (folder.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return failed(QStringLiteral("The folder is not one of the backup's."));
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (const QString refused = scopeRefusal(asked, account, profile, scope); !refused.isEmpty())
        return failed(refused);
    const DriveDatabase drive = driveDatabase(QFileInfo(asked).canonicalFilePath(), account);
    QStringList masters;
    if (!drive.isDedup) {
        masters << drive.localFolder + drive.database;
    } else if (const QString computer = LocalKavoraDBManager::computerOfStoredPath(folder); !computer.isEmpty()) {
        masters << LocalKavoraDBManager::dedupDatabaseFolder(drive.localFolder, computer) + drive.database;
    } else {
        // Each computer's backup has its database; the whole drive is
        // every one of them.
        const QDir computers(LocalKavoraDBManager::dedupDatabaseFolder(drive.localFolder, QString()));
        for (const QString &name : computers.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (const QString master = LocalKavoraDBManager::dedupDatabaseFolder(drive.localFolder, name) + drive.database;
                QFileInfo(master).isFile())
                masters << master;
    }
    QVariantList records;
    QString error = masters.isEmpty() ? QStringLiteral("no database of the account") : QString();
    bool everyRead = !masters.isEmpty();
    for (const QString &master : std::as_const(masters)) {
        const bool read = pattern ? matchingFiles(master, key.trimmed(), QLatin1Char('/') + folder, &records, &error)
                                  : LocalKVDatabaseWrapper::searchForKeyInsidePath(master, inside, QLatin1Char('/') + folder,
                                                                                   &records, &error);
        if (!read) {
            everyRead = false;
            break;
        }
    }
    if (!everyRead) {
        // The folder structure's files, when it holds the folder.
        QVariantList found;
        QString why;
        if (!LocalTempStructureReader::performSearchUsingTempFolderStructure(drive.base(), key.trimmed(), folder,
                                                                             KVProfileAccess::forUser(profile), kSearchHitLimit,
                                                                             &found, &why))
            return failed(noReadableBackup(error, why));
        traceFallback(QStringLiteral("LocalRestoreSearch"), account, error);
        answer.insert(QStringLiteral("isDBConnectionFailed"), true);
        return withFoundFiles(std::move(answer), std::move(found));
    }
    return withFoundFiles(std::move(answer), std::move(records));
}

QVariantMap versionsAnswer(const QVariantMap &request, const QString &account, const QString &profile)
{
    const QString asked = text(request, "Drive");
    const QString path = text(request, "FilePath");
    QVariantMap answer{{QStringLiteral("Drive"), asked}, {QStringLiteral("FilePath"), path}};
    const auto failed = [&answer](const QString &reason) {
        answer.insert(QStringLiteral("Status"), QStringLiteral("Failed"));
        answer.insert(QStringLiteral("Reason"), reason);
        return answer;
    };
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return failed(QStringLiteral("The file is not one of the backup's."));
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (const QString refused = scopeRefusal(asked, account, profile, scope); !refused.isEmpty())
        return failed(refused);
    const DriveDatabase drive = driveDatabase(QFileInfo(asked).canonicalFilePath(), account);
    const QString master = masterOfPath(drive, path);
    if (master.isEmpty())
        return failed(QStringLiteral("The file names no computer's backup."));
    const QString folder = QLatin1Char('/') + parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
    QVariantList records;
    QString error;
    if (!LocalKVDatabaseWrapper::searchEncryptedNameForPaths(master, {{folder, QVariantList{parts.constLast()}}}, &records, &error))
        return failed(QStringLiteral("The drive holds no readable backup of this account (%1).").arg(error));
    if (records.isEmpty())
        return failed(QStringLiteral("The drive's backup holds no file /%1.").arg(parts.join(QLatin1Char('/'))));
    QVariantList versions;
    for (const QVariant &value : std::as_const(records)) {
        const QVariantMap record = value.toMap();
        versions.append(QVariantMap{{QStringLiteral("fileVersion"), record.value(QStringLiteral("VersionInfo"))},
                                    {QStringLiteral("SizeinBytes"), record.value(QStringLiteral("FileSize"))},
                                    {QStringLiteral("LMD"), record.value(QStringLiteral("FileModificationDate"))},
                                    {QStringLiteral("mpcName"), record.value(QStringLiteral("mpcName"))}});
    }
    answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    answer.insert(QStringLiteral("Versions"), versions);
    return answer;
}

} // namespace KVLocalRestoreListingRequests
