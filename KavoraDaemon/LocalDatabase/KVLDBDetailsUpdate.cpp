#include "KavoraDaemon/LocalDatabase/KVLDBDetailsUpdate.h"

#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "Platform/PropertyList.h"

KVLDBDetailsUpdate::KVLDBDetailsUpdate(const QString &user)
    : mUser(user)
    , mBegun(PropertyList::readFile(KVLDBDetails::path(user)).toMap())
{
}

void KVLDBDetailsUpdate::set(const QVariantMap &changes, const QStringList &removed)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        mChanges.insert(it.key(), it.value());
        mRemoved.remove(it.key());
    }
    for (const QString &key : removed) {
        mChanges.remove(key);
        mRemoved.insert(key);
    }
}

QVariant KVLDBDetailsUpdate::value(const QString &key) const
{
    if (mRemoved.contains(key))
        return {};
    const auto kept = mChanges.constFind(key);
    if (kept != mChanges.cend())
        return kept.value();
    return KVLDBDetails::ldbDetailForKey(mUser, key);
}

bool KVLDBDetailsUpdate::write() const
{
    const QVariantMap now = PropertyList::readFile(KVLDBDetails::path(mUser)).toMap();
    const auto untouched = [&](const QString &key) { return now.value(key) == mBegun.value(key); };
    QVariantMap changes;
    for (auto it = mChanges.cbegin(); it != mChanges.cend(); ++it)
        if (untouched(it.key()))
            changes.insert(it.key(), it.value());
    QStringList removed;
    for (const QString &key : mRemoved)
        if (untouched(key))
            removed.append(key);
    return KVLDBDetails::setLDBDetails(mUser, changes, removed);
}
