#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class SqlDatabase;

// Which files of a batch of paths have a row in a table, read a folder at a
// time. A batch that adds the files of a re-run finds nearly every row
// there already; one read of a folder's names costs less than one look-up
// for each of its files. A folder is read only when the batch holds several
// of its files, and is known only when it has at most twice as many rows as
// the batch has files in it, so a batch never reads much more than its own
// size. The paths of any other folder are left to their own look-ups.
//
// Names match as the table compares them, exactly: a name found here is
// certainly the row's; one not found in a known folder has no row.
class KVBatchRows
{
public:
    // One path of the batch in its stored forms.
    struct Entry {
        QString path;       // as given
        QString quotedName; // the stored file name
        qsizetype folder;   // which of the batch's folders holds it
    };
    enum class Stored { Unknown, Absent, Present };

    // table is a fixed text of the caller, never outside input.
    KVBatchRows(SqlDatabase &db, const QString &table, const QString &setName, const QStringList &paths);

    // The non-empty paths, in the order given.
    const QList<Entry> &entries() const { return mEntries; }
    // The standard path of the folder of entry.
    const QString &folderOf(const Entry &entry) const { return mFolders.at(entry.folder).path; }
    // Whether the file of entry has a row in its folder (the folder's id).
    Stored find(const Entry &entry, const QVariant &folderId);

private:
    struct Folder {
        QString path;
        qsizetype entries = 0;
        bool read = false;
        bool known = false;
        QSet<QString> names;
    };
    void read(Folder &folder, const QVariant &folderId) const;

    SqlDatabase &mDb;
    const QString mSelect;
    const QString mSetName;
    QList<Entry> mEntries;
    QList<Folder> mFolders;
};
