#pragma once
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"

#include <QString>
#include <QStringList>

// A restore from a drive's local backup: the storage tool puts each copy
// under the whole path it was backed up from, below the folder it is given.
// So that those copies land where an online restore puts its items (an item
// below the restore location by its name, a folder's files by their paths
// below that folder) and never over a local file without the choice the
// request carries, the tool writes into a hidden folder of the restore
// location, and when the restore ends every file there goes to its place
// through KavoraRestoreExistingFiles: kept aside, moved in, settled.
// The caller runs make and placeAll with the profile's rights.
class KavoraRestoreStaging
{
public:
    // finalRoot: where the items go; items: the restore set's item paths
    // (they may begin with folders the copies' paths do not have, such as
    // the computer's folder on the drive).
    KavoraRestoreStaging(const QString &restoreLocation, QString finalRoot, QStringList items);
    ~KavoraRestoreStaging();
    KavoraRestoreStaging(const KavoraRestoreStaging &) = delete;
    KavoraRestoreStaging &operator=(const KavoraRestoreStaging &) = delete;

    QString folder() const { return mFolder; }
    // Makes the hidden folder; false with the reason when it cannot be made.
    bool make(QString *error) const;
    // Where a copy the tool put at a path below the hidden folder belongs:
    // below finalRoot by the item it is part of (the item that names most
    // of its path, or below an item above every recorded path, such as a
    // computer's folder, by its whole path); empty when none holds it.
    static QString targetOf(const QString &staged, const QString &finalRoot, const QStringList &items);
    // Moves every file of the hidden folder into its place and removes what
    // is left empty. Counts and trace lines as settling gives them.
    KavoraRestoreExistingFiles::Settled placeAll(KavoraRestoreExistingFiles &existing) const;
    // The hidden folders an earlier restore into the location left there
    // (the daemon died while it ran): every folder of that name that no
    // restore of this daemon uses goes, with what the tool had put in it,
    // and nothing else of the location. The folders removed.
    static QStringList removeLeftOver(const QString &restoreLocation);

private:
    // Moves a folder of the hidden folder to its place in one rename when
    // that place does not exist yet; whether it went.
    bool moveWhole(const QString &folder) const;
    // Whether an item names a path below a folder of the hidden folder
    // (by its path there) that holds something: those copies go to that
    // item's place, not along with the folder.
    bool isClaimedBelow(const QString &folder) const;

    QString mFolder;
    QString mFinalRoot;
    QStringList mItems;
};
