#pragma once
#include <QString>

class SqlDatabase;

// The tables of the file-database files. Names are stored and compared
// exactly (BINARY): on Linux "A.txt" and "a.txt" are two files.
class KVFileDatabaseSchema
{
public:
    // Folder table with UNIQUE(NAME): one computer per file (deduplicating accounts).
    static const QString kCreateFolderTable;
    // Folder table with UNIQUE(NAME,MPC_NAME): folders of several computers.
    static const QString kCreateFolderTableForComputers;
    static const QString kCreateFolderIndex;
    static const QString kCreateFileTable;
    static const QString kCreateFileIndex;
    static const QString kCreateChecksumTable;
    // Considered marks of the checksums per backup set (deduplicating accounts of type 1).
    static const QString kCreateChecksumMarkTable;
    static const QString kCreateCleanupTable;
    static const QString kInsertRootFolder;

    // The log texts of one way of creating the tables.
    struct Wording {
        QString firstLine;      // one "%1" for the path
        QString folderError;    // "%1" error message, "%2" path
        QString fileError;
        QString checksumError;
        QString rootError;
        QString summary;        // "%1" path, "%2" file index result, "%3" folder index result
    };
    static Wording initializeWording();
    static Wording initializeCleanupWording();
    static Wording recreateMainWording(int accountType);
    static Wording recreateCleanupWording();

    // What to create in a main or cleanup file.
    struct Layout {
        bool singleComputer = true;   // UNIQUE(NAME) and the root row '/'
        bool checksumTable = false;   // account type 1
    };

    // Switches on write-ahead logging and creates the tables when the folder
    // table is missing, logging on the deduplication trace. logPath is the
    // path named in the error lines, summaryPath the one of the summary.
    static void createTables(SqlDatabase &db, const Layout &layout, const Wording &wording,
                             const QString &logPath, const QString &summaryPath);
    // Checksum marks, created on first use in files made before they existed.
    static bool ensureChecksumMarkTable(SqlDatabase &db);
    // The file table's name index, when it is missing: earlier builds
    // dropped it for a first walk and built it at the walk's end, so a walk
    // cut off then left a file without it.
    static bool ensureFileIndex(SqlDatabase &db);

private:
    static bool createTable(SqlDatabase &db, const QString &sql, const QString &errorText,
                            const QString &logPath);
};
