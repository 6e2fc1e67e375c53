#include "KVBatchRows.h"

#include "KVStoredForms.h"
#include "SqlDatabase.h"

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
    mEntries.reserve(paths.size());
    for (const QString &path : paths) {
        const QString standard = KVStoredForms::standardPath(path);
        if (standard.isEmpty())
            continue;
        mEntries.append({path, KVStoredForms::parentOfStandard(standard), KVStoredForms::quotedNameOfStandard(standard)});
        ++mEntriesPerFolder[mEntries.last().folder];
    }
}

KVBatchRows::Stored KVBatchRows::find(const Entry &entry, const QVariant &folderId)
{
    auto folder = mFolders.find(entry.folder);
    if (folder == mFolders.end())
        folder = mFolders.insert(entry.folder, read(entry, folderId));
    if (!folder->known)
        return Stored::Unknown;
    return folder->names.contains(entry.quotedName) ? Stored::Present : Stored::Absent;
}

KVBatchRows::Folder KVBatchRows::read(const Entry &entry, const QVariant &folderId) const
{
    Folder folder;
    const qsizetype expected = mEntriesPerFolder.value(entry.folder);
    if (expected < kFewestForRead)
        return folder;
    const qsizetype most = 2 * expected;
    QString error;
    const QList<QVariantList> rows = mDb.query(mSelect, {folderId, mSetName, qlonglong(most + 1)}, &error);
    if (!error.isEmpty() || rows.size() > most)
        return folder;
    folder.known = true;
    folder.names.reserve(rows.size());
    for (const QVariantList &row : rows)
        folder.names.insert(row.value(0).toString());
    return folder;
}
