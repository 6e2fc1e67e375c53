/*
 * Builds a row of seven checkable buttons and turns their states into day numbers and back. A
 * button's place in mSectionsArray is its day number, so the names, the buttons and the stored
 * numbers keep one order, Sunday first. The setters change the buttons silently; a click is what
 * emits stateDidChange. A caller that wants exactly a given set of days calls setDayState(1)
 * before setSelectedDays.
 */
#include "KavoraMonitor/Scheduler/KVDayControl.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QHBoxLayout>
#include <QToolButton>

KVDayControl::KVDayControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mDayMatrix"));
    // The cells show each language's own short names; the tool tips the whole ones.
    const QStringList names = {TRLocalizedString(QStringLiteral("Sunday")),   TRLocalizedString(QStringLiteral("Monday")),
                               TRLocalizedString(QStringLiteral("Tuesday")),  TRLocalizedString(QStringLiteral("Wednesday")),
                               TRLocalizedString(QStringLiteral("Thursday")), TRLocalizedString(QStringLiteral("Friday")),
                               TRLocalizedString(QStringLiteral("Saturday"))};
    // Keeps the order of names, as the loop below reads both lists by day number.
    const QStringList shortNames = {TRLocalizedString(QStringLiteral("Sun")), TRLocalizedString(QStringLiteral("Mon")),
                                    TRLocalizedString(QStringLiteral("Tue")), TRLocalizedString(QStringLiteral("Wed")),
                                    TRLocalizedString(QStringLiteral("Thu")), TRLocalizedString(QStringLiteral("Fri")),
                                    TRLocalizedString(QStringLiteral("Sat"))};
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // A chosen day has to stand out from the others at a glance.
    setStyleSheet(QStringLiteral("QToolButton { padding: 3px 6px; border: 1px solid #9aa9b6; border-radius: 3px; background: white; }"
                                 "QToolButton:checked { background: #0068b2; color: white; border-color: #00497a; }"
                                 "QToolButton:disabled { color: #9a9a9a; border-color: #c8c8c8; }"
                                 "QToolButton:checked:disabled { background: #a9c3d8; color: white; }"));
    for (int day = 0; day < kWeekDays; ++day) {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("day%1").arg(day));
        button->setText(shortNames.at(day));
        button->setToolTip(names.at(day));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // clicked and not toggled: setChecked emits toggled too, so the setters would otherwise
        // report changes no person made.
        connect(button, &QToolButton::clicked, this, &KVDayControl::stateDidChange);
        layout->addWidget(button);
        mSectionsArray.append(button);
    }
}

QList<int> KVDayControl::selectedDays() const
{
    QList<int> days;
    for (int day = 0; day < kWeekDays; ++day)
        if (mSectionsArray.at(day)->isChecked())
            days.append(day);
    return days;
}

void KVDayControl::setSelectedDays(const QList<int> &days)
{
    // Only switches on, so days chosen before stay chosen: with Monday on, {3, 5} leaves 1, 3 and
    // 5 chosen. The range test keeps at() within the list.
    for (int day : days)
        if (day >= 0 && day < kWeekDays)
            mSectionsArray.at(day)->setChecked(true);
}

int KVDayControl::dayState() const
{
    const qsizetype chosen = selectedDays().size();
    // 0 and 1 are the values setDayState takes; three chosen days give -1, which setDayState
    // ignores, so a mixed choice cannot be restored through it.
    return chosen == kWeekDays ? 0 : chosen == 0 ? 1 : -1;
}

void KVDayControl::setDayState(int state)
{
    if (state != 0 && state != 1)
        return;
    for (QToolButton *button : std::as_const(mSectionsArray))
        button->setChecked(state == 0);
}
