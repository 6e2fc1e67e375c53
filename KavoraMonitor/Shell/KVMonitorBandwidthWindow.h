#pragma once
#include <QDialog>

class KVMonitorDaemonLink;
class NetworkViewController;
class QLabel;
class QPushButton;

// The monitor's network pane: how much of the network the account's backups
// may use. The limits are the daemon's (its preference file is root's), so
// the pane reads and stores them through the daemon on the monitor's own
// channel ("BandwidthSettings"), which keeps the administrator's locks and
// hands a change to the running backup. The same pane as the application's.
class KVMonitorBandwidthWindow : public QDialog
{
    Q_OBJECT
public:
    explicit KVMonitorBandwidthWindow(KVMonitorDaemonLink *link, QWidget *parent = nullptr);

    // Asks the daemon for the stored limits and shows the window.
    void showWindow();
    NetworkViewController *networkViewController() const { return mNetwork; }

private:
    void send(const QVariantMap &message);

    KVMonitorDaemonLink *mLink;
    NetworkViewController *mNetwork;
    QPushButton *mSaveButton;
    QLabel *mStatus;
};
