#include "KavoraDaemon/FileDatabase/KVMarkWriter.h"

#include "KavoraDaemon/FileDatabase/KVBackupSetScope.h"
#include "KavoraDaemon/FileDatabase/KVFileDatabaseTrace.h"
#include "KavoraDaemon/FileDatabase/KVFolderIds.h"
#include "KavoraDaemon/FileDatabase/KVFolderRows.h"
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <algorithm>

namespace {

// Files of one folder are marked together, up to this many names in one
// statement: a list of thousands of files then starts, binds and steps a
// fiftieth of the statements.
constexpr qsizetype kNamesPerStatement = 50;

// "%1" takes the places of the names; every statement has all of them.
QString withNamePlaces(const QString &sql)
{
    return sql.arg(KVStoredForms::placeholders(kNamesPerStatement));
}

// Rows that already hold the marks are left untouched: an unchanged re-run
// marks every file it listed, and rewriting a row with its own values still
// dirties, encrypts and logs its page. "?1" is the status, used in both
// places, "?2" the set and "?3" the folder's DIRID; the names follow.
const QString kStatus = withNamePlaces(QStringLiteral(
    "UPDATE trfile SET BACKUP_STATUS = ?1 WHERE BKSET_NAME = ?2 AND DIRID = ?3 AND NAME IN (%1) "
    "AND BACKUP_STATUS IS NOT ?1"));
const QString kStatusAndMarks = withNamePlaces(QStringLiteral(
    "UPDATE trfile SET BACKUP_STATUS = ?1, CONSIDERED = 0, LINK_CONSIDERED = 0 WHERE BKSET_NAME = ?2 AND DIRID = ?3 "
    "AND NAME IN (%1) AND (BACKUP_STATUS IS NOT ?1 OR CONSIDERED IS NOT 0 OR LINK_CONSIDERED IS NOT 0)"));
const QString kCDPStatus = withNamePlaces(QStringLiteral(
    "UPDATE trfile SET BACKUP_STATUS = ?1, CDP_CONSIDERED = ?1 WHERE BKSET_NAME = ?2 AND DIRID = ?3 AND NAME IN (%1) "
    "AND (BACKUP_STATUS IS NOT ?1 OR CDP_CONSIDERED IS NOT ?1)"));
const QString kExclude = QStringLiteral(
    "UPDATE trfile SET EXCLUDED = ? WHERE NAME = ? AND BKSET_NAME = ? AND DIRID IN (SELECT DIRID FROM trfolder "
    "WHERE NAME = ?)");
const QString kConsideredByStatus =
    QStringLiteral("UPDATE trfile SET CONSIDERED = ? WHERE BKSET_NAME = ? AND BACKUP_STATUS = ? AND EXCLUDED = ?");
const QString kConsideredOfFile = QStringLiteral(
    "UPDATE trfile SET CONSIDERED = ? WHERE NAME = ? AND BKSET_NAME = ? AND DIRID IN (SELECT DIRID FROM trfolder "
    "WHERE NAME = ?)");
const QString kFolderStatusAndMarks = QStringLiteral(
    "UPDATE trfile SET BACKUP_STATUS = 1, CONSIDERED = 0, LINK_CONSIDERED = 0 WHERE BKSET_NAME = ? AND DIRID IN (%1)");
const QString kFolderStatus = QStringLiteral("UPDATE trfile SET BACKUP_STATUS = 1 WHERE BKSET_NAME = ? AND DIRID IN (%1)");
const QString kResetAndMarks =
    QStringLiteral("UPDATE trfile SET BACKUP_STATUS = 1, CONSIDERED = 0, LINK_CONSIDERED = 0 WHERE BKSET_NAME = ?");
const QString kReset = QStringLiteral("UPDATE trfile SET BACKUP_STATUS = 1 WHERE BKSET_NAME = ?");

} // namespace

QString KVMarkWriter::folderIdOf(SqlDatabase &db, const KVBackupSetScope &scope, const QString &folder,
                                 const QString &mpcName)
{
    if (!scope.isSingleComputerLayout())
        return KVFolderRows::fetchDiridForComputer(db, folder, mpcName);
    QString dirid = KVFolderRows::fetchDirid(db, folder);
    if (dirid.isEmpty()) {
        KVFolderRows::insertChain(db, folder);
        dirid = KVFolderRows::fetchDirid(db, folder);
    }
    return dirid;
}

QString KVPreparedMark::quotedName() const
{
    return KVStoredForms::quotedNameOfStandard(path);
}

KVPreparedMarks KVMarkWriter::preparedMarks(const QStringList &paths)
{
    KVPreparedMarks marks;
    marks.reserve(paths.size());
    for (const QString &given : paths) {
        QString path = KVStoredForms::standardPath(given);
        if (path.isEmpty())
            continue;
        const QStringView folder = KVStoredForms::parentViewOfStandard(path);
        const qsizetype length = folder.isNull() ? -1 : folder.size();
        marks.append({std::move(path), length});
    }
    // The lists come in no particular order (the updater gathers them in a
    // set): grouped by folder, each folder's files share statements.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const KVPreparedMark &a, const KVPreparedMark &b) { return a.folder() < b.folder(); });
    return marks;
}

QList<KVMarkWriter::FolderMarks> KVMarkWriter::foldersOf(SqlDatabase &db, const KVBackupSetScope &scope,
                                                         const KVPreparedMarks &marks)
{
    const QString mpcName = !scope.isSingleComputerLayout() && scope.mpcName ? scope.mpcName() : QString();
    KVFolderIds folderIds;
    QList<FolderMarks> folders;
    for (qsizetype first = 0; first < marks.size();) {
        if (scope.shouldStop())
            break;
        const QStringView folder = marks.at(first).folder();
        qsizetype end = first + 1;
        while (end < marks.size() && marks.at(end).folder() == folder)
            ++end;
        const qlonglong *dirid = folderIds.idOf(folder, [&](const QString &text) {
            return folderIdOf(db, scope, text, mpcName);
        });
        if (dirid)
            folders.append({*dirid, first, end});
        first = end;
    }
    return folders;
}

// Folders are written in the order of their rows, so the look-ups walk the
// index in its own order. What was gathered before a stop is written too,
// as each file was before.
bool KVMarkWriter::updateMarks(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedMarks &marks,
                               const QString &sql, bool status)
{
    if (marks.isEmpty())
        return true;
    QList<FolderMarks> folders = foldersOf(db, scope, marks);
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FolderMarks &a, const FolderMarks &b) { return a.dirid < b.dirid; });
    FolderNames names(status, scope.backupSetName);
    bool result = true;
    for (const FolderMarks &folder : std::as_const(folders)) {
        for (qsizetype index = folder.first; index < folder.end; ++index) {
            if (!names.takes(folder.dirid))
                result = names.write(db, sql, scope);
            names.add(folder.dirid, marks.at(index).quotedName());
        }
    }
    return names.isEmpty() ? result : names.write(db, sql, scope);
}

KVMarkWriter::FolderNames::FolderNames(bool status, const QString &setName)
    : mBinds{int(status), setName, qlonglong(0)}
{
    mBinds.reserve(kFirstName + kNamesPerStatement);
}

bool KVMarkWriter::FolderNames::takes(qlonglong dirid) const
{
    return isEmpty() || (mDirid == dirid && mCount < kNamesPerStatement);
}

void KVMarkWriter::FolderNames::add(qlonglong dirid, const QString &quotedName)
{
    if (isEmpty()) {
        mDirid = dirid;
        mBinds[kFirstName - 1] = dirid;
    }
    mBinds.append(quotedName);
    ++mCount;
}

bool KVMarkWriter::FolderNames::write(SqlDatabase &db, const QString &sql, const KVBackupSetScope &scope)
{
    // The last name again in the places left: marking a file twice changes
    // nothing, and every statement keeps the one cached text.
    while (mBinds.size() < kFirstName + kNamesPerStatement)
        mBinds.append(mBinds.last());
    const bool done = db.exec(sql, mBinds);
    for (qsizetype index = kFirstName; !done && index < kFirstName + mCount; ++index)
        scope.failedUpdate(mBinds.at(index).toString());
    mBinds.resize(kFirstName);
    mCount = 0;
    return done;
}

bool KVMarkWriter::updateStatus(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths, bool status)
{
    return updateStatus(db, scope, preparedMarks(paths), status);
}

bool KVMarkWriter::updateStatus(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedMarks &marks,
                                bool status)
{
    const QString &sql = scope.accountType == 1 ? kStatusAndMarks : kStatus;
    return updateMarks(db, scope, marks, sql, status);
}

bool KVMarkWriter::updateCDPStatus(SqlDatabase &db, const KVBackupSetScope &scope, const QStringList &paths,
                                   bool status)
{
    return updateCDPStatus(db, scope, preparedMarks(paths), status);
}

bool KVMarkWriter::updateCDPStatus(SqlDatabase &db, const KVBackupSetScope &scope, const KVPreparedMarks &marks,
                                   bool status)
{
    return updateMarks(db, scope, marks, kCDPStatus, status);
}

bool KVMarkWriter::updateExclude(SqlDatabase &db, const KVBackupSetScope &scope, const QVariantMap &pathToValue)
{
    bool result = true;
    for (auto it = pathToValue.cbegin(); it != pathToValue.cend(); ++it) {
        if (scope.shouldStop())
            return result;
        if (it.key().isEmpty())
            continue;
        const QString quotedName = KVStoredForms::quotedName(it.key());
        result = db.exec(kExclude, {it.value().toInt(), quotedName, scope.backupSetName,
                                    KVStoredForms::quotedParentFolder(it.key())});
        if (!result)
            scope.failedUpdate(quotedName);
        if (KVFolderRows::isBusyCode(db.lastErrorCode()))
            return false;
    }
    return result;
}

bool KVMarkWriter::updateConsideredBasedOnBackupStatus(SqlDatabase &db, const KVBackupSetScope &scope)
{
    const bool pending = db.exec(kConsideredByStatus, {0, scope.backupSetName, 1, 0});
    const bool backedUp = db.exec(kConsideredByStatus, {1, scope.backupSetName, 0, 0});
    if (KVFolderRows::isBusyCode(db.lastErrorCode()))
        logDedupTrace(QStringLiteral("updateConsideredBasedOnBackupStatusForProfile 1 error %1 ").arg(db.lastError()));
    return pending && backedUp;
}

bool KVMarkWriter::updateConsideredOfFilePaths(SqlDatabase &db, const KVBackupSetScope &scope,
                                               const QStringList &paths)
{
    bool result = true;
    for (const QString &path : paths) {
        if (scope.shouldStop())
            return result;
        if (path.isEmpty())
            continue;
        result = db.exec(kConsideredOfFile, {1, KVStoredForms::quotedName(path), scope.backupSetName,
                                             KVStoredForms::quotedParentFolder(path)});
        if (KVFolderRows::isBusyCode(db.lastErrorCode()))
            logDedupTrace(QStringLiteral("updateConsideredOfFilePaths 1 error %1 ").arg(db.lastErrorCode()));
    }
    return result;
}

bool KVMarkWriter::updateBackupStatusForFolderIds(SqlDatabase &db, const KVBackupSetScope &scope,
                                                  const QVariantList &folderIds)
{
    if (folderIds.isEmpty())
        return true;
    const QString &sql = scope.accountType == 1 ? kFolderStatusAndMarks : kFolderStatus;
    QVariantList ids;
    for (const QVariant &id : folderIds)
        ids.append(id.toLongLong());
    const bool done = KVStoredForms::execForList(db, sql, {scope.backupSetName}, ids);
    if (KVFolderRows::isBusyCode(db.lastErrorCode()))
        logDedupTrace(QStringLiteral("updateBackupStatusForFilePaths 1 error %1 ").arg(db.lastErrorCode()));
    return done;
}

bool KVMarkWriter::resetBackupStatusForAll(SqlDatabase &db, const KVBackupSetScope &scope)
{
    const bool done = db.exec(scope.accountType == 1 ? kResetAndMarks : kReset, {scope.backupSetName});
    if (KVFolderRows::isBusyCode(db.lastErrorCode())) {
        logDedupTrace(
            QStringLiteral("resetConsideredAndBackupStatusInTrfileForProfile 1 error %1 ").arg(db.lastError()));
    }
    return done;
}
