#pragma once
#include <QObject>

class QFileSystemWatcher;

// The network as the daemon sees it: the system's reachability reports,
// and root's marker of a network gone, which holds whatever the system
// says (an administrator's way to hold remote management back, and the
// tests' way to take the network away). Owned by the controller, which
// hears of each change.
class KVNetworkReachability : public QObject
{
    Q_OBJECT
public:
    explicit KVNetworkReachability(QObject *parent = nullptr);

    // Watches the marker's folder and follows the system's reports (when
    // the system has a way to give them).
    void start();
    bool isReachable() const { return mSystemReachable && !mMarkedGone; }

    // Whether root's marker exists now (a marker of another owner counts
    // for nothing).
    static bool markedGone();
    // The system's view of the network; online when it has none.
    static bool systemOnline();
    static QString markerPath();

signals:
    // What the two give together changed: byMarker when the marker came or
    // went, else the system reported.
    void changed(bool reachable, bool byMarker);

private:
    void checkMarker();

    bool mSystemReachable = true;
    bool mMarkedGone = false;
    QFileSystemWatcher *mWatcher = nullptr;
};
