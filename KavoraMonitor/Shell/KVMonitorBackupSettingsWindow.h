#pragma once
#include <QDialog>

#include <functional>

class ExcludeViewController;
class KVMonitorAdvancedPane;
class QLabel;
class QPushButton;
class QTabWidget;

// The monitor's backup settings: what the account's online backups leave
// out (the application's own exclusion pane, on the same settings the
// daemon reads) and the automatic archive cleanup. Save stores both and
// tells the daemon of an exclusion change, so that continuous backup
// watches with the new rules at once.
class KVMonitorBackupSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    // exclusionsChanged: tells the daemon the account's exclusions changed.
    KVMonitorBackupSettingsWindow(const QString &home, std::function<void()> exclusionsChanged, QWidget *parent = nullptr);

    // Shows the account's stored settings.
    void showWindow(const QString &account, bool isStova);
    // Stores what changed; the status line says how it went.
    void save();

    ExcludeViewController *excludeViewController() const { return mExclude; }
    KVMonitorAdvancedPane *advancedPane() const { return mAdvanced; }
    QTabWidget *panes() const { return mPanes; }

private:
    std::function<void()> mExclusionsChanged;
    ExcludeViewController *mExclude;
    KVMonitorAdvancedPane *mAdvanced;
    QTabWidget *mPanes;
    QPushButton *mSaveButton;
    QLabel *mStatus;
};
