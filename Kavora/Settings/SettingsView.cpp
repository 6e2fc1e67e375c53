/*
 * Lays out the frame of a tabbed form: a row of checkable buttons over a stack of pages, then a
 * message and one save button, all in a scrolling column. addSection uses the page's index in the
 * stack as the button's id in the group, so a click, showSection and tabbedButton speak of the
 * same number. A click shows the page first and then emits sectionChosen, so a listener finds the
 * new page in place. Values are neither loaded nor stored here.
 */
#include "Kavora/Settings/SettingsView.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Controls/KVCurrentPageStack.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {


// The chosen button in the primary colour (darker while pressed), the
// others white with a grey title; one thin border joins them into a row.
const char kTabButtonStyle[] = "QPushButton { background: white; color: rgb(106, 134, 143); border: 1px solid rgb(164, 173, 179);"
                               " padding: 6px 4px; font-size: 13px; }"
                               "QPushButton:checked { background: rgb(0, 104, 178); color: white; }"
                               "QPushButton:checked:pressed, QPushButton:pressed { background: rgb(0, 73, 122); color: white; }";

} // namespace

// The label has no parent, so the caller must put it in a layout or delete it.
QLabel *SettingsView::heading(const QString &text, int pointSize)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(true);
    label->setFont(font);
    return label;
}

SettingsView::SettingsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsView"));
    SaveChangesButton = new QPushButton(TRLocalizedString(QStringLiteral("Save")));
    SaveChangesButton->setObjectName(QStringLiteral("SaveChangesButton"));
    SaveChangesButton->setDefault(true);
    mMessageLabel = new QLabel;
    mMessageLabel->setObjectName(QStringLiteral("mMessageLabel"));
    mMessageLabel->setWordWrap(true);
    mTabButtons = new QButtonGroup(this);
    mTabButtons->setExclusive(true);
    // idClicked comes from the user's clicks, not from setChecked, so a showSection called from
    // code changes the page without emitting sectionChosen.
    connect(mTabButtons, &QButtonGroup::idClicked, this, [this](int index) {
        showSection(index);
        emit sectionChosen(index);
    });
    settingContainerBox = new KVCurrentPageStack;
    settingContainerBox->setObjectName(QStringLiteral("settingContainerBox"));

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("formColumn"));
    column->setMaximumWidth(kFormColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->addWidget(heading(TRLocalizedString(QStringLiteral("Settings")), 15));
    mTabRow = new QHBoxLayout;
    mTabRow->setSpacing(0);
    layout->addLayout(mTabRow);
    layout->addSpacing(8);
    layout->addWidget(settingContainerBox);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mMessageLabel, 1);
    buttons->addWidget(SaveChangesButton);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch();

    auto *centred = new QWidget;
    auto *row = new QHBoxLayout(centred);
    row->addStretch();
    // The column's factor of 10 beats the two stretches of 0, so it takes the width up to
    // kFormColumnWidth; what is left over goes to the sides and centres it.
    row->addWidget(column, 10);
    row->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(centred);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

QPushButton *SettingsView::addSection(const QString &title, QWidget *section, const char *buttonName)
{
    auto *button = new QPushButton(title);
    button->setObjectName(QLatin1String(buttonName));
    button->setCheckable(true);
    button->setStyleSheet(QLatin1String(kTabButtonStyle));
    button->setCursor(Qt::PointingHandCursor);
    // Each button takes an equal share of the row.
    mTabRow->addWidget(button, 1);
    // The button's id must be this index: showSection looks the button up by it and passes the
    // same number to the stack.
    const int index = settingContainerBox->addWidget(section);
    mTabButtons->addButton(button, index);
    if (index == 0)
        showSection(0);
    return button;
}

void SettingsView::showSection(int index)
{
    // button() gives null for an unknown id, such as -1, and then neither the row nor the stack
    // moves.
    QAbstractButton *button = mTabButtons->button(index);
    if (!button)
        return;
    button->setChecked(true);
    settingContainerBox->setCurrentIndex(index);
}

int SettingsView::tabbedButton() const
{
    return settingContainerBox->currentIndex();
}
