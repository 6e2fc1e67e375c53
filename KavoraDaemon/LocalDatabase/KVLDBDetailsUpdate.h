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
// What that costs: a crash after a new listing was put in place but before
// the write leaves the list without the listing's "Login Date" and done mark,
// so the next start runs the whole server listing again.
//
// Reads see the changes made so far over the list on disk. The list as it
// was when the update began is kept: the write reads the list again and
// leaves every key whose value another writer (a backup's binding, the
// scheduler) changed meanwhile, so that their later word stays; the update's
// other keys go in.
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
    // Writes the changes into the list, when there is one (only a backup's
    // binding makes a list); false when there is none or it cannot be
    // written.
    bool write() const;

private:
    QString mUser;
    QVariantMap mBegun;
    QVariantMap mChanges;
    QSet<QString> mRemoved;
};
