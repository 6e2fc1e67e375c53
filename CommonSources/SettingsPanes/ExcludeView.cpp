/*
 * Builds and arranges the widgets of the exclusion section and connects only the switching between
 * its two pages. The radio buttons' ids, the pages of the list stack and the pages of the button
 * stack share the numbers 0 for paths and 1 for name fragments. A click on a radio button turns
 * the list page, and that change turns the row of buttons below it. Rows, check states, the
 * empty-list hint and the lock are left to ExcludeViewController.
 */
#include "CommonSources/SettingsPanes/ExcludeView.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return TRLocalizedString(QLatin1String(key));
}

// Makes an empty two-column table without a parent; the stack it is added to takes ownership.
// Cells cannot be edited as text, but that does not affect check boxes, which depend on each
// item's flags.
QTableWidget *list(const char *name)
{
    auto *table = new QTableWidget(0, 2);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels({text("Exclude"), text("Path")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Shortens a long path in the middle, so that both its start and the file name stay visible.
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->setMinimumHeight(170);
    return table;
}

QPushButton *button(const char *title, const char *name)
{
    auto *result = new QPushButton(text(title));
    result->setObjectName(QLatin1String(name));
    return result;
}

// The widgets side by side, the first one taking the room left.
QWidget *row(std::initializer_list<QWidget *> widgets)
{
    auto *result = new QWidget;
    auto *layout = new QHBoxLayout(result);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only the first widget gets a stretch of 1; the others get 0 and keep their preferred width.
    int stretch = 1;
    for (QWidget *widget : widgets) {
        layout->addWidget(widget, stretch);
        stretch = 0;
    }
    return result;
}

} // namespace

ExcludeView::ExcludeView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ExcludeView"));
    mFullPathRadio = new QRadioButton(text("Files and folders"));
    mFullPathRadio->setObjectName(QStringLiteral("mFullPathRadio"));
    // Matches page 0, which both stacks show at first.
    mFullPathRadio->setChecked(true);
    mPartialRadio = new QRadioButton(text("Names containing"));
    mPartialRadio->setObjectName(QStringLiteral("mPartialRadio"));
    auto *radios = new QButtonGroup(this);
    // The ids double as page numbers, so they must follow the order in which the pages are added
    // to mLists.
    radios->addButton(mFullPathRadio, 0);
    radios->addButton(mPartialRadio, 1);

    mExcludeFilesTableView = list("mExcludeFilesTableView");
    mPartialExcludeListTableView = list("mPartialExcludeListTableView");
    mLists = new QStackedWidget;
    mLists->addWidget(mExcludeFilesTableView);
    mLists->addWidget(mPartialExcludeListTableView);
    // Reacts to clicks only: checking a radio button from code does not turn the page.
    connect(radios, &QButtonGroup::idClicked, mLists, &QStackedWidget::setCurrentIndex);

    addToExclusionListButton = button("Add...", "addToExclusionListButton");
    removeFromExclusionListButton = button("Remove", "removeFromExclusionListButton");
    mPartialNameField = new QLineEdit;
    mPartialNameField->setObjectName(QStringLiteral("mPartialNameField"));
    mPartialNameField->setPlaceholderText(text("Part of a name, for example .cache"));
    addToPartialExclusionListButton = button("Add", "addToPartialExclusionListButton");
    removeFromPartialExclusionListButton = button("Remove", "removeFromPartialExclusionListButton");
    excludeCheckbox = new QCheckBox(text("Exclude hidden files and folders"));
    excludeCheckbox->setObjectName(QStringLiteral("excludeCheckbox"));
    excludeLockIcon = new QLabel(text("Locked by your administrator"));
    excludeLockIcon->setObjectName(QStringLiteral("excludeLockIcon"));
    excludeLockIcon->setStyleSheet(QStringLiteral("color: #8a6d00;"));
    // Hidden until the controller finds the setting locked.
    excludeLockIcon->hide();

    mNoPathHint = new QLabel(text("Nothing is excluded by path. Press Add... to choose files or folders."));
    mNoPathHint->setObjectName(QStringLiteral("mNoPathHint"));
    mNoPathHint->setWordWrap(true);

    auto *choice = new QHBoxLayout;
    choice->addWidget(mFullPathRadio);
    choice->addWidget(mPartialRadio);
    choice->addStretch();
    choice->addWidget(excludeLockIcon);

    auto *buttons = new QStackedWidget;
    buttons->addWidget(row({mNoPathHint, addToExclusionListButton, removeFromExclusionListButton}));
    buttons->addWidget(row({mPartialNameField, addToPartialExclusionListButton, removeFromPartialExclusionListButton}));
    // Keeps the button row at its natural height, leaving spare height to the lists.
    buttons->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Follows the list stack and not the radio buttons, so the buttons match the visible list even
    // when code turns the page.
    connect(mLists, &QStackedWidget::currentChanged, buttons, &QStackedWidget::setCurrentIndex);

    // Installing the layout on this widget makes it the parent of the widgets added so far and
    // below.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(choice);
    column->addWidget(mLists);
    column->addWidget(buttons);
    column->addWidget(excludeCheckbox);
}
