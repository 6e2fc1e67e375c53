#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The changes one account update makes to the account's details list,
// kept together and written in one synced replace at the update's end.
// Each step of the update used to replace the whole list on its own (up to
// five synced writes an update), and a crash between two of them left the
// list half way: "isLDBOperationInProgress" YES with no update running, or the
// listing marked done while the old listing was still in place. With one
// write, a crash leaves the list as the update found it, and the account,
// still queued, is updated again from the start.
//
// Reads see the changes made so far over the list on disk; the write reads
// the list again and puts only these keys into it, so that what another
// writer (a backup's binding, the scheduler) put there meanwhile stays.
class KVLDBDetailsUpdate
{
public:
    explicit KVLDBDetailsUpdate(const QString &user);

    const QString &user() const { return mUser; }
    // Sets the keys and takes out the others named; a later change of a key
    // replaces an earlier one.
    void set(const QVariantMap &changes, const QStringList &removed = {});
    // The key's value as the list will hold it: the change kept for it, or
    // the list's own value; invalid when taken out or missing.
    QVariant value(const QString &key) const;
    bool hasChanges() const { return !mChanges.isEmpty() || !mRemoved.isEmpty(); }
    // Writes the changes into the list, when there is one (only a backup's
    // binding makes a list); false when there is none or it cannot be
    // written. The changes are kept, so a second write writes nothing new.
    bool write() const;

private:
    QString mUser;
    QVariantMap mChanges;
    QSet<QString> mRemoved;
};
