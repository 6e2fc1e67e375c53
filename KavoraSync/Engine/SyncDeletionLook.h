#pragma once
#include "SynListingController.h"

#include <QList>
#include <QVariantMap>
#include <QString>
#include <QStringList>

// The server deletes by path, whatever copy the path holds when the deletion
// lands. Right before a deletion run the cycle lists the account's changes
// once more, from the newest row its pass saw, and holds back a deletion
// whose path (or a file below it) got a copy meanwhile: another computer's
// edit must not go to the account's trash unseen.
class SyncDeletionLook : public SynListingDelegate
{
public:
    // The listing's runner: its account, the tool, and a folder of its own
    // for the output files (the cancel file lies in its parent).
    SynListingController &listing() { return mListing; }
    void setFolder(const QString &folder);

    // Lists the changes after the row; false when the listing failed.
    bool look(quint64 afterIndex);
    // The items of the copies the look found present at or below one of the
    // paths, in the listing's order.
    QList<QVariantMap> presentAt(const QStringList &paths) const;

    void validateFiles(const QVariantMap &item, const QString &operation) override;

private:
    SynListingController mListing;
    QList<QVariantMap> mPresent;
};
