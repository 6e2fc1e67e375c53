#pragma once
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include <QVariantMap>
#include <QWidget>

#include <optional>

class KVDayControl;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

// The settings of one job as the schedule manager edits them, in its edit
// sheet and in the panel under its list: how it repeats (every day or
// chosen week days, hourly, once right away, monthly on a day), its start
// time, the cut-off of a backup and its notices. It only works the edited
// job out; storing it is the daemon's.
class KVScheduleSettingsPanel : public QWidget
{
    Q_OBJECT
public:
    // Rows of the timing choice, by tag.
    static constexpr int kDailyRow = 0;
    static constexpr int kHourlyRow = 1;
    static constexpr int kOnceRow = 2;
    static constexpr int kMonthlyRow = 4;

    // What a save asks for: the job as edited, with the backup's cut-off
    // ({"Enabled", "Time": seconds since the epoch}), or its removal when no
    // timing row is on.
    struct Result
    {
        bool remove = false;
        // The job runs and its owner agreed to stop it before the change.
        bool stopRunning = false;
        KavoraScheduleItem job;
        QVariantMap cutoff;
    };

    explicit KVScheduleSettingsPanel(QWidget *parent = nullptr);

    // Fills the panel from a job and the account's cut-off of its backup
    // type as the daemon keeps it ({"Enabled", "Time"}, or empty); no change
    // is pending afterwards.
    void setScheduledJobFields(const KavoraScheduleItem &job, const QVariantMap &cutoff);
    const KavoraScheduleItem &job() const { return mJob; }
    // The edited job at the time now; nothing, with *problem set, when the
    // fields cannot be stored.
    std::optional<Result> updateSchedulerEditWindow(const QDateTime &now, QString *problem) const;
    // The edited job as of now, or nothing after showing why it cannot be
    // stored.
    std::optional<Result> resultToStore();
    // A person changed something since the panel was filled.
    bool isScheduleChanged() const { return mIsScheduleChanged; }
    // Some timing row is on; without one a save removes the job.
    bool hasTiming() const;
    // A problem under the fields; empty hides it.
    void showMessage(const QString &text);

    QButtonGroup *timeSettingsMatrix;
    KVDayControl *dayControlClassInstance;
    QComboBox *dayPopupButton;
    QTimeEdit *scheduleTimeField;
    QCheckBox *enableCutoffForScheduleJobPreferenceButton;
    QTimeEdit *cutoffTime;
    QCheckBox *desktopNotificationButton;
    QCheckBox *shouldStartMissedScheduleBackupButton;
    QCheckBox *enableEmailIDNotificationForScheduleJobPreferenceButton;
    QLineEdit *emailIDField;
    QLabel *mMessageLabel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A person changed a field.
    void changed();

private:
    void updateScheduleTimeSettings(QAbstractButton *row, bool checked);
    void stateDidChange();
    void dayPopupSelected();
    void setRow(int tag);
    QAbstractButton *row(int tag) const;
    int checkedRow() const;
    void enableControls();

    KavoraScheduleItem mJob;
    bool mIsScheduleChanged = false;
    bool mFilling = false;
};
