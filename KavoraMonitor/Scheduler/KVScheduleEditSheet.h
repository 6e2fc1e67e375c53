#pragma once
#include "KavoraMonitor/Scheduler/KVScheduleSettingsPanel.h"

#include <QDialog>

class QComboBox;
class QPushButton;

// The schedule manager's edit sheet: one job's settings over the list
// window. The caller stores the edited job through the daemon and reports
// back with saveFinished, so that a refused change keeps the sheet open with
// the daemon's reason.
class KVScheduleEditSheet : public QDialog
{
    Q_OBJECT
public:
    explicit KVScheduleEditSheet(QWidget *parent = nullptr);

    void setScheduledJobFields(const KavoraScheduleItem &job, const QVariantMap &cutoff);
    // A new job of one of the backup types given (the account has none of
    // these yet), with the account's cut-off of each type by type.
    void setNewScheduleFields(const KavoraScheduleItem &job, const QList<int> &backupTypes, const QVariantMap &cutoffs);
    // The caller's store ended: the sheet closes, or stays with the reason.
    void saveFinished(bool stored, const QString &reason);

    KVScheduleSettingsPanel *panel;
    QPushButton *updateButton;
    QComboBox *backupTypePopup;

signals:
    void saveRequested(const KVScheduleSettingsPanel::Result &result);

private:
    void save();
    void updateButtonTitle();
    void backupTypeChosen();

    QWidget *mKindRow;
    QVariantMap mCutoffs;
};
