#pragma once
#include "KavoraScheduleItem.h"

#include <QDialog>
#include <QVariantMap>

#include <optional>

class KVDayControl;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// The schedule manager's edit sheet for one job: how it repeats (every day
// or chosen week days, hourly, once right away, monthly on a day), its
// start time, the cut-off of a backup and its notices. It only works the
// edited job out; the caller stores it through the daemon and reports back
// with saveFinished, so that a refused change keeps the sheet open with
// the daemon's reason.
class KVScheduleEditSheet : public QDialog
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
        KavoraScheduleItem job;
        QVariantMap cutoff;
    };

    explicit KVScheduleEditSheet(QWidget *parent = nullptr);

    // Fills the sheet from a job and the account's cut-off of its backup
    // type as the daemon keeps it ({"Enabled", "Time"}, or empty).
    void setScheduledJobFields(const KavoraScheduleItem &job, const QVariantMap &cutoff);
    // The edited job at the time now; nothing, with *problem set, when the
    // fields cannot be stored.
    std::optional<Result> updateSchedulerEditWindow(const QDateTime &now, QString *problem) const;
    // The caller's store ended: the sheet closes, or stays with the reason.
    void saveFinished(bool stored, const QString &reason);
    // Exactly one "@", and a domain whose first label is not empty and that
    // has a ".".
    static bool isEmailID(const QString &address);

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
    QPushButton *updateButton;

signals:
    void saveRequested(const KVScheduleEditSheet::Result &result);

private:
    void updateScheduleTimeSettings(QAbstractButton *row, bool checked);
    void stateDidChange();
    void dayPopupSelected();
    void setRow(int tag);
    QAbstractButton *row(int tag) const;
    int checkedRow() const;
    void enableControls();
    void save();

    KavoraScheduleItem mJob;
};
