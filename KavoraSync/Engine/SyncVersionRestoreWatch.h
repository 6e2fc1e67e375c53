#pragma once
#include "KavoraSync/Database/SyncVersionRestoreRecord.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Follows the versions tool's record of its restores and tells of each
// start and end it finds there, a start before its end. It lives on the
// thread that makes it (one with an event loop, not the sync cycle's, whose
// passes would hold the notice back for their length) and looks at the
// record once every pollMs. What the record held when the watch began was
// told before, or belongs to a tool run the file manager no longer cares
// about: it is taken as told.
class SyncVersionRestoreWatch : public QObject
{
public:
    SyncVersionRestoreWatch(const QString &recordFile, int pollMs, std::function<void()> started,
                            std::function<void()> ended);

    // One look at the record; the timer calls it.
    void look();

private:
    QString mFile;
    SyncVersionRestoreRecord mTold;
    std::function<void()> mStarted;
    std::function<void()> mEnded;
    QTimer *mTimer;
};
