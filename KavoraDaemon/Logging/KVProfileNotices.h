#pragma once
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <functional>

// Notices the daemon owes a profile's programs that may not be connected
// when the daemon learns what to tell them: a run its last stop cut short, a
// damaged database set aside and rebuilt. Each notice is of one account of
// the profile and is held until each kind of program it is for (the
// application, the monitor) has connected and had it, once. A notice for
// the monitor goes at once when the profile's monitor is connected (the
// daemon installs the sender that reaches it). Safe to call from several
// threads.
class KVProfileNotices
{
public:
    // The daemon's notices; the programs' pings take theirs from it.
    static KVProfileNotices &shared();

    void hold(const QString &profile, const QString &account, const QVariantMap &notice, bool forApplication, bool forMonitor);
    // A notice for the monitor alone: sent now when the sender reaches the
    // profile's monitor, else held for its next connection.
    void tellMonitor(const QString &profile, const QString &account, const QVariantMap &notice);
    // The held notices of the account on the profile that this kind of
    // program has not had yet; each is handed out once to each kind.
    QList<QVariantMap> takeForApplication(const QString &profile, const QString &account);
    QList<QVariantMap> takeForMonitor(const QString &profile, const QString &account);

    // Writes a message to the profile's monitor; false when none is
    // connected.
    using MonitorSender = std::function<bool(const QString &profile, const QVariantMap &message)>;
    void setMonitorSender(MonitorSender sender);

private:
    struct Pending
    {
        QString account;
        QVariantMap notice;
        bool application = false; // told (or not for it)
        bool monitor = false;
    };
    QList<QVariantMap> take(const QString &profile, const QString &account, bool application);

    QMutex mMutex;
    QHash<QString, QList<Pending>> mPending;
    MonitorSender mMonitorSender;
};
