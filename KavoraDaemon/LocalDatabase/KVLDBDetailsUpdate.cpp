#include "KavoraDaemon/LocalDatabase/KVLDBDetailsUpdate.h"

#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"

KVLDBDetailsUpdate::KVLDBDetailsUpdate(const QString &user)
    : mUser(user)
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
    return KVLDBDetails::setLDBDetails(mUser, mChanges, QStringList(mRemoved.cbegin(), mRemoved.cend()));
}
