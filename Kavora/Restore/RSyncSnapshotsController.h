#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

// Turns the nightly snapshots of an account of the older type on or off
// through its web host's snapshot scripts and keeps the known state per
// account user (read once at creation, written after every switch the
// service confirmed). The name and password go in a form, never in the
// address. The request runs asynchronously; the answer comes back on the
// controller's thread.
class RSyncSnapshotsController : public QObject
{
    Q_OBJECT
public:
    explicit RSyncSnapshotsController(const QVariantMap &userDetails, QObject *parent = nullptr);

    bool snapShotsStatus() const { return mSnapShotsStatus; }
    void setSnapShotsStatus(bool on) { mSnapShotsStatus = on; }
    bool isRunning() const { return mRunning; }
    void setRunningState(bool running) { mRunning = running; }

    void enableSnapshots();
    void disableSnapshots();

    // The stored state of an account user (off without an entry), and its
    // change (the other users' entries kept).
    static bool FetchSnapshotStatusForUser(const QString &user);
    static bool SetSnapShotStatusTo(bool on, const QString &user);
    // The failure text of a reply, empty when the switch was done: a reply
    // with an "N" in it failed, a short one because the account has no
    // snapshots at all.
    static QString failureOfReply(const QString &reply);

signals:
    void RSyncSnapShotsOperationDidStart(RSyncSnapshotsController *controller);
    void RSyncSnapShotsOperationDidFailWithError(const QString &message, RSyncSnapshotsController *controller);
    void RSyncSnapshotsEnabledSuccessfully(RSyncSnapshotsController *controller);
    void RSyncSnapshotsDisabledSuccessfully(RSyncSnapshotsController *controller);

private:
    void send(const QString &script);
    void received(const QString &reply);

    QVariantMap mUserDetails;
    bool mSnapShotsStatus = false;
    bool mRunning = false;
};
