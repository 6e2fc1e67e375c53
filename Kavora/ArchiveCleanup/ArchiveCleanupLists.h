#pragma once
#include <QString>

// The plain text lists of an archive cleanup (one local path a line, each
// ended by a line feed): the daemon writes what it considered and what is
// gone from the disk, and these merge them with the application's own
// lists (when there are any) into the list that is shown and deleted.
class ArchiveCleanupLists
{
public:
    ArchiveCleanupLists() = delete;

    // The list file of a key for an account, in the desktop user's home.
    static QString path(const char *key, const QString &accountUserName);
    // The lines of first then second, each distinct line once, at its first
    // occurrence. False when the output could not be written.
    static bool removeDuplicateRecords(const QString &first, const QString &second, const QString &output);
    // Line feeds in the file; 0 for a missing file.
    static qint64 calculateCountOfLinesInFile(const QString &path);
    // Merges the three groups for the account and answers the number of
    // files considered; the sources are removed, "CleanupPlist" holds the
    // files to delete.
    static qint64 getConsideredFilesAndCompareDeletedFilesList(const QString &accountUserName);
    // Removes the merged lists a former cleanup left, before the daemon is
    // asked for new ones (the daemon's run makes its own lists afresh).
    static void removeExistingFileList(const QString &accountUserName);
};
