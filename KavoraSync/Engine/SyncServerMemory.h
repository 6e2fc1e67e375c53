#pragma once
#include "KavoraSync/Database/SyncFileRecord.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the server holds under each path as this engine last sent or fetched
// it: its reference id, the local state of that content and the server's
// version. The listing's echo of our own upload or rename is no news, even
// before the database has recorded it. Beside it, the versions the database
// knew at the start (the memory of syncs before a restart); what this run
// learns goes first. The cycle's thread alone uses it.
class SyncServerMemory
{
public:
    struct ServerCopy
    {
        QString ref;
        SyncFileRecord state;
        // The server's version of that copy (0 unknown); its id changed
        // with a rename, so only its content tells it apart then.
        qint64 version = 0;
        bool renamed = false;
    };

    void remember(const QString &relativePath, const ServerCopy &copy) { mCopies.insert(relativePath, copy); }
    // The server's catalogue gave the copy a new reference id.
    void updateRef(const QString &relativePath, const QString &ref)
    {
        const auto copy = mCopies.find(relativePath);
        if (copy != mCopies.end() && !copy->renamed)
            copy->ref = ref;
    }
    const ServerCopy *find(const QString &relativePath) const;
    bool knows(const QString &relativePath) const { return mCopies.contains(relativePath); }
    void setStoredVersions(const QHash<QString, qint64> &versions) { mStoredVersions = versions; }
    // Forgets everything (a rebuild of the record).
    void clear();

    // The reference id this run learned for the path's copy: empty when a
    // rename made it unusable, nullopt when this run learned none (the
    // database's record then tells).
    std::optional<QString> knownRef(const QString &relativePath) const;
    // The last version of the path's server copy this engine saw (0 none).
    qint64 knownVersion(const QString &relativePath) const;
    // A rename this engine made or followed: what it knew the server to hold
    // at and below the old path is now held under the new one.
    void move(const QString &from, const QString &to);

    // The listed entry is that copy: its version, and its content by size and time.
    static bool isListedAs(const ServerCopy &copy, const QVariantMap &item);
    // A listed rename of a copy this engine synced, with the version and
    // content it had: moved on another computer, not edited.
    bool isUnchangedMove(const QVariantMap &item) const;
    // The listed copy is the one this engine renamed to that path itself.
    bool isOwnRenamedCopy(const QString &relativePath, const QVariantMap &item) const;

    // True when the file holds what the listing item describes (its size
    // and its time to the second).
    static bool holdsServerContent(const SyncFileRecord &local, const QVariantMap &item);
    // The copy the download tool put in place and nothing since: the server
    // keeps times to the second, so the tool sets whole seconds, and a file
    // with a fraction of a second was written after it. One the tool found
    // in sync (not written) has its own time.
    static bool holdsFetchedCopy(const SyncFileRecord &local, const QVariantMap &item, bool inSync);

private:
    QHash<QString, ServerCopy> mCopies;
    QHash<QString, qint64> mStoredVersions;
};
