#pragma once
#include "KavoraMonitor/Scheduler/KVScheduleSettingsPanel.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QPointer>
#include <QWidget>

namespace kavora::monitor { class KavoraSchedulerController; }
class QAction;
class QLabel;
class QMessageBox;
class QPushButton;
class QTableWidget;
class QTimer;

// The schedule manager's window: the jobs of every user of the machine as
// the schedule archive holds them, read again every kRefreshMs while the
// window is shown (the daemon's scheduler changes their statuses), and a
// toolbar to edit the selected job, start it at once, read the list again,
// stop the running job or delete the selected one. Under the list, a panel
// shows the selected job's settings and changes them in place when the job
// is the desktop user's own and waits. It reads the archive only; what it
// asks for goes out through its signals to the daemon, which alone writes
// the archive.
class KVSchedulerWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 5000;

    explicit KVSchedulerWindow(const kavora::monitor::KavoraSchedulerController &scheduler, QWidget *parent = nullptr);

    // Reads the list again, keeping the selected job selected.
    void ReloadSchedules();
    // Reloads, shows and raises the window and starts the refresh.
    void showSchedulerMainWindow();
    QList<KavoraScheduleItem> configuredSchedules() const { return mJobs; }
    // The selected job, when one is.
    std::optional<KavoraScheduleItem> selectedSchedule() const;
    // Whose jobs the panel may change ("<account>: <profile>"), and the
    // account's cut-off of each backup type as the daemon keeps it.
    void setOwner(const QString &username) { mOwner = username; }
    void setCutoffs(const QVariantMap &cutoffs) { mCutoffs = cutoffs; }
    // The file in which the monitor keeps the Devar Ereze state; its text
    // shows above the list at every reading, nothing while it is missing.
    void setSyncStatusFile(const QString &path) { mSyncStatusFile = path; }
    // The panel shows the selected job unless it holds a pending change.
    void updateUIForSelectedItem();
    // The store of the panel's change ended.
    void settingsSaveFinished(bool stored, const QString &reason);

    QTableWidget *schedulerSummaryTV;
    QAction *mNewItem;
    QAction *mEditItem;
    QAction *mImmediateItem;
    QAction *mRefreshItem;
    QAction *mStopTransferItem;
    QAction *mDeleteItem;
    QLabel *mEmptyLabel;
    KVScheduleSettingsPanel *mSettingsPanel;
    QPushButton *SaveSettingsButton;
    QLabel *noteText;
    QLabel *syncStatusText;

signals:
    void immediateRequested(const KavoraScheduleItem &job);
    void stopRequested();
    void newRequested();
    void editRequested(const KavoraScheduleItem &job);
    void deleteRequested(const KavoraScheduleItem &job);
    void settingsSaveRequested(const KVScheduleSettingsPanel::Result &result);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void validateToolbar();
    void showSyncStatus();
    void tableViewSelectionChanged();
    void saveChanges();
    // A cut-off switched on or moved ends scheduled backups early: it is
    // confirmed before the save ("Cancel" saves without it).
    bool isCutoffNewlySet(const KVScheduleSettingsPanel::Result &result) const;
    // A change of a running job stops it first, once its owner agreed;
    // declining puts the stored job back on the panel.
    void confirmStoppingRunningJob(const KVScheduleSettingsPanel::Result &result);
    void saveConfirmed(const KVScheduleSettingsPanel::Result &result);
    void confirmCutoff(const KVScheduleSettingsPanel::Result &result);
    void requestSave(const KVScheduleSettingsPanel::Result &result);
    void setUIForSelectedItem(const std::optional<KavoraScheduleItem> &job);

    const kavora::monitor::KavoraSchedulerController &mScheduler;
    QList<KavoraScheduleItem> mJobs;
    QTimer *mRefreshTimer;
    QString mOwner;
    QVariantMap mCutoffs;
    QString mSyncStatusFile;
    bool mReloading = false;
    QPointer<QMessageBox> mSaveQuestion;
    bool mPlaced = false;
};
