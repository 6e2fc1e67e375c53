#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class BackupPageHost;
class ExcludeViewController;
class NetworkViewController;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The ways out of the backup-set window to what decides a backup besides
// the set: the exclusion window (what the online backups leave out, saved
// into the account's settings and told to the daemon), the bandwidth
// window (the daemon's limits, asked of it and saved through it), and the
// scheduler and settings pages. The exclusion and bandwidth windows belong
// to accounts whose server does not deduplicate; the others choose both on
// the settings page. Window's thread only.
class BackupSetWindowShortcuts : public QObject
{
    Q_OBJECT
public:
    // setWindow: the backup-set window the windows open over; mayLeave
    // closes it (the user may keep unsaved ticks) and answers whether it
    // closed.
    BackupSetWindowShortcuts(BackupPageHost *host, QWidget *setWindow, std::function<bool()> mayLeave, QObject *parent = nullptr);

    // The row of buttons under the set window's tree.
    QHBoxLayout *row() const { return mRow; }
    void setDedupServer(bool dedup);

    void openExcludeSettings();
    void displayExcludewindow();
    void openBandwidthTrottle();
    void scheduleNow();
    void backupSetting();
    // The daemon's answer about the bandwidth limits, for a shown window;
    // false when no window waits for it.
    bool didReceiveBandwidthSettings(const QVariantMap &answer);

    QDialog *excludeWindow() const { return mExcludeWindow; }
    QDialog *bandwidthWindow() const { return mBandwidthWindow; }
    ExcludeViewController *excludeViewController() const { return mExclude; }
    NetworkViewController *networkViewController() const { return mNetwork; }

    QPushButton *mExcludeButton;
    QPushButton *mBandwidthButton;
    QPushButton *mScheduleButton;
    QPushButton *mSettingsButton;

private:
    void buildExcludeWindow();
    void buildBandwidthWindow();

    BackupPageHost *mHost;
    QWidget *mSetWindow;
    std::function<bool()> mMayLeave;
    QHBoxLayout *mRow;
    bool mDedupServer = false;
    QPointer<QDialog> mExcludeWindow;
    QPointer<QDialog> mBandwidthWindow;
    ExcludeViewController *mExclude = nullptr;
    NetworkViewController *mNetwork = nullptr;
    QLabel *mExcludeStatus = nullptr;
    QLabel *mBandwidthStatus = nullptr;
    QPushButton *mBandwidthSave = nullptr;
};
