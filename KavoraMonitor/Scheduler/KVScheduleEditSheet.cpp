/*
 * Puts a KVScheduleSettingsPanel into a dialog with a save button and, for a new job, a choice of
 * backup type. A save goes out as saveRequested, and the sheet waits for the caller to answer with
 * saveFinished. The panel holds the job and its edits; the sheet keeps the cut-offs by type, so
 * that a change of type can refill the panel. The button's title is refreshed on the panel's
 * changed signal and, since filling emits none, after each refill.
 */
#include "KavoraMonitor/Scheduler/KVScheduleEditSheet.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KVScheduleEditSheet::KVScheduleEditSheet(QWidget *parent)
    : QDialog(parent), panel(new KVScheduleSettingsPanel),
      updateButton(new QPushButton(TRLocalizedString(QStringLiteral("Save Changes")))), backupTypePopup(new QComboBox)
{
    setObjectName(QStringLiteral("schedulerEditWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("Edit Scheduled Job")));
    setWindowModality(Qt::WindowModal);
    updateButton->setObjectName(QStringLiteral("updateButton"));
    updateButton->setDefault(true);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(updateButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The box's accepted signal is left unconnected, so a click on save does not close the sheet;
    // saveFinished does that once the job is stored.
    connect(updateButton, &QPushButton::clicked, this, &KVScheduleEditSheet::save);
    connect(panel, &KVScheduleSettingsPanel::changed, this, &KVScheduleEditSheet::updateButtonTitle);
    backupTypePopup->setObjectName(QStringLiteral("backupTypePopup"));
    connect(backupTypePopup, &QComboBox::activated, this, &KVScheduleEditSheet::backupTypeChosen);
    // Only a new job has a kind to choose.
    mKindRow = new QWidget;
    mKindRow->hide();
    auto *kind = new QHBoxLayout(mKindRow);
    kind->setContentsMargins(0, 0, 0, 0);
    kind->addWidget(new QLabel(TRLocalizedString(QStringLiteral("Schedule a new"))));
    kind->addWidget(backupTypePopup);
    kind->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mKindRow);
    layout->addWidget(panel);
    layout->addWidget(buttons);
}

void KVScheduleEditSheet::setNewScheduleFields(const KavoraScheduleItem &job, const QList<int> &backupTypes,
                                               const QVariantMap &cutoffs)
{
    setWindowTitle(TRLocalizedString(QStringLiteral("New Scheduled Job")));
    mCutoffs = cutoffs;
    const QStringList names = {TRLocalizedString(QStringLiteral("Online backup")), TRLocalizedString(QStringLiteral("Local backup")),
                               TRLocalizedString(QStringLiteral("Network drive backup"))};
    backupTypePopup->clear();
    // The type number is the index into names and also the item's data, which backupTypeChosen
    // reads back; a number beyond the list gives an empty name.
    for (int type : backupTypes)
        backupTypePopup->addItem(names.value(type), type);
    mKindRow->setVisible(backupTypes.size() > 1);
    KavoraScheduleItem first = job;
    // The first type offered matches the popup's first item; a type without an entry in cutoffs
    // gets an empty map.
    first.setBackupType(backupTypes.value(0));
    setScheduledJobFields(first, cutoffs.value(QString::number(first.backupType())).toMap());
}

// Another kind keeps what was chosen for the timing and shows that kind's
// cut-off.
void KVScheduleEditSheet::backupTypeChosen()
{
    KavoraScheduleItem job = panel->job();
    job.setBackupType(backupTypePopup->currentData().toInt());
    QString ignored;
    // The panel's current edits are taken over if they form a job to store; with no row on, or an
    // address refused, the job last filled in is used. The message is dropped, as nothing is being
    // saved yet.
    if (const auto edited = panel->updateSchedulerEditWindow(QDateTime::currentDateTime(), &ignored); edited && !edited->remove)
        job = edited->job;
    // Set again because edited->job is a copy of the panel's job and carries the old type.
    job.setBackupType(backupTypePopup->currentData().toInt());
    setScheduledJobFields(job, mCutoffs.value(QString::number(job.backupType())).toMap());
}

void KVScheduleEditSheet::setScheduledJobFields(const KavoraScheduleItem &job, const QVariantMap &cutoff)
{
    panel->setScheduledJobFields(job, cutoff);
    updateButtonTitle();
}

// Without a timing row the save removes the job; the button says so.
void KVScheduleEditSheet::updateButtonTitle()
{
    updateButton->setText(panel->hasTiming() ? TRLocalizedString(QStringLiteral("Save Changes"))
                                             : TRLocalizedString(QStringLiteral("Remove Job")));
}

void KVScheduleEditSheet::save()
{
    const std::optional<KVScheduleSettingsPanel::Result> result = panel->resultToStore();
    if (!result)
        return;
    // Off until saveFinished, so that one save is under way at a time.
    updateButton->setEnabled(false);
    emit saveRequested(*result);
}

void KVScheduleEditSheet::saveFinished(bool stored, const QString &reason)
{
    updateButton->setEnabled(true);
    if (stored)
        accept();
    else
        panel->showMessage(reason);
}
