#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// The queue entry files that hand work to the sync cycle: one file per batch
// of one queue, named by the time of writing ("<stamp><ending>", the ending
// naming the kind: "_backup", "_delete", "_rename", "_createdir" or none).
//
// Contents: line files (UTF-8, one path a line, "\n" between lines), rename
// lists (XML property list: array of {"OriginalPath", "RenamedPath"}),
// restore lists (XML property list: relative path -> size or "NA") and
// notification marks (the byte "1").
//
// A file appears only whole and never replaces another: it is written under
// a private ".progress" name and then linked to a name no other file has.
// A reader marks what it took by adding the extension "delete"; a file it
// cannot read or does not know is set aside with the extension "bad" and a
// trace line, so it never blocks the queue.
class SyncQueueEntryFile
{
public:
    SyncQueueEntryFile() = delete;

    // Returns the path the data was published under, or empty on failure.
    // Synced, the bytes are on the disk before the file appears; a file the
    // engine can make again after a crash (the answer of a database query)
    // need not wait for the disk.
    enum class Sync { ToDisk, Not };
    static QString publish(const QString &folder, const QString &ending, const QByteArray &data,
                           Sync sync = Sync::ToDisk);

    static QByteArray encodeLines(const QStringList &lines);
    static QByteArray encodeRenameList(const QVariantList &records);
    static QByteArray encodeRestoreList(const QVariantMap &entries);

    // What a file's bytes hold; empty optional when they are not of that kind.
    static std::optional<QStringList> decodeLines(const QByteArray &bytes);
    static std::optional<QVariantList> decodeRenameList(const QByteArray &bytes);
    static std::optional<QVariantMap> decodeRestoreList(const QByteArray &bytes);

    // Empty optional when the file cannot be read or is not of that kind.
    static std::optional<QStringList> readLines(const QString &path);
    static std::optional<QVariantList> readRenameList(const QString &path);
    static std::optional<QVariantMap> readRestoreList(const QString &path);
    static std::optional<QByteArray> readBytes(const QString &path);

    // Adds the extension "delete"; false when the name could not be changed.
    static bool markRead(const QString &path);
    static void setAside(const QString &path, const QString &reason);

    // Names a reader takes: not in writing ("progress"), not read
    // ("delete"), not set aside ("bad"), not ".DS_Store"; with skipReadMarks
    // also not "read".
    static bool isPending(const QString &name, bool skipReadMarks = false);
    // Makes a queue folder (and those above it) that does not exist, open
    // to its owner only.
    static void makeFolder(const QString &folder);
    // All names of the folder, in time-stamp order.
    static QStringList allNames(const QString &folder);
    static QStringList pendingNames(const QString &folder, bool skipReadMarks = false);
};
