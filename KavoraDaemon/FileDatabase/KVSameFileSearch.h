#pragma once
#include <QHash>
#include <QPair>
#include <QString>
#include <QVariantMap>

class SqlDatabase;

// Finds, in the previous copy of a file database, the rows of files that
// are unchanged since that copy was taken: same name, same folder, same
// size and same modification-date text. Such a file keeps its stored
// checksum and seek ids instead of being read again by a checksum run.
//
// The answer is {"matchingRecords": checksum records of the rows found,
// "notMatchingRecords": the paths not found (only when there are any)}.
// Every backup set of the file is searched. Names are bound values, so a
// quote or any other character in a path is just a character.
class KVSameFileSearch
{
public:
    // path -> (size in bytes, modification date "MM-dd-yyyy HH:mm:ss" local time)
    using FileFacts = QHash<QString, QPair<qint64, QString>>;

    KVSameFileSearch() = delete;

    static QVariantMap search(SqlDatabase &db, const FileFacts &files, int accountType);

    // Whether a stored row can stand for the file without a new checksum run.
    // The account's type decides which checksums and seek ids a row must
    // hold. A row without a folder seek id is never taken: its record could
    // not be written back into the main file.
    struct StoredRow {
        QString checksum;
        QString size;
        QString fileSeekId;
        QString folderSeekId;
        QString fullPathSeekId;
        QString considered;
    };
    static bool isReusable(const StoredRow &row, int accountType);
};
