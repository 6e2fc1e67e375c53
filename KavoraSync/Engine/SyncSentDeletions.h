#pragma once
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

// The deletions this computer sent to the server, until a listing went past
// them. The listing after a deletion brings it back as the server's own (a
// row newer than what was listed when it was sent); a folder that stands at
// such a path by then is one the user made again here, and stays. Kept on
// disk from before the deletion goes: an engine killed after the server
// carried it out, and started again after the user made the folder anew,
// still knows that echo for its own.
//
// One file of the engine's support folder, replaced whole (never seen half
// written); the server-event run writes it and the listing reads it, each
// from the cycle's thread, under one lock all the same.
class SyncSentDeletions
{
public:
    // Reads what an earlier run of the engine left in the file.
    void setFile(const QString &file);

    // Before the deletions go: the newest listing row seen then. False when
    // the record could not be written to disk (it is kept in memory still).
    bool sending(const QStringList &relativePaths, quint64 listedUpTo);
    // A listed deletion of the path, at that row of the listing (0: the row
    // is not known), is the echo of one this computer sent.
    bool isEcho(const QString &relativePath, quint64 row) const;
    // A listing starts; one that ended with everything it listed here has
    // gone past every deletion sent before it started, and those are
    // forgotten. A listing cut short forgets nothing: it lists the same rows
    // again.
    void listingStarted();
    void listingPassed();

    QSet<QString> paths() const;

private:
    bool write(); // under mLock

    mutable QMutex mLock;
    QString mFile;
    // Path -> the newest listing row seen when its deletion went.
    QHash<QString, quint64> mSent;
    // Paths sent again after the listing under way started: that listing
    // may have missed their echo.
    QSet<QString> mSentSinceListingStarted;
};
