#include "KavoraDaemon/FileDatabase/KVBatchRows.h"

#include "KavoraDaemon/FileDatabase/KVStoredForms.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

namespace {

// Below this many files of a folder in the batch, their own look-ups cost
// less than reading the folder.
constexpr qsizetype kFewestForRead = 4;

} // namespace

KVBatchRows::KVBatchRows(SqlDatabase &db, const QString &table, const QString &setName, const QStringList &paths)
    : mDb(db),
      mSelect(QStringLiteral("SELECT NAME FROM %1 WHERE DIRID = ? AND BKSET_NAME = ? LIMIT ?").arg(table)),
      mSetName(setName)
{
    QHash<QString, qsizetype> folderIndex;
    mEntries.reserve(paths.size());
    for (const QString &path : paths) {
        const QString standard = KVStoredForms::standardPath(path);
        if (standard.isEmpty())
            continue;
        const QString folder = KVStoredForms::parentOfStandard(standard);
        auto index = folderIndex.constFind(folder);
        if (index == folderIndex.cend()) {
            index = folderIndex.insert(folder, mFolders.size());
            mFolders.append({folder, 0, false, false, {}});
        }
        ++mFolders[*index].entries;
        mEntries.append({path, KVStoredForms::quotedNameOfStandard(standard), *index});
    }
}

KVBatchRows::Stored KVBatchRows::find(const Entry &entry, const QVariant &folderId)
{
    Folder &folder = mFolders[entry.folder];
    if (!folder.read)
        read(folder, folderId);
    if (!folder.known)
        return Stored::Unknown;
    return folder.names.contains(entry.quotedName) ? Stored::Present : Stored::Absent;
}

void KVBatchRows::read(Folder &folder, const QVariant &folderId) const
{
    folder.read = true;
    if (folder.entries < kFewestForRead)
        return;
    const qsizetype most = 2 * folder.entries;
    QString error;
    const QList<QVariantList> rows = mDb.query(mSelect, {folderId, mSetName, qlonglong(most + 1)}, &error);
    if (!error.isEmpty() || rows.size() > most)
        return;
    folder.known = true;
    folder.names.reserve(rows.size());
    for (const QVariantList &row : rows)
        folder.names.insert(row.value(0).toString());
}
