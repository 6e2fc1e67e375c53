#include "Kavora/Restore/TrashDeduplicationViewController.h"

#include <QTextEdit>

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreTreeListings.h"
#include "Kavora/Restore/RestoreSetFiles.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RestoresetView.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "Kavora/Restore/StovaDeleteController.h"
#include "Kavora/Restore/StovaListingController.h"
#include "Kavora/Restore/TrashDedupView.h"
#include "Kavora/Restore/RestorePageDialogs.h"
#include "Kavora/Restore/VersionView.h"
#include "Kavora/Restore/VersionViewController.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>

using kavora::app::StovaListingController;

TrashDeduplicationViewController::TrashDeduplicationViewController(RemoteViewController *restorePage, QObject *parent)
    : QObject(parent), mRestorePage(restorePage), mTreeModel(new RestoreTreeModel(this)),
      mListings(new RestoreTreeListings(mTreeModel, this)),
      mTrashRestoreSetViewController(new RestoresetViewController(this, this)),
      mVersionViewController(new VersionViewController(this))
{
    // The panel lists a trashed file's versions on the device's trash.
    mVersionViewController->setIsDedupTrash(true);
    mTreeModel->setDummyNodeWithMessage(tr("Loading..."));
    mTreeModel->setEmptyMessages(tr("The trash is empty."), tr("This folder is empty."));
    connect(mVersionViewController, &VersionViewController::removeVersionViewRequested, this,
            &TrashDeduplicationViewController::removeVersionView);
    connect(mVersionViewController, &VersionViewController::performVersionRestoreRequested, this,
            [this] { restoreTrashSetFileFolder(); });
    // The daemon may be asked to restore the set at any moment: every
    // change of the ticks is on disk at once.
    connect(mTreeModel, &RestoreTreeModel::checkStatesChanged, this, &TrashDeduplicationViewController::saveDataToDisk);
    connect(mTreeModel, &RestoreTreeModel::listingRequested, this, &TrashDeduplicationViewController::fetchTrashDataFromServerAtPath);
    connect(mListings, &RestoreTreeListings::ended, this, &TrashDeduplicationViewController::listingEnded);
    // The page shows the trash of the restore page's device: the set chosen
    // from another device's trash would be restored or put back from this one.
    connect(mRestorePage, &RemoteViewController::restoreDeviceChanged, this, [this] {
        mListings->dropAll();
        mTreeModel->reset();
        saveEmptyDataToDisk();
    });
}

void TrashDeduplicationViewController::restoreSummaryDidArrive(const QString &summary)
{
    if (!mView)
        return;
    mView->mRestoreSummaryTextView->setPlainText(summary);
    mView->mRestoreSummaryPanel->show();
}

void TrashDeduplicationViewController::restoreEnded(const QString &message)
{
    mIsTrashTreeViewRestoreRunning = false;
    if (mView)
        mView->mRestoreNowBtn->setEnabled(true);
    setOperationName(message);
}

QWidget *TrashDeduplicationViewController::makeView()
{
    mView = new TrashDedupView;
    mRestoreDestinationField = new RestoreDestinationField(mView->mRestoreDestinationLabel);
    // The restore this page starts is held and stopped from here too.
    mRestorePage->attachRunControls(mView->mRestoreRunControls);
    connect(mRestorePage, &RemoteViewController::runRequestNotSent, mView, [this](const QString &message) { setOperationName(message); });
    mListings->dropAll();
    mTreeModel->reset();
    mIsEmptyTrashInProgress = false;
    mTreeModel->showIn(mView->mOutlineView);
    RestoresetView *list = mTrashRestoreSetViewController->makeView();
    mView->mSplitView->addWidget(list);
    // The tree keeps most of the width: its deep names need it.
    mView->mSplitView->setStretchFactor(0, 3);
    mView->mSplitView->setStretchFactor(1, 1);
    mView->mSplitView->setSizes({700, 230});
    list->hide();
    mView->mTreeAndVersions->addWidget(mVersionViewController->makeView());
    mVersionViewController->view()->hide();
    mView->mOutlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mView->mOutlineView, &QTreeView::customContextMenuRequested, this, [this](const QPoint &at) {
        // The row right-clicked is what the menu acts on: it alone is selected.
        const QModelIndex row = mView->mOutlineView->indexAt(at);
        if (row.isValid() && !mView->mOutlineView->selectionModel()->isRowSelected(row.row(), row.parent()))
            mView->mOutlineView->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QMenu *menu = contextMenuForIndex(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (menu->actions().isEmpty())
            delete menu;
        else
            menu->popup(mView->mOutlineView->viewport()->mapToGlobal(at));
    });
    // A refusal is for the ticks as they were.
    connect(mTreeModel, &RestoreTreeModel::checkStatesChanged, mView, [this] { setOperationName(QString()); });
    // And for the folder as it was: another folder gets its own answer at
    // the next Restore.
    connect(mView->mRestoreDestinationLabel, &QLineEdit::textChanged, mView, [this] {
        if (!mIsTrashTreeViewRestoreRunning)
            setOperationName(QString());
    });
    connect(mView->refreshButton, &QPushButton::clicked, this, &TrashDeduplicationViewController::refresh);
    connect(mView->trashBackBtn, &QPushButton::clicked, this, &TrashDeduplicationViewController::backToRestoreRequested);
    connect(mView->mPutBackFilesBtn, &QPushButton::clicked, this, [this] { performPutBackOperation(); });
    connect(mView->mRestoreNowBtn, &QPushButton::clicked, this, [this] { restoreTrashSetFileFolder(); });
    connect(mView->mrRestoreDestinationButton, &QPushButton::clicked, this, &TrashDeduplicationViewController::openPanel);
    mRestoreDestinationField->setPath(mRestorePage->restoreDestination().isEmpty() ? QDir::homePath() : mRestorePage->restoreDestination());
    connect(mView->mEmptyTrashNowBtn, &QPushButton::clicked, this, &TrashDeduplicationViewController::performEmptyTrash);
    return mView;
}

void TrashDeduplicationViewController::displayTrashDedupView()
{
    if (!mView)
        return;
    const QString device = mRestorePage->restoreNickName().isEmpty() ? mRestorePage->currentDeviceId()
                                                                     : mRestorePage->restoreNickName();
    // An account without devices has one trash: no device to name.
    mView->mMachineNameLbl->setVisible(!device.isEmpty());
    mView->mMachineNameLbl->setText(tr("[My Kavora: %1 ]").arg(device));
    refresh();
    if (mRestorePage->takeDedupTrashRefreshGuide())
        displayRefreshGuide(true);
}

void TrashDeduplicationViewController::displayRefreshGuide(bool show)
{
    if (!mView)
        return;
    mView->trashRefreshGuide->setVisible(show);
    if (!show)
        return;
    KVAppTrace::log(QStringLiteral("------Show trashRefreshGuide-----"));
    QTimer::singleShot(10000, mView, [this] { hideRefreshGuide(); });
}

void TrashDeduplicationViewController::hideRefreshGuide()
{
    if (!mView || !mView->trashRefreshGuide->isVisible())
        return;
    mView->trashRefreshGuide->hide();
    KVAppTrace::log(QStringLiteral("------Hide trashRefreshGuide after 10 Sec-----"));
}

QMenu *TrashDeduplicationViewController::contextMenuForIndex(const QModelIndex &index)
{
    QList<RestorePageDialogs::MenuEntry> entries;
    const RestoreTreeModel::Node *node = mTreeModel->nodeAtIndex(index);
    if (node && node->isSafe) {
        const QString itemPath = node->itemPath;
        if (!node->isFile)
            entries.append({QStringLiteral("refreshTrashPath"), tr("Refresh"), true, [this, itemPath] { refreshTrashPath(itemPath); }});
        // Only the storage service keeps a file's older versions.
        else if (node->version >= 2 && !mRestorePage->isOlderAccount())
            entries.append({QStringLiteral("mShowViewPreviousVersionsMenuItem"), tr("Show Versions…"), true,
                            [this, itemPath] { showVersionHistory(itemPath); }});
    }
    return RestorePageDialogs::makeMenu(mView, entries);
}

void TrashDeduplicationViewController::refreshTrashPath(const QString &itemPath)
{
    if (!mView)
        return;
    const QModelIndex index = mTreeModel->indexForPath(itemPath);
    if (!index.isValid())
        return;
    // A folder never opened is listed by opening it.
    if (!mTreeModel->refreshFolder(itemPath) || !mView->mOutlineView->isExpanded(index))
        mView->mOutlineView->expand(index);
}

void TrashDeduplicationViewController::showVersionHistory(const QString &path)
{
    if (!mView)
        return;
    if (mRestorePage->isReIndexInProgress()) {
        mRestorePage->showNotice(mView, QStringLiteral("reIndexNotice"), tr("Unable to proceed as database re-indexing is underway."));
        return;
    }
    const QString filePath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    removeVersionView();
    showVersionView();
    mVersionViewController->listVersions(filePath, mRestorePage->accountUserDetails(), mRestorePage->currentDeviceId(),
                                         TRUtility::isDedupServer());
}

void TrashDeduplicationViewController::showVersionView()
{
    if (!mView || !mVersionViewController->view())
        return;
    mVersionViewController->view()->show();
    const int height = mView->mTreeAndVersions->height();
    mView->mTreeAndVersions->setSizes({std::max(height - 220, 120), 220});
}

void TrashDeduplicationViewController::removeVersionView()
{
    if (mVersionViewController->view())
        mVersionViewController->view()->hide();
}

bool TrashDeduplicationViewController::isVersionViewShown() const
{
    return mVersionViewController->view() && !mVersionViewController->view()->isHidden();
}

void TrashDeduplicationViewController::initializersAfterDisconnect()
{
    mListings->dropAll();
    mTreeModel->reset();
    mTrashRestoreSetViewController->showRestoreSet({}, {});
    showRestoresetView();
    mIsEmptyTrashInProgress = false;
    removeVersionView();
    displayRefreshGuide(false);
    setOperationName(QString());
    if (mView)
        mView->mMachineNameLbl->clear();
}

void TrashDeduplicationViewController::refresh()
{
    mListings->dropAll();
    mTreeModel->reset();
    loadPendingSelection();
    fetchTrashDataFromServerAtPath(QString());
}

QStringList TrashDeduplicationViewController::restoreSetFiles() const
{
    return mRestorePage->restoreSetFiles(3);
}

QString TrashDeduplicationViewController::restoreSetSelectionFile() const
{
    return restoreSetFiles().at(0);
}

void TrashDeduplicationViewController::loadPendingSelection()
{
    const RestoreSetFiles::Saved saved = RestoreSetFiles::read(restoreSetFiles(), QString());
    mTreeModel->setPendingSelection(saved.records);
    mTrashRestoreSetViewController->showRestoreSet(saved.selection, saved.selection.keys());
}

void TrashDeduplicationViewController::saveDataToDisk()
{
    const QVariantList records = mTreeModel->restoreSetRecords();
    if (records.isEmpty()) {
        saveEmptyDataToDisk();
        return;
    }
    QVariantMap selection;
    if (!RestoreSetFiles::write(restoreSetFiles(), records, {}, QString(), &selection))
        KVAppTrace::log(QStringLiteral("The trash restore set could not be saved in %1").arg(restoreSetSelectionFile()));
    mTrashRestoreSetViewController->showRestoreSet(selection, selection.keys());
}

void TrashDeduplicationViewController::saveEmptyDataToDisk()
{
    if (!RestoreSetFiles::remove(restoreSetFiles(), QString()))
        KVAppTrace::log(QStringLiteral("The trash restore set could not be removed from %1").arg(restoreSetSelectionFile()));
    mTrashRestoreSetViewController->showRestoreSet({}, {});
}

void TrashDeduplicationViewController::reloadData()
{
    if (mView)
        mView->mOutlineView->viewport()->update();
}

void TrashDeduplicationViewController::showRestoresetView()
{
    if (mView && mTrashRestoreSetViewController->view())
        mTrashRestoreSetViewController->view()->setVisible(!mTrashRestoreSetViewController->restoreFiles().isEmpty());
}

QString TrashDeduplicationViewController::statusText() const
{
    return mView ? mView->mOpLabel->text() : QString();
}

void TrashDeduplicationViewController::fetchTrashDataFromServerAtPath(const QString &folderPath)
{
    auto *listing = new StovaListingController(mRestorePage->accountUserDetails());
    listing->setPathRoot(folderPath);
    // An account on the newer database that does not deduplicate keeps one
    // trash for the account, listed without a device.
    const bool dedup = TRUtility::isDedupServer();
    listing->setIsDedup(dedup);
    listing->setIsTrash(true);
    if (dedup)
        listing->setDeviceId(mRestorePage->currentDeviceId());
    if (folderPath.isEmpty())
        setOperationName(tr("Listing the trash…"));
    mTreeModel->listingStarted(folderPath);
    if (!mListings->start(listing)) {
        const QString nothing = tr("This computer has no device of the account yet: there is no trash to list.");
        mTreeModel->listingFailed(folderPath, nothing);
        setOperationName(nothing);
    }
}

void TrashDeduplicationViewController::listingEnded(const QString &folder, qsizetype entries, const QString &error)
{
    if (!error.isEmpty()) {
        KVAppTrace::log(QStringLiteral("file Listing Fail With Error Query"));
        KVAppTrace::log(error);
        setOperationName(tr("The trash could not be listed: %1").arg(error.trimmed()));
    } else if (folder.isEmpty() && entries == 0) {
        setOperationName(tr("Items not found"));
    } else if (folder.isEmpty() && mView && mView->mOpLabel->text() == tr("Listing the trash…")) {
        setOperationName(QString());
    }
    emit listingFinished(folder, error.isEmpty());
}

QString TrashDeduplicationViewController::performPutBackOperation()
{
    QStringList items;
    for (const RestoreTreeModel::ChosenItem &item : mTreeModel->getAllSelectedNode())
        items << QLatin1Char('/') + item.itemPath;
    if (items.isEmpty()) {
        const QString refusal = tr("Please select a file/folder that you wish to putback.");
        mRestorePage->showNotice(mView, QStringLiteral("putBackNotice"), refusal);
        return refusal;
    }
    runTrashOperation(KVDeviceCommand::MoveToOriginal, items);
    return {};
}

QString TrashDeduplicationViewController::restoreTrashSetFileFolder()
{
    if (const QString refusal = mRestorePage->refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    // A version chosen in the panel is what is restored, whatever is ticked.
    if (isVersionViewShown() && mVersionViewController->isVersionTableRowSelected()) {
        if (mView)
            mRestorePage->setRestoreDestination(mRestoreDestinationField->path());
        const QString refusal = mRestorePage->performVersionRestore(mVersionViewController, this);
        if (refusal.isEmpty()) {
            mIsTrashTreeViewRestoreRunning = true;
            removeVersionView();
            if (mView) {
                mView->mRestoreNowBtn->setEnabled(false);
                mView->mRestoreSummaryPanel->hide();
            }
            setOperationName(tr("Restoring the chosen version…"));
        }
        return refusal;
    }
    const QVariantList records = RestoreSetFiles::read(restoreSetFiles(), QString()).records;
    if (records.isEmpty()) {
        const QString refusal = tr("Please select a file/folder that you wish to restore.");
        mRestorePage->showNotice(mView, QStringLiteral("restoreSetNotice"), refusal);
        return refusal;
    }
    if (mView)
        mRestorePage->setRestoreDestination(mRestoreDestinationField->path());
    // The restore page checks the folder, writes the set where the daemon
    // reads a trash restore's and follows the progress.
    mIsTrashTreeViewRestoreRunning = true;
    if (mView) {
        mView->mRestoreNowBtn->setEnabled(false);
        mView->mRestoreSummaryPanel->hide();
    }
    setOperationName(tr("Restoring… the row below shows how far it is."));
    const QString refusal = mRestorePage->restoreRecords(records, 3, this);
    if (!refusal.isEmpty())
        restoreEnded(refusal);
    return refusal;
}

void TrashDeduplicationViewController::setRestoreDestination(const QString &folder)
{
    if (mView)
        mRestoreDestinationField->setPath(folder);
    mRestorePage->setRestoreDestination(folder);
}

// The restore page's panel: the folder chosen is the account's restore
// folder for every page.
void TrashDeduplicationViewController::openPanel()
{
    const QString folder = mRestorePage->openPanel(mView, mRestoreDestinationField->path());
    if (!folder.isEmpty())
        mRestoreDestinationField->setPath(folder);
}

void TrashDeduplicationViewController::performEmptyTrash()
{
    if (mIsEmptyTrashInProgress
        || !mRestorePage->askQuestion(mView, QStringLiteral("emptyTrashQuestion"), RemoteViewController::emptyTrashQuestion()))
        return;
    mIsEmptyTrashInProgress = true;
    runTrashOperation(KVDeviceCommand::DeleteFromTrash, {QStringLiteral("/")});
}

void TrashDeduplicationViewController::runTrashOperation(int operation, const QStringList &items)
{
    auto *run = new StovaDeleteController(mRestorePage->accountUserDetails(), this);
    run->setOperation(operation);
    run->setDeviceId(mRestorePage->currentDeviceId());
    run->setIsNewDBStovaUser(mRestorePage->isNewDBStovaUser());
    connect(run, &StovaDeleteController::deletionFinished, this,
            [this, operation](const QStringList &done, const QString &failure, StovaDeleteController *finished) {
                finished->deleteLater();
                // Given up at sign-out or close: the page has let go of it;
                // the record keeps what the tool got done.
                if (finished->isCanceled()) {
                    mRestorePage->logOperation(RemoteViewController::operationName(operation), done.size(), failure);
                    return;
                }
                if (operation == KVDeviceCommand::DeleteFromTrash)
                    mIsEmptyTrashInProgress = false;
                else
                    movedToOriginal(done);
                refresh();
                const QString outcome = operation == KVDeviceCommand::MoveToOriginal
                                            ? (done.size() == 1 ? tr("Put back: 1 item.") : tr("Put back: %1 items.").arg(done.size()))
                                            : tr("The trash was emptied.");
                setOperationName(failure.isEmpty() ? outcome : outcome + QLatin1Char(' ') + tr("Not all: %1").arg(failure.trimmed()));
                mRestorePage->logOperation(RemoteViewController::operationName(operation), done.size(), failure);
                emit trashChanged(done, failure);
            });
    setOperationName(operation == KVDeviceCommand::MoveToOriginal ? tr("Putting back…") : tr("Emptying the trash…"));
    run->startDeletion(items);
}

void TrashDeduplicationViewController::movedToOriginal(const QStringList &moved)
{
    // The tool names an item as it was given: "/" and its item path.
    QStringList itemPaths;
    for (const QString &path : moved) {
        const QString clean = QDir::cleanPath(path);
        itemPaths << (clean.startsWith(QLatin1Char('/')) ? clean.mid(1) : clean);
    }
    mTrashRestoreSetViewController->removeContentsFromRestoreSetWithDetails(itemPaths);
}

void TrashDeduplicationViewController::setOperationName(const QString &text)
{
    if (!mView)
        return;
    mView->mOpLabel->setText(text);
    mView->mOpLabel->setHidden(text.isEmpty());
}
