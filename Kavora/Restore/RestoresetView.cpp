/*
 * Builds the pane that lists the restore set, together with its context menu and the modal panel
 * that confirms a removal. The list and the message for an empty set share one place in the
 * layout, and whoever fills the pane shows one and hides the other. The menu and the panel are
 * made once, as children of the pane, and used again each time.
 */
#include "Kavora/Restore/RestoresetView.h"

#include "Kavora/Restore/NamedWidget.h"

#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The widgets the controller needs later are handed back through the reference parameters; the
// rest belong to the panel and need no name. The dialog stays hidden until it is run.
QDialog *removalPanel(QWidget *parent, QLabel *&appName, QPlainTextEdit *&text, QPushButton *&remove, QPushButton *&cancel)
{
    auto *panel = named<QDialog>("mFileListingPanel", parent);
    panel->setModal(true);
    panel->resize(485, 232);
    // A pale sheet, as the panel has always looked.
    panel->setAutoFillBackground(true);
    QPalette sheet = panel->palette();
    sheet.setColor(QPalette::Window, QColor::fromRgbF(0.97f, 0.99f, 0.99f));
    panel->setPalette(sheet);
    auto *layout = new QVBoxLayout(panel);
    appName = named<QLabel>("appNameLabel");
    QFont bold = appName->font();
    bold.setBold(true);
    appName->setFont(bold);
    layout->addWidget(appName);
    layout->addWidget(new QLabel(QObject::tr("These items will be removed from the restore set:")));
    text = named<QPlainTextEdit>("theTextView");
    text->setReadOnly(true);
    // Long paths stay on one line and scroll sideways.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel = named<QPushButton>("mCancelButton", QObject::tr("Cancel"));
    remove = named<QPushButton>("mDeleteSelectedFiles", QObject::tr("Remove"));
    remove->setDefault(true);
    remove->setAutoDefault(true);
    // Without this, Cancel would take over as the default button on getting the focus; Remove now
    // stays the default.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    return panel;
}

} // namespace

RestoresetView::RestoresetView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RestoresetView"));
    setMinimumWidth(165);
    auto *layout = new QVBoxLayout(this);
    // No margins of its own, so the pane's edges line up with its neighbour in a splitter.
    layout->setContentsMargins(0, 0, 0, 0);
    mTitleLabel = named<QLabel>("mTitleLabel", tr("Restore set"));
    QFont bold = mTitleLabel->font();
    bold.setBold(true);
    mTitleLabel->setFont(bold);
    layout->addWidget(mTitleLabel);
    mRestoresetTableView = named<QTreeView>("mRestoresetTableView");
    mRestoresetTableView->setUniformRowHeights(true);
    // With no branch marks, no header and a last column stretched to the width, the tree view
    // looks like a plain list.
    mRestoresetTableView->setRootIsDecorated(false);
    mRestoresetTableView->setHeaderHidden(true);
    mRestoresetTableView->header()->setStretchLastSection(true);
    // A path wider than the pane is shortened instead of scrolled, and the cut at its left leaves
    // the file name readable: "Documents/Work/plan.txt" may show as "…Work/plan.txt".
    mRestoresetTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mRestoresetTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mRestoresetTableView->setTextElideMode(Qt::ElideLeft);
    // The view then emits customContextMenuRequested instead of handling the menu event itself.
    mRestoresetTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    mRestoresetTableView->setIconSize(QSize(16, 16));
    layout->addWidget(mRestoresetTableView, 1);
    mDefaultLabel = named<QLabel>("mDefaultLabel",
                                  tr("Nothing is chosen to restore yet.\n\nTick files and folders in the tree: they are listed here."));
    mDefaultLabel->setWordWrap(true);
    mDefaultLabel->setAlignment(Qt::AlignCenter);
    // The message grows to the height the list would have, which keeps the Remove button at the
    // bottom while the list is hidden.
    mDefaultLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(mDefaultLabel, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    mRemoveButton = named<QPushButton>("mRemoveButton", tr("Remove"));
    mRemoveButton->setToolTip(tr("Take the selected items out of the restore set"));
    // Nothing is selected yet; the controller enables the button as the selection changes.
    mRemoveButton->setEnabled(false);
    buttons->addWidget(mRemoveButton);
    layout->addLayout(buttons);

    mContextualMenuItem = named<QMenu>("mContextualMenuItem", this);
    mRemoveMenuItem = mContextualMenuItem->addAction(tr("Remove"));
    mRemoveMenuItem->setObjectName(QStringLiteral("mRemoveMenuItem"));
    mRemoveAllMenuItem = mContextualMenuItem->addAction(tr("Remove All"));
    mRemoveAllMenuItem->setObjectName(QStringLiteral("mRemoveAllMenuItem"));
    mGetInfoMenuItem = mContextualMenuItem->addAction(tr("Get Info"));
    mGetInfoMenuItem->setObjectName(QStringLiteral("mGetInfoMenuItem"));
    mFileListingPanel = removalPanel(this, appNameLabel, theTextView, mDeleteSelectedFiles, mCancelButton);
}
