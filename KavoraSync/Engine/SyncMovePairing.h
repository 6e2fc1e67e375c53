#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>

// One change below the sync folder, as the watcher reports it.
struct SyncFolderEvent
{
    enum class Kind { Changed, Created, Deleted, Renamed, Overflow };
    Kind kind;
    QString path;
    QString newPath;   // Renamed only
    bool isFolder = false;
};

// Turns the kernel's notifications into folder events, in their order, and
// joins the two halves of a rename by their cookie.
//
// The halves need not come together: another process's change can fall
// between them, and the second half can be read a moment after the first.
// So the first half waits, and every event behind it waits with it, until
// its second half joins it or the wait ends, when it counts as a move out of
// the folder (a deletion). Events are never reordered.
class SyncMovePairing
{
public:
    // How long the first half of a rename waits for its second half.
    static constexpr qint64 kWaitMs = 250;

    // One notification: inotify's mask and cookie and the full path it names.
    void add(quint32 mask, quint32 cookie, const QString &path, qint64 nowMs);
    // The kernel dropped notifications: halves still waiting count as
    // deletions, and an overflow event of the root follows them.
    void overflow(const QString &root);
    // The events that no longer wait, oldest first.
    QList<SyncFolderEvent> takeReady(qint64 nowMs);
    // Milliseconds until the oldest waiting half gives up; -1 when none waits.
    int msUntilDeadline(qint64 nowMs) const;

private:
    struct Slot
    {
        SyncFolderEvent event;
        quint32 cookie = 0;
        qint64 since = 0;
        bool waiting = false;
    };
    QList<Slot> mSlots;
};
