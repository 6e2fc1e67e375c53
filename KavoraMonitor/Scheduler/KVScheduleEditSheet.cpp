#include "KVScheduleEditSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

KVScheduleEditSheet::KVScheduleEditSheet(QWidget *parent)
    : QDialog(parent), panel(new KVScheduleSettingsPanel), updateButton(new QPushButton(QStringLiteral("Save Changes")))
{
    setObjectName(QStringLiteral("schedulerEditWindow"));
    setWindowTitle(QStringLiteral("Edit Scheduled Job"));
    setWindowModality(Qt::WindowModal);
    updateButton->setObjectName(QStringLiteral("updateButton"));
    updateButton->setDefault(true);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(updateButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(updateButton, &QPushButton::clicked, this, &KVScheduleEditSheet::save);
    connect(panel, &KVScheduleSettingsPanel::changed, this, &KVScheduleEditSheet::updateButtonTitle);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(buttons);
}

void KVScheduleEditSheet::setScheduledJobFields(const KavoraScheduleItem &job, const QVariantMap &cutoff)
{
    panel->setScheduledJobFields(job, cutoff);
    updateButtonTitle();
}

// Without a timing row the save removes the job; the button says so.
void KVScheduleEditSheet::updateButtonTitle()
{
    updateButton->setText(panel->hasTiming() ? QStringLiteral("Save Changes") : QStringLiteral("Remove Job"));
}

void KVScheduleEditSheet::save()
{
    QString problem;
    const std::optional<KVScheduleSettingsPanel::Result> result =
        panel->updateSchedulerEditWindow(QDateTime::currentDateTime(), &problem);
    if (!result) {
        panel->showMessage(problem);
        return;
    }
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
