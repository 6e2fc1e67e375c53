#pragma once
#include <QString>

#include <functional>

// Zip archives of the programs: the Wi-Fi device's small-file batches and
// exported log lists. An archive is written entry by entry from files on
// disk (streamed, never loaded whole) and extracted whole into a folder.
//
// The class functions check their paths first and say what they do, and
// why they did not, in the archive helper's log (ClientTRLogger); a failed
// check stops the operation. Operations of the class functions never
// overlap: each holds one process-wide lock for its whole run.
class ArchiveHelper
{
public:
    // Status codes of checkFileAcessStatus.
    enum AccessStatus {
        NoProblem = 0,
        FileMissing = 1,
        FileNotReadable = 2,
        FileNotDeletable = 3,
        FolderMissing = 4,
        FolderNotWritable = 5
    };

    ArchiveHelper() = default;
    ~ArchiveHelper();
    ArchiveHelper(const ArchiveHelper &) = delete;
    ArchiveHelper &operator=(const ArchiveHelper &) = delete;

    // Starts a new archive at path, replacing what is there.
    bool createAt(const QString &path);
    bool addFile(const QString &path, const QString &entryName);
    // Ends the archive; true when every entry and the directory were written.
    bool close();
    bool isOpen() const { return mZip != nullptr; }

    using EntryExtracted = std::function<void(const QString &entryName)>;
    // Extracts every entry of the archive below folder, overwriting, and
    // calls back after each. An entry whose name would reach outside the
    // folder (a ".." part) is refused and fails the extraction; the other
    // entries still come out. False, with *error, when anything failed.
    static bool extractAll(const QString &zipPath, const QString &folder, const EntryExtracted &onEntry, QString *error);
    // The entry's path below the folder, or empty when it may not be there.
    static QString safeEntryPath(const QString &entryName);

    // extractAll once the archive is a readable file and the folder a
    // writable one.
    static bool uncompressFile(const QString &zipPath, const QString &folder, const EntryExtracted &onEntry,
                               QString *error);
    // A new archive at zipPath of the file source (one entry of its name) or
    // of every regular file below the folder source (entries named from the
    // folder down); links are not followed. The folder that is to hold the
    // archive must exist and be writable.
    static bool compressFile(const QString &source, const QString &zipPath);

    // The status code of the file (or, with isDirectory, the folder) at
    // path; each problem also goes to the log.
    static int checkFileAcessStatus(const QString &path, bool isDirectory);

private:
    static bool isFileExists(bool &exists, bool &readable, const QString &path);
    static bool isDirExists(bool &exists, bool &writable, const QString &path);
    // The shared pre-check of uncompressFile and compressFile: the file is
    // readable and the folder writable; the outcome goes to the log.
    static bool canArchive(const QString &verb, const QString &file, const QString &folder, const QString &from,
                           const QString &to);
    static bool addTree(ArchiveHelper &archive, const QString &folder);

    void *mZip = nullptr;
    bool mFailed = false;
};
