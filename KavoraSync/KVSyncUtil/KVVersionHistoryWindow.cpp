/*
 * Lays out the version history window and keeps it in step with a KVVersionController, which does
 * the listing, downloading and restoring. The constructor builds the widgets once and connects the
 * controller's signals; after that a finished listing refills the table, a change of the busy
 * state refreshes the buttons, and an end message goes to the alert line. In the other direction,
 * the two action buttons pass the selected row's number to the controller. That works because
 * table rows are filled in the order of versionsArray, so sorting or filtering the table alone
 * would make a click act on the wrong version.
 */
#include "KavoraSync/KVSyncUtil/KVVersionHistoryWindow.h"

#include "KavoraSync/KVSyncUtil/KVVersionController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

// The controller is borrowed, not owned: it must outlive the clicks and refreshes of this window.
// The widgets are created without a parent and get one when their layout or the stacked widget is
// taken into the window, which then deletes them with itself.
KVVersionHistoryWindow::KVVersionHistoryWindow(KVVersionController *controller, QWidget *parent)
    : QWidget(parent), mController(controller)
{
    setObjectName(QStringLiteral("versionHistoryWindow"));
    setWindowTitle(QStringLiteral("Versions"));

    mAppImageView = new QLabel;
    mAppImageView->setObjectName(QStringLiteral("mAppImageView"));
    mAppImageView->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(40, 40));
    mVersionFilepathLabel = new QLabel;
    mVersionFilepathLabel->setObjectName(QStringLiteral("versionFilepathLabel"));
    QFont nameFont = mVersionFilepathLabel->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    nameFont.setBold(true);
    mVersionFilepathLabel->setFont(nameFont);
    mVersionFilepathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mFolderLabel = new QLabel;
    mFolderLabel->setObjectName(QStringLiteral("versionFolderLabel"));
    mFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *names = new QVBoxLayout;
    names->addWidget(mVersionFilepathLabel);
    names->addWidget(mFolderLabel);
    auto *header = new QHBoxLayout;
    header->addWidget(mAppImageView);
    header->addLayout(names, 1);

    mVersionTableView = new QTableWidget(0, 3);
    mVersionTableView->setObjectName(QStringLiteral("versionTableView"));
    mVersionTableView->setHorizontalHeaderLabels({QStringLiteral("Version"), QStringLiteral("Modified"), QStringLiteral("Size")});
    mVersionTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mVersionTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mVersionTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mVersionTableView->verticalHeader()->hide();
    mVersionTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    mVersionTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    mVersionTableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Each title stands over its column's text: the dates start at the left
    // of the wide column, the sizes end at the right.
    mVersionTableView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header item exists only because setHorizontalHeaderLabels has created it above; asked
    // for earlier, it would be null.
    mVersionTableView->horizontalHeaderItem(2)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mEmptyState = new QLabel;
    mEmptyState->setObjectName(QStringLiteral("emptyState"));
    mEmptyState->setAlignment(Qt::AlignCenter);
    mEmptyState->setWordWrap(true);
    mEmptyState->setMaximumWidth(440);
    // The message keeps a readable width in the middle of the window.
    auto *emptyPage = new QWidget;
    auto *emptyLayout = new QHBoxLayout(emptyPage);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(mEmptyState);
    emptyLayout->addStretch(1);
    mPages = new QStackedWidget;
    // The order of these two calls fixes the page numbers that showVersionHistoryUI switches
    // between: 0 is the table, 1 the message for an item without older versions.
    mPages->addWidget(mVersionTableView);
    mPages->addWidget(emptyPage);

    mAlertMessage = new QLabel;
    mAlertMessage->setObjectName(QStringLiteral("alertMessage"));
    mAlertMessage->setWordWrap(true);
    mAlertMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mRestoreProgressBar = new QProgressBar;
    mRestoreProgressBar->setObjectName(QStringLiteral("mRestoreProgressBar"));
    // A range of 0 to 0 makes Qt draw a moving bar with no percentage, for work whose length is
    // not known.
    mRestoreProgressBar->setRange(0, 0);
    mRestoreProgressBar->setMaximumWidth(160);
    mCancelButton = new QPushButton(QStringLiteral("Cancel"));
    mCancelButton->setObjectName(QStringLiteral("cancelRestoreButton"));
    mDownloadButton = new QPushButton(QStringLiteral("Restore a Copy To…"));
    mDownloadButton->setObjectName(QStringLiteral("downloadButton"));
    mDownloadButton->setToolTip(QStringLiteral("Saves the selected version into a folder you choose"));
    mMakeCurrentButton = new QPushButton(QStringLiteral("Make This Version Current"));
    mMakeCurrentButton->setObjectName(QStringLiteral("makeCurrentVersionColumn"));
    mMakeCurrentButton->setToolTip(QStringLiteral("Makes the selected version the file's current version, on the "
                                                  "server and in your Devar Ereze folder"));
    mMakeCurrentButton->setDefault(true);
    auto *closeButton = new QPushButton(QStringLiteral("Close"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    // Close only hides the window: a running restore goes on, and the same window with its widgets
    // serves the next listing.
    connect(closeButton, &QPushButton::clicked, this, &QWidget::hide);
    auto *actions = new QHBoxLayout;
    actions->addWidget(mRestoreProgressBar);
    actions->addWidget(mCancelButton);
    actions->addStretch(1);
    actions->addWidget(closeButton);
    actions->addWidget(mDownloadButton);
    actions->addWidget(mMakeCurrentButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(mPages, 1);
    layout->addWidget(mAlertMessage);
    layout->addLayout(actions);

    // The dialog blocks until the user answers and returns an empty string on cancel, which is
    // what the controller takes as a cancelled download. The lambda holds this window, so the
    // controller must not call it once the window is gone.
    controller->setFolderChooser([this](const QString &start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Where to Restore?"), start);
    });
    connect(mVersionTableView, &QTableWidget::itemSelectionChanged, this, &KVVersionHistoryWindow::updateButtons);
    // The row is read at the moment of the click, not when the connection is made. updateButtons
    // keeps the button disabled while selectedRow gives -1.
    connect(mMakeCurrentButton, &QPushButton::clicked, this, [this] { mController->restoreFiles(selectedRow()); });
    connect(mDownloadButton, &QPushButton::clicked, this, [this] { mController->downloadFiles(selectedRow()); });
    connect(mCancelButton, &QPushButton::clicked, mController, &KVVersionController::cancelRestore);
    connect(controller, &KVVersionController::versionsListed, this, &KVVersionHistoryWindow::showVersionHistoryUI);
    connect(controller, &KVVersionController::busyChanged, this, &KVVersionHistoryWindow::updateButtons);
    // The first count turns the moving bar into a measured one: 3 done of 12 shows a quarter.
    // updateButtons sets it back to moving once the work is over.
    connect(controller, &KVVersionController::restoreProgress, this, [this](int done, int total) {
        mRestoreProgressBar->setRange(0, total);
        mRestoreProgressBar->setValue(done);
    });
    connect(controller, &KVVersionController::done, this, [this](const QString &text) { showMessage(text, false); });
    connect(controller, &KVVersionController::failed, this, [this](const QString &text) {
        showMessage(text, true);
        // A listing can fail before the window was ever shown, or after it was closed; without
        // this the reason would stay in a hidden window. A success message does not open the
        // window.
        if (!isVisible())
            show();
    });
    // These two calls set the starting state and come after the layouts are in place, since making
    // a widget without a parent visible would open it as a window of its own.
    showMessage(QString(), false);
    updateButtons();
}

// The first row stands for the present state, so one row alone does not count: 0 or 1 rows give
// false, 2 give true.
bool KVVersionHistoryWindow::hasOlderVersions() const
{
    return mController->versionsArray().size() > 1;
}

// Gives -1 when nothing is selected. The table allows one selected row at a time, so the top of
// the first range is that row.
int KVVersionHistoryWindow::selectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = mVersionTableView->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

// Runs at each successful listing. The same window may show a folder after a file, so whatever
// depends on the kind is set for both cases here, not only changed for folders.
void KVVersionHistoryWindow::showVersionHistoryUI()
{
    const QString relative = mController->pathForRestore();
    const QString name = QFileInfo(relative).fileName();
    const bool folder = mController->isFolder();
    setWindowTitle(folder ? QStringLiteral("Versions of the folder %1").arg(name) : QStringLiteral("Versions of %1").arg(name));
    mVersionFilepathLabel->setText(name);
    mFolderLabel->setText(folder ? QStringLiteral("Folder in Devar Ereze: %1. A version restored puts its files back as "
                                                  "they stood then; files added since stay.")
                                       .arg(relative)
                                 : QStringLiteral("In Devar Ereze: %1").arg(relative));
    mAppImageView->setPixmap(style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon).pixmap(40, 40));
    // A folder's state has no one date or size: its rows name the versions,
    // across the table.
    mVersionTableView->setColumnHidden(1, folder);
    mVersionTableView->setColumnHidden(2, folder);
    // The date column normally takes the spare width; with it hidden for a folder, the name column
    // has to stretch instead.
    mVersionTableView->horizontalHeader()->setSectionResizeMode(0, folder ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    mMakeCurrentButton->setText(folder ? QStringLiteral("Restore This Version Here") : QStringLiteral("Make This Version Current"));
    mMakeCurrentButton->setToolTip(folder ? QStringLiteral("Puts the folder's files back in your Devar Ereze folder as "
                                                           "they stood at the selected version")
                                          : QStringLiteral("Makes the selected version the file's current version, on "
                                                           "the server and in your Devar Ereze folder"));
    mDownloadButton->setToolTip(folder ? QStringLiteral("Saves the folder's files as they stood at the selected version "
                                                        "into a folder you choose")
                                       : QStringLiteral("Saves the selected version into a folder you choose"));
    const QList<KVVersion> &versions = mController->versionsArray();
    // Cuts off rows left from a longer earlier listing. In the rows that remain, setItem deletes
    // the old item and the table owns the new one.
    mVersionTableView->setRowCount(int(versions.size()));
    for (int row = 0; row < versions.size(); ++row) {
        const KVVersion &version = versions.at(row);
        // Only a file's first row gets the suffix; a folder's rows already carry names that tell
        // their place, such as "Most Recent".
        const QString label = row == 0 && !folder ? QStringLiteral("%1 (current)").arg(version.version) : version.version;
        mVersionTableView->setItem(row, 0, new QTableWidgetItem(label));
        mVersionTableView->setItem(row, 1, new QTableWidgetItem(KVVersionListing::displayDate(version.LMD)));
        auto *size = new QTableWidgetItem(version.size);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mVersionTableView->setItem(row, 2, size);
    }
    // The label treats this text as rich text because of its tags, so the name is escaped;
    // otherwise an angle bracket or ampersand in it could be read as markup.
    mEmptyState->setText(folder ? QStringLiteral("<p><b>There are no earlier versions of this folder.</b></p>"
                                                 "<p>None of the files in “%1” has changed since it was synced. "
                                                 "When one changes, the folder as it stood before is listed "
                                                 "here.</p>")
                                      .arg(name.toHtmlEscaped())
                                : QStringLiteral("<p><b>There are no versions available for the selected file.</b></p>"
                                                 "<p>Only the current content of “%1” is stored. A file gets versions "
                                                 "when it changes after it was synced; its earlier content is then "
                                                 "listed here.</p>")
                                      .arg(name.toHtmlEscaped()));
    // The newest entry is the current copy: with nothing older there is
    // nothing to restore.
    mPages->setCurrentIndex(hasOlderVersions() ? 0 : 1);
    // Preselects the newest version that can be made current: with 4 versions row 1, as row 0 is
    // the present one. A single version selects row 0, an empty list nothing.
    if (!versions.isEmpty())
        mVersionTableView->selectRow(versions.size() > 1 ? 1 : 0);
    // Needed besides the selection signal, which stays silent when the same row was selected
    // before, although the number of versions may have changed.
    updateButtons();
    // A window already open keeps the size the user gave it; one that was closed opens at the
    // standard size again.
    if (!isVisible())
        resize(640, 420);
    show();
    // An already visible window is not brought forward by show alone.
    raise();
    activateWindow();
}

// An empty text hides the line altogether. The style is reset for ordinary messages so that the
// red of an earlier error does not stay.
void KVVersionHistoryWindow::showMessage(const QString &text, bool isError)
{
    mAlertMessage->setText(text);
    mAlertMessage->setStyleSheet(isError ? QStringLiteral("color: #b00020;") : QString());
    mAlertMessage->setVisible(!text.isEmpty());
}

// Works out the whole state from the controller and the selection at each call and keeps nothing
// of its own, so it may be called repeatedly and in any order.
void KVVersionHistoryWindow::updateButtons()
{
    // A listing does not count as busy: it shows the bar, but the actions on the versions already
    // listed stay usable.
    const bool busy = mController->isRestoring() || mController->isChangingVersion();
    const bool hasRow = selectedRow() >= 0 && !mController->versionsArray().isEmpty();
    mRestoreProgressBar->setVisible(busy || mController->isListing());
    // Until a folder's restore counts its files, the bar only moves.
    if (!busy)
        mRestoreProgressBar->setRange(0, 0);
    // Cancel is offered for a restore only while no version is being made current; during that
    // change the bar shows without it.
    mCancelButton->setVisible(mController->isRestoring() && !mController->isChangingVersion());
    mDownloadButton->setVisible(hasOlderVersions());
    mMakeCurrentButton->setVisible(hasOlderVersions());
    // Unlike making current, a copy may be taken of row 0 too, as long as older versions exist and
    // the button is therefore visible.
    mDownloadButton->setEnabled(hasRow && !busy);
    // The newest row is the current version already.
    mMakeCurrentButton->setEnabled(hasRow && !busy && selectedRow() > 0);
}
