#include "Kavora/Restore/SnapshotCalendar.h"

#include "Kavora/Restore/NamedWidget.h"
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SnapshotCalendar::SnapshotCalendar(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("calendarWindow"));
    setWindowTitle(tr("Browse a Snapshot"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Show the files as they were backed up on or before:")));
    mDayCalender = named<QCalendarWidget>("dayCalender");
    mDayCalender->setGridVisible(true);
    layout->addWidget(mDayCalender);
    mDateCalendar = named<QDateTimeEdit>("dateCalendar");
    mDateCalendar->setDisplayFormat(KVDisplayFormat::dateTimePattern());
    layout->addWidget(mDateCalendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("calendarOkButton"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // One picker follows the other; the guard stops the echo.
    connect(mDayCalender, &QCalendarWidget::clicked, this, [this](QDate day) {
        if (isUpdateCalender)
            return;
        isUpdateCalender = true;
        mDateCalendar->setDate(day);
        isUpdateCalender = false;
    });
    connect(mDateCalendar, &QDateTimeEdit::dateChanged, this, [this](QDate day) {
        if (isUpdateCalender)
            return;
        isUpdateCalender = true;
        mDayCalender->setSelectedDate(day);
        isUpdateCalender = false;
    });
    resetToNow();
}

void SnapshotCalendar::resetToNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    mDateCalendar->setMaximumDateTime(now);
    mDayCalender->setMaximumDate(now.date());
    setChosenMoment(now);
}

QDateTime SnapshotCalendar::chosenMoment() const
{
    const QDateTime moment = mDateCalendar->dateTime();
    return QDateTime(moment.date(), QTime(moment.time().hour(), moment.time().minute(), moment.time().second()));
}

void SnapshotCalendar::setChosenMoment(const QDateTime &moment)
{
    mDateCalendar->setDateTime(moment);
}
