#include "Kavora/Backup/FullDiskAccessWindow.h"

#include "Platform/FileReadability.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

FullDiskAccessWindow::FullDiskAccessWindow(QWidget *parent)
    : QDialog(parent), mDescription(new QLabel(this)), mTable(new QTableWidget(0, 2, this)),
      mRemoveButton(new QPushButton(QStringLiteral("Remove from Backup Set"), this)),
      mCheckAgainButton(new QPushButton(QStringLiteral("Check Again"), this)),
      mSkipButton(new QPushButton(QStringLiteral("Skip"), this))
{
    setObjectName(QStringLiteral("fullDiskAccessWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    auto *title = new QLabel(QStringLiteral("Some of your backup set cannot be read"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title->setFont(bold);
    mDescription->setWordWrap(true);
    mDescription->setText(QStringLiteral("%1 backs up your files with your own permissions. The items below are closed to you, so "
                                         "backups leave them out:")
                              .arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
    mTable->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Why")});
    mTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    mTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    mTable->verticalHeader()->hide();
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setWordWrap(true);
    auto *whatToDo = new QLabel(QStringLiteral("What to do: ask the owner of an item, or an administrator of this computer, to "
                                               "give you read access (for a folder of your own: chmod u+rx). Or remove the "
                                               "items from the backup set; with none selected, all of them are removed."),
                                this);
    whatToDo->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mRemoveButton);
    buttons->addStretch(1);
    buttons->addWidget(mCheckAgainButton);
    buttons->addWidget(mSkipButton);
    mCheckAgainButton->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(mDescription);
    layout->addWidget(mTable, 1);
    layout->addWidget(whatToDo);
    layout->addLayout(buttons);
    resize(720, 380);

    connect(mRemoveButton, &QPushButton::clicked, this, [this] { emit removeRequested(chosenItems()); });
    connect(mCheckAgainButton, &QPushButton::clicked, this, &FullDiskAccessWindow::checkAgainRequested);
    connect(mSkipButton, &QPushButton::clicked, this, &FullDiskAccessWindow::skipRequested);
}

void FullDiskAccessWindow::showItems(const QStringList &items, uid_t uid)
{
    mItems = items;
    mTable->setRowCount(int(items.size()));
    for (int row = 0; row < items.size(); ++row) {
        auto *item = new QTableWidgetItem(items.at(row));
        item->setToolTip(items.at(row));
        mTable->setItem(row, 0, item);
        mTable->setItem(row, 1, new QTableWidgetItem(FileReadability::whyUnreadable(items.at(row), uid)));
    }
    mTable->resizeRowsToContents();
    // Nothing chosen: the remove button means all of them until the user picks.
    mTable->clearSelection();
    mTable->setCurrentItem(nullptr);
}

QStringList FullDiskAccessWindow::chosenItems() const
{
    QStringList chosen;
    for (const QModelIndex &index : mTable->selectionModel()->selectedRows())
        chosen << mItems.value(index.row());
    return chosen.isEmpty() ? mItems : chosen;
}

void FullDiskAccessWindow::reject()
{
    // The close box comes here too; the page's own closing only hides.
    if (isVisible())
        emit closedByUser();
    QDialog::reject();
}
