#pragma once
#include <QString>

#include <functional>

// A small wrapper of the zip library for the Wi-Fi device's small-file
// batches: an archive is written entry by entry from files on disk
// (streamed, never loaded whole) and later extracted whole into a folder.
class KVZipArchive
{
public:
    KVZipArchive() = default;
    ~KVZipArchive();
    KVZipArchive(const KVZipArchive &) = delete;
    KVZipArchive &operator=(const KVZipArchive &) = delete;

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

private:
    void *mZip = nullptr;
    bool mFailed = false;
};
