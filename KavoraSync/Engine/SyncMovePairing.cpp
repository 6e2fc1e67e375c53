#include "KavoraSync/Engine/SyncMovePairing.h"

#include <sys/inotify.h>

#include <algorithm>

void SyncMovePairing::add(quint32 mask, quint32 cookie, const QString &path, qint64 nowMs)
{
    using Kind = SyncFolderEvent::Kind;
    const bool isFolder = mask & IN_ISDIR;
    if (mask & IN_MOVED_FROM) {
        mSlots.append(Slot{{Kind::Deleted, path, QString(), isFolder}, cookie, nowMs, true});
        return;
    }
    if (mask & IN_MOVED_TO) {
        const auto first = std::find_if(mSlots.begin(), mSlots.end(),
                                        [cookie](const Slot &slot) { return slot.waiting && slot.cookie == cookie; });
        if (cookie != 0 && first != mSlots.end()) {
            first->event.kind = Kind::Renamed;
            first->event.newPath = path;
            first->waiting = false;
        } else {
            mSlots.append(Slot{{Kind::Created, path, QString(), isFolder}});
        }
        return;
    }
    if (mask & IN_CREATE)
        mSlots.append(Slot{{Kind::Created, path, QString(), isFolder}});
    else if (mask & IN_DELETE)
        mSlots.append(Slot{{Kind::Deleted, path, QString(), isFolder}});
    else if (mask & (IN_CLOSE_WRITE | IN_ATTRIB))
        mSlots.append(Slot{{Kind::Changed, path, QString(), isFolder}});
}

void SyncMovePairing::overflow(const QString &root)
{
    for (Slot &slot : mSlots)
        slot.waiting = false;
    mSlots.append(Slot{{SyncFolderEvent::Kind::Overflow, root, QString(), true}});
}

QList<SyncFolderEvent> SyncMovePairing::takeReady(qint64 nowMs)
{
    for (Slot &slot : mSlots) {
        if (slot.waiting && nowMs - slot.since >= kWaitMs)
            slot.waiting = false;
    }
    QList<SyncFolderEvent> ready;
    while (!mSlots.isEmpty() && !mSlots.constFirst().waiting)
        ready.append(mSlots.takeFirst().event);
    return ready;
}

int SyncMovePairing::msUntilDeadline(qint64 nowMs) const
{
    const auto first = std::find_if(mSlots.cbegin(), mSlots.cend(), [](const Slot &slot) { return slot.waiting; });
    if (first == mSlots.cend())
        return -1;
    return int(std::max<qint64>(0, first->since + kWaitMs - nowMs));
}
