#pragma once
#include "KavoraSync/Transfer/SynListingController.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The server deletes by path, whatever copy the path holds when the deletion
// lands. Right before a deletion run the cycle lists the account's changes
// once more, from the newest row its pass saw, and holds back a deletion
// whose path (or a file below it) got a copy meanwhile; right after it, it
// lists again from there and puts back from the trash a copy that landed
// between the two: another computer's edit must not go to the trash unseen.
class SyncDeletionLook : public SynListingDelegate
{
public:
    // The listing's runner: its account, the tool, and a folder of its own
    // for the output files (the cancel file lies in its parent).
    SynListingController &listing() { return mListing; }
    void setFolder(const QString &folder);

    // Lists the changes after the row; false when the listing failed.
    bool look(quint64 afterIndex);
    // The newest row the last look listed (its start when it listed none).
    quint64 latestIndex() const { return mListing.latestIndex(); }
    // The items of the copies the last look found present, and of those it
    // found deleted, at or below one of the paths, in the listing's order.
    QList<QVariantMap> presentAt(const QStringList &paths) const { return below(mPresent, paths); }
    QList<QVariantMap> trashedAt(const QStringList &paths) const { return below(mTrashed, paths); }

    // The look right before a deletion run, from the newest row the pass
    // saw; it remembers the newest row it listed.
    bool lookBefore(quint64 afterIndex);
    // The look right after the run, from the row the look before reached.
    bool lookAfter() { return look(mLookedTo); }
    quint64 lookedTo() const { return mLookedTo; }
    // The copies the look after found deleted at or below the paths whose
    // upload came after the look before: the deletion took them by their
    // path, unseen.
    QStringList landedSinceLookBefore(const QStringList &paths) const;

    void validateFiles(const QVariantMap &item, const QString &operation) override;

private:
    static QList<QVariantMap> below(const QList<QVariantMap> &items, const QStringList &paths);

    SynListingController mListing;
    QList<QVariantMap> mPresent;
    QList<QVariantMap> mTrashed;
    quint64 mLookedTo = 0;
};
