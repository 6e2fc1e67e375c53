/*
 * Builds every widget of the scheduler form in one constructor and connects none of them, so the
 * page has no behaviour of its own. The controls come first, each given its object name, its
 * translated text and any item data, and are kept in public members for other code to fill and
 * read. They are then placed in nested row layouts inside one column, and that column is centred
 * in the page. The controls start without a parent and gain one when the layout holding them is
 * installed on a widget, so a control left out of the layouts would have no owner.
 */
#include "Kavora/Scheduler/SchedulerView.h"

#include "Kavora/Settings/SettingsView.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {


// Hands the widget back with its own type, so that creating it, naming it and storing it in a
// member fit in one expression.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The English wording doubles as the lookup key, so changing a literal passed here also changes
// which translation is looked up.
QString text(const char *key)
{
    return TRLocalizedString(QLatin1String(key));
}


} // namespace

SchedulerView::SchedulerView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SchedulerView"));
    mScheduleTypeTextField = named(SettingsView::heading(text("Schedule backup"), 15), "mScheduleTypeTextField");
    mNextEventHeading = named(SettingsView::heading(text("Next Scheduled Event"), 10), "mNextEventHeading");
    mNextEventLabel = named(new QLabel(text("No Event")), "mNextEventLabel");

    mBackupTypeLabel = named(new QLabel(text("Backup type:")), "mBackupTypeLabel");
    mBackupTypePopUpButton = named(new QComboBox, "mBackupTypePopUpButton");
    // The number beside each text is the item's data, and that is what identifies the kind. The
    // texts are translated, so code that reads the choice cannot compare them.
    mBackupTypePopUpButton->addItem(text("Online Backup"), 0);
    mBackupTypePopUpButton->addItem(text("Local Backup"), 1);
    mBackupTypePopUpButton->addItem(text("NetworkAndExternal Drive Backup"), 2);
    // The restore schedule runs the files last chosen on the restore page.
    mBackupTypePopUpButton->addItem(text("Restore"), kRestoreTag);

    mStartTimeLabel = named(new QLabel(text("Start time:")), "mStartTimeLabel");
    scheduleTimeField = named(new QTimeEdit, "scheduleTimeField");
    scheduleTimeField->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    scheduleTimeField->setMinimumWidth(110);

    dailyScheduleJobButton = named(new QCheckBox(text("Daily schedule")), "dailyScheduleJobButton");
    auto *days = named(new QWidget, "mDayMatrix");
    auto *daysLayout = new QHBoxLayout(days);
    // The left margin of 20 sets the weekdays in below the daily box they belong to; the "Send it"
    // row further down is indented the same way.
    daysLayout->setContentsMargins(20, 0, 0, 0);
    const char *const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // The loop index is the weekday number, so the order of the names must stay Sunday first.
    // Index 3, for example, takes "Wed", is named mDayMatrix3 and becomes mDayMatrix[3].
    for (int day = 0; day < 7; ++day) {
        auto *cell = new QCheckBox(text(names[day]));
        cell->setObjectName(QStringLiteral("mDayMatrix%1").arg(day));
        mDayMatrix.append(cell);
        daysLayout->addWidget(cell);
    }
    daysLayout->addStretch();
    startImmediateJobButton = named(new QCheckBox(text("Start the backup immediately")), "startImmediateJobButton");
    mRestoreDestinationTitle = named(new QLabel(text("Restore to:")), "mRestoreDestinationTitle");
    mRestoreDestinationField = named(new QLineEdit, "mRestoreDestinationField");
    mRestoreDestinationField->setPlaceholderText(text("Choose a folder"));
    mChooseRestoreDestinationButton = named(new QPushButton(text("Choose...")), "mChooseRestoreDestinationButton");

    enableCutoffForScheduleJobPreferenceButton =
        named(new QCheckBox(text("Stop a scheduled backup still running at")), "enableCutoffForScheduleJobPreferenceButton");
    cutoffTime = named(new QTimeEdit, "cutoffTime");
    cutoffTime->setDisplayFormat(QStringLiteral("HH:mm"));
    cutoffTime->setMinimumWidth(80);

    desktopNotificationButton = named(new QCheckBox(text("Show desktop notification")), "desktopNotificationButton");
    startMissedJobButton =
        named(new QCheckBox(text("Start the missed scheduled backup when computer is turned on")), "startMissedJobButton");
    emailNotificationButton = named(new QCheckBox(text("Send e-mail notification to:")), "emailNotificationButton");
    emailIdsField = named(new QLineEdit, "emailIdsField");
    emailIdsField->setPlaceholderText(text("name@example.com, other@example.com"));

    notifyMe = named(new QComboBox, "notifyMe");
    // As in the type menu, the choice is carried by the item data and not by the translated text.
    notifyMe->addItem(text("after every backup"), 0);
    notifyMe->addItem(text("only when a backup fails"), 1);

    SaveChangesButton = named(new QPushButton(text("Save")), "SaveChangesButton");
    SaveChangesButton->setDefault(true);
    mRemoveScheduleButton = named(new QPushButton(text("Remove schedule")), "mRemoveScheduleButton");
    mStopScheduleButton = named(new QPushButton(text("Stop the scheduled job")), "mStopScheduleButton");
    // Hidden explicitly, so showing the page does not bring the button up with the rest; it needs
    // a show of its own.
    mStopScheduleButton->hide();
    mMessageLabel = named(new QLabel, "mMessageLabel");
    mMessageLabel->setWordWrap(true);

    // Starts with no rows. The four columns have to exist before the resize modes below are set,
    // because column 1 is addressed by its number.
    mSchedulesTable = named(new QTableWidget(0, 4), "mSchedulesTable");
    mSchedulesTable->setHorizontalHeaderLabels({text("Schedule"), text("Runs"), text("Next run"), text("Status")});
    // The days take what room is left; the other columns are short.
    mSchedulesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must come after the call for the whole header, which sets the mode of all the columns and
    // would undo this exception.
    mSchedulesTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    mSchedulesTable->setTextElideMode(Qt::ElideRight);
    // With wrapping off a long list of days stays on one line and is cut with an ellipsis, so the
    // rows keep an even height.
    mSchedulesTable->setWordWrap(false);
    mSchedulesTable->verticalHeader()->hide();
    mSchedulesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mSchedulesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mSchedulesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mSchedulesTable->setMaximumHeight(130);

    // The table and this label are both placed in the column and neither is hidden here, so
    // whoever fills the table also has to choose which of the two shows.
    mNoScheduleLabel = named(new QLabel(text("No backup is scheduled yet. Tick \"Daily schedule\", choose the days and "
                                             "the start time, then press Save.")),
                             "mNoScheduleLabel");
    mNoScheduleLabel->setWordWrap(true);

    auto *form = new QFormLayout;
    // Fields keep their preferred size instead of growing with the form, which is why the restore
    // folder's field is given a minimum width of 300 below.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(mBackupTypeLabel, mBackupTypePopUpButton);
    form->addRow(mStartTimeLabel, scheduleTimeField);
    auto *destination = new QHBoxLayout;
    destination->addWidget(mRestoreDestinationField, 1);
    destination->addWidget(mChooseRestoreDestinationButton);
    mRestoreDestinationField->setMinimumWidth(300);
    form->addRow(mRestoreDestinationTitle, destination);

    auto *email = new QHBoxLayout;
    email->addWidget(emailNotificationButton);
    email->addWidget(emailIdsField, 1);
    auto *when = new QHBoxLayout;
    when->setContentsMargins(20, 0, 0, 0);
    when->addWidget(new QLabel(text("Send it")));
    when->addWidget(notifyMe);
    when->addStretch();

    auto *buttons = new QHBoxLayout;
    // The message takes the spare width of the row, which holds the two buttons at the right edge
    // whether or not there is a text.
    buttons->addWidget(mMessageLabel, 1);
    buttons->addWidget(mRemoveScheduleButton);
    buttons->addWidget(SaveChangesButton);

    auto *next = new QHBoxLayout;
    next->addWidget(mNextEventHeading);
    next->addWidget(mNextEventLabel, 1);
    next->addWidget(mStopScheduleButton);

    auto *column = new QVBoxLayout;
    column->addWidget(mScheduleTypeTextField);
    column->addLayout(next);
    column->addSpacing(8);
    column->addLayout(form);
    column->addWidget(dailyScheduleJobButton);
    column->addWidget(days);
    column->addWidget(startImmediateJobButton);
    auto *cutoff = new QHBoxLayout;
    cutoff->addWidget(enableCutoffForScheduleJobPreferenceButton);
    cutoff->addWidget(cutoffTime);
    cutoff->addStretch();
    column->addLayout(cutoff);
    column->addSpacing(8);
    column->addWidget(SettingsView::heading(text("Notifications"), 10));
    column->addWidget(desktopNotificationButton);
    column->addWidget(startMissedJobButton);
    column->addLayout(email);
    column->addLayout(when);
    column->addSpacing(8);
    column->addLayout(buttons);
    column->addSpacing(12);
    column->addWidget(SettingsView::heading(text("Schedules on this computer"), 10));
    column->addWidget(mSchedulesTable);
    column->addWidget(mNoScheduleLabel);
    column->addStretch();

    auto *centred = new QWidget;
    centred->setObjectName(QStringLiteral("formColumn"));
    centred->setMaximumWidth(SettingsView::kFormColumnWidth);
    // Installing the column gives the widgets in it, those of the nested rows included, their
    // parent.
    centred->setLayout(column);
    auto *outer = new QHBoxLayout(this);
    outer->addStretch();
    // The factor of 10 against side stretches of 0 lets the column take the width first. Once it
    // reaches its maximum, the rest is shared by the two sides and the form stays in the middle.
    outer->addWidget(centred, 10);
    outer->addStretch();
}
