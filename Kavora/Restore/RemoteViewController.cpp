#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Backup/RunRequestNotSent.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/KVRestoreDestination.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Restore/RemoteViewHost.h"
#include "Kavora/Restore/RSyncListingController.h"
#include "Kavora/Restore/RSyncSnapshotsController.h"
#include "Kavora/Restore/RestoreExistingFiles.h"
#include "Kavora/Restore/RestorePageDialogs.h"
#include "Kavora/Restore/RestoreRunControls.h"
#include "Kavora/Restore/RestoreTreeListings.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/RestoresetView.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "Kavora/Restore/SnapshotCalendar.h"
#include "Kavora/Restore/TrustedDeviceCheck.h"
#include "Kavora/Restore/StovaGetInfoController.h"
#include "Kavora/Restore/StovaListingController.h"
#include "Kavora/Restore/StovaRESTListingController.h"
#include "Kavora/Restore/RestoreLocalVersions.h"
#include "Kavora/Restore/RestoreRefreshGuide.h"
#include "Kavora/Restore/VersionView.h"
#include "Kavora/Restore/VersionViewController.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/AppModels/KVOperationSummary.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using kavora::app::StovaListingController;

namespace {

QString pageField(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A daemon report as the trace shows it.
QString reportText(const QVariantMap &report)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(report)).toJson(QJsonDocument::Compact));
}

// Whether the user (by name; the calling process when unknown) may create
// files in the folder, by its mode bits.
bool userMayWrite(const QString &folder, const QString &user)
{
    const QByteArray path = QFile::encodeName(folder);
    uid_t uid = 0;
    gid_t gid = 0;
    struct stat status {};
    if (!UserDatabase::userIds(user, &uid, &gid) || ::stat(path.constData(), &status) != 0)
        return ::access(path.constData(), W_OK | X_OK) == 0;
    if (uid == 0)
        return true;
    if (status.st_uid == uid)
        return (status.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
    if (UserDatabase::groupIds(user).contains(status.st_gid))
        return (status.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
    return (status.st_mode & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH);
}

} // namespace

RemoteViewController::RemoteViewController(RemoteViewHost *host, QObject *parent)
    : QObject(parent), mHost(host), mVersionViewController(new VersionViewController(this)),
      mTrustedDeviceCheck(new TrustedDeviceCheck([host] { return host->accountUserDetails(); }, nullptr, this)),
      mRestoresetViewController(new RestoresetViewController(this, this)), mDeviceCheck(new RestoreDeviceCheck(host, this, this)),
      mSnapshot(new RestoreSnapshotMode(this)), mRestoreSet(new RestoreSetStore(this)), mLocal(new RestoreLocalSource(host, this)),
      mItemActions(new RestoreItemActions(host, this)),
      mLocalVersions(new RestoreLocalVersions(this, mVersionViewController)), mElapsedTimer(new QTimer(this)),
      mRefreshGuide(new RestoreRefreshGuide(this))
{
    // The elapsed time of a job-state run, counted here each second once
    // the daemon says the run counts it, until the run ends.
    mElapsedTimer->setInterval(1000);
    connect(mElapsedTimer, &QTimer::timeout, this, [this] {
        ++mElapsedSeconds;
        if (restoreView())
            showJobLine();
    });
    connect(mVersionViewController, &VersionViewController::removeVersionViewRequested, this, &RemoteViewController::removeVersionView);
    connect(mVersionViewController, &VersionViewController::performVersionRestoreRequested, this,
            [this] { performVersionRestore(); });
    connect(mVersionViewController, &VersionViewController::versionsListed, this, &RemoteViewController::versionsListed);
    connect(mDeviceCheck, &RestoreDeviceCheck::deviceRequestHandled, this, &RemoteViewController::deviceRequestHandled);
    connect(mDeviceCheck, &RestoreDeviceCheck::newDeviceNoticeAnswered, this, &RemoteViewController::newDeviceNoticeAnswered);
    connect(mDeviceCheck, &RestoreDeviceCheck::restoreDeviceChanged, this, &RemoteViewController::restoreDeviceChanged);
    connect(mDeviceCheck, &RestoreDeviceCheck::onlineDevicesChanged, this, [this] {
        if (restoreView() && mLocal->localRestoreSource().isEmpty())
            setNickNameMenu();
    });
    connect(mItemActions, &RestoreItemActions::itemsDeleted, this, &RemoteViewController::itemsDeleted);
    connect(mItemActions, &RestoreItemActions::itemsDeleted, this, [this](const QStringList &deleted) {
        if (!deleted.isEmpty() && TRUtility::isDedupServer() && localRestoreSource().isEmpty())
            mShouldDisplayDedupTrashRfreshGuide = true;
    });
    connect(mItemActions, &RestoreItemActions::itemRenamed, this, &RemoteViewController::itemRenamed);
    connect(mItemActions, &RestoreItemActions::folderSizeFetched, this, &RemoteViewController::folderSizeFetched);
    connect(mItemActions, &RestoreItemActions::propertiesFetched, this, &RemoteViewController::propertiesFetched);
    connect(mItemActions, &RestoreItemActions::localPropertiesReceived, this, &RemoteViewController::localPropertiesReceived);
    connect(mItemActions, &RestoreItemActions::shareAnswered, this, &RemoteViewController::shareAnswered);
}

RemoteViewController::~RemoteViewController()
{
    // The writes queued are on disk before the page goes (the shell saved
    // the last ticks while it could still name the account).
    mRestoreSet->finish();
}

QWidget *RemoteViewController::makeView()
{
    if (mController)
        flushRestoreSet();
    mRestoreView = new RestoreView;
    mRestoreDestinationField = new RestoreDestinationField(mRestoreView->mRestoreDestinationLabel);
    mView = mRestoreView;
    mRestoreInitialised = false;
    mIsRestoreRunning = false;
    mIsRestorePaused = false;
    mIsStopping = false;
    mRunAcknowledged = false;
    mStopWhenTaken = false;
    attachRunControls(mRestoreView->mRunControls);
    if (!mController) {
        mController = new RestoreTreeModel(this);
        mController->setDummyNodeWithMessage(tr("Loading..."));
        mController->setEmptyMessages(tr("Nothing has been backed up here yet. Back up from the Backup page, then Refresh."), tr("This folder is empty."));
        connect(mController, &RestoreTreeModel::listingRequested, this, &RemoteViewController::requestListing);
        connect(mController, &RestoreTreeModel::checkStatesChanged, mRestoreSet, &RestoreSetStore::scheduleSave);
        // A saved set still being read belongs to the tree as it was: one
        // emptied since (a re-index starting, another Refresh) neither
        // takes it nor lists its top for it.
        connect(mController, &QAbstractItemModel::modelReset, mRestoreSet, &RestoreSetStore::dropPendingRead);
        // The saved set's kept ticks and their index were made on the set's
        // queue and go back there to be freed.
        mController->setKeptTicksRelease([store = QPointer<RestoreSetStore>(mRestoreSet)](RestoreTreeModel::PendingTicks kept) {
            if (store)
                store->letGoOnQueue(std::move(kept));
        });
        mListings = new RestoreTreeListings(mController, this);
        connect(mListings, &RestoreTreeListings::ended, this, &RemoteViewController::listingEnded);
    }
    mListings->dropAll();
    mController->reset();
    mController->showIn(mRestoreView->mOutlineView);
    mController->setDragOut([this](const QStringList &itemPaths) { return restoreFileFrom(itemPaths); });
    connect(mRestoreView->mShareFileBUtton, &QPushButton::clicked, this, [this] { shareFile(); });
    connect(mRestoreView->mSummaryCloseButton, &QPushButton::clicked, this, &RemoteViewController::CloseClicked);
    connect(mRestoreView->mSummaryViewLogButton, &QPushButton::clicked, this, &RemoteViewController::ViewLogClicked);
    connect(mRestoreView->mSummaryLocateButton, &QPushButton::clicked, this, &RemoteViewController::LocateClicked);
    mRestoreView->mOutlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mRestoreView->mOutlineView, &QTreeView::customContextMenuRequested, this, [this](const QPoint &at) {
        // The row right-clicked is what the menu acts on: it alone is selected.
        const QModelIndex row = mRestoreView->mOutlineView->indexAt(at);
        if (row.isValid() && !mRestoreView->mOutlineView->selectionModel()->isRowSelected(row.row(), row.parent()))
            mRestoreView->mOutlineView->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QMenu *menu = contextMenuForIndex(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (menu->actions().isEmpty())
            delete menu;
        else
            menu->popup(mRestoreView->mOutlineView->viewport()->mapToGlobal(at));
    });
    VersionView *versions = mVersionViewController->makeView();
    mRestoreView->mSplitView->addWidget(versions);
    versions->hide();
    setRestoresetView();
    setRestoreDestinationUI();
    connect(mRestoreView, &RestoreView::shown, this, &RemoteViewController::restoreInitialise);
    connect(mRestoreView->mRefreshButton, &QPushButton::clicked, this, [this] {
        selectLocalRestoreDestination();
        refreshRestoreTree();
    });
    connect(mRestoreView->mDestination, &QComboBox::currentIndexChanged, this,
            [this](int index) { clickedDestMenu(mRestoreView->mDestination->itemData(index).toString()); });
    connect(mRestoreView->mNickName, &QComboBox::activated, this, &RemoteViewController::machineIdChanged);
    mLocal->reset();
    mRestoresetViewController->setMIsLocalRemoteView(false);
    connect(mRestoreView->mrRestoreDestinationButton, &QPushButton::clicked, this, [this] { openPanel(); });
    connect(mRestoreView->mRestoreButton, &QPushButton::clicked, this, [this] { startRestore(); });
    connect(mRestoreView->mRestoreScheduleButton, &QPushButton::clicked, this, &RemoteViewController::restoreSchedule);
    connect(mRestoreView->mSnapShotForDedup, &QPushButton::clicked, this, &RemoteViewController::snapShotForDedupAction);
    connect(mRestoreView->mChangeDateBtn, &QPushButton::clicked, this, &RemoteViewController::snapShotForDedupAction);
    connect(mRestoreView->mBackButton, &QPushButton::clicked, this, &RemoteViewController::leaveSnapshotView);
    connect(mRestoreView->mViewTrashButton, &QPushButton::clicked, this, [this] { mHost->displayTrashView(); });
    connect(mRestoreView->mSearchButton, &QPushButton::clicked, this, [this] { mHost->displaySearchView(); });
    connect(mRestoreView->mSnapshotsSwitch, &QPushButton::clicked, mItemActions, &RestoreItemActions::switchSnapshots);
    // A refusal is for the folder as it was: another folder gets its own
    // answer at the next Restore.
    connect(mRestoreView->mRestoreDestinationLabel, &QLineEdit::textChanged, this, [this] {
        if (!mShownRefusal.isEmpty() && mRestoreView->mStatusLabel->text() == mShownRefusal)
            showStatus(QString());
        mShownRefusal.clear();
    });
    mSnapshot->reset();
    showSnapshotControls(false);
    return mView;
}

QString RemoteViewController::accountUserName() const
{
    return pageField(mHost->accountUserDetails(), "KavoraUsername");
}

void RemoteViewController::logOperation(const QString &operation, qsizetype done, const QString &failure)
{
    mItemActions->logOperation(operation, done, failure);
}

void RemoteViewController::recordSessionLog(const QVariantMap &details)
{
    if (!mHost)
        return;
    mHost->sessionLogInformation(details);
    mHost->sessionLogsUploadWithOperationsDetails(details);
}

// ================= the device check

void RemoteViewController::checkForDevicesAndSHowAdoptWindowIsLoginTime(bool isLogin)
{
    mDeviceCheck->checkForDevicesAndSHowAdoptWindowIsLoginTime(isLogin);
}

void RemoteViewController::getMultipleMachineIDsIsLogin(bool isLogin)
{
    mDeviceCheck->getMultipleMachineIDsIsLogin(isLogin);
}

void RemoteViewController::parseDiskIdResponse(const QString &output, bool isLogin)
{
    mDeviceCheck->parseDiskIdResponse(output, isLogin);
}

void RemoteViewController::listFailed(const QString &error)
{
    mDeviceCheck->listFailed(error);
}

bool RemoteViewController::isAdoptToComputerPromptNeeded()
{
    return mDeviceCheck->isAdoptToComputerPromptNeeded();
}

bool RemoteViewController::checkForDeviceInfoInRootAndWriteToFile()
{
    return mDeviceCheck->checkForDeviceInfoInRootAndWriteToFile();
}

bool RemoteViewController::writeDeviceInfoToUserFile(const QVariantMap &entry)
{
    return mDeviceCheck->writeDeviceInfoToUserFile(entry);
}

void RemoteViewController::showAdoptComputerViewIsLogin(bool isLogin, const QString &error)
{
    mDeviceCheck->showAdoptComputerViewIsLogin(isLogin, error);
}

void RemoteViewController::willStartVersionRestore(const QString &, const QString &, const QString &)
{
    restoreProgressed({{QStringLiteral("operationType"), 2}, {QStringLiteral("operationDetailedType"), 6}}, 0);
}

// The end said as a core operation's end of a version restore says it: the
// summary's offer to view the restored item goes to the desktop that asked.
void RemoteViewController::didFinishVersionRestore(const QString &, const QString &, const QString &destination,
                                                   const QString &shouldNotifyProfile, const QVariantMap &operationDic)
{
    KVAppTrace::log(QStringLiteral("received version restore completion"));
    mHost->removeJob(QStringLiteral("IntRestore"));
    QVariantMap data = operationDic;
    if (!data.contains(QStringLiteral("completionStatus")))
        data.insert(QStringLiteral("completionStatus"), 0);
    if (!destination.isEmpty())
        data.insert(QStringLiteral("restoreLocation"), destination);
    restoreCompleted({{QStringLiteral("operationType"), 2},
                      {QStringLiteral("operationDetailedType"), 6},
                      {QStringLiteral("profileName"), shouldNotifyProfile},
                      {QStringLiteral("operationData"), data}});
}

void RemoteViewController::didDownloadLatestVersionForFile(const QString &, const QString &)
{
    showRunEnded();
}

void RemoteViewController::versionRestoreDidCancel(const QString &)
{
    showRunEnded();
    KVAppTrace::log(QStringLiteral("Version restore cancelled by the user"));
}

void RemoteViewController::logoutOnMachineAdopt(bool takenOver)
{
    mDeviceCheck->logoutOnMachineAdopt(takenOver);
}

void RemoteViewController::createBucketWithNickname(const QString &nickname, bool performEnum)
{
    mDeviceCheck->createBucketWithNickname(nickname, performEnum);
}

void RemoteViewController::CreateBucketWhenNoDevicesFound(bool isLogin)
{
    mDeviceCheck->CreateBucketWhenNoDevicesFound(isLogin);
}

void RemoteViewController::linkBucketForUser(const QVariantMap &record, bool isLoginTime)
{
    mDeviceCheck->linkBucketForUser(record, isLoginTime);
}

void RemoteViewController::postActionOnAdoptOrLinkCreateFailure(const QString &error)
{
    mDeviceCheck->postActionOnAdoptOrLinkCreateFailure(error);
}

QVariantMap RemoteViewController::deviceInfo() const
{
    return mDeviceCheck->deviceInfo();
}

QString RemoteViewController::currentDeviceId() const
{
    return mDeviceCheck->currentDeviceId();
}

// ================= the local sources

void RemoteViewController::selectLocalRestoreDestination()
{
    mLocal->selectLocalRestoreDestination();
}

void RemoteViewController::clickedDestMenu(const QString &volume)
{
    mLocal->clickedDestMenu(volume);
}

void RemoteViewController::showRestoreView(const QString &volume)
{
    mLocal->showRestoreView(volume);
}

void RemoteViewController::getNickName()
{
    mLocal->getNickName();
}

void RemoteViewController::setNickNameMenu()
{
    mLocal->setNickNameMenu();
}

void RemoteViewController::machineIdChanged(int index)
{
    mLocal->machineIdChanged(index);
}

void RemoteViewController::didReceiveLocalListing(const QVariantMap &answer)
{
    mLocal->didReceiveLocalListing(answer);
}

void RemoteViewController::didReceiveLocalDelete(const QVariantMap &answer)
{
    mItemActions->didReceiveLocalDelete(answer);
}

void RemoteViewController::didReceiveLocalSearchAnswer(const QVariantMap &answer)
{
    mItemActions->didReceiveLocalSearchAnswer(answer);
}

bool RemoteViewController::reIndexRefused() const
{
    return mLocal->reIndexRefused();
}

void RemoteViewController::stopReIndexing()
{
    mLocal->stopReIndexing();
}

void RemoteViewController::reIndexLocalDisk()
{
    mLocal->reIndexLocalDisk();
}

void RemoteViewController::didReceiveReindexAnswer(const QVariantMap &answer)
{
    mLocal->didReceiveReindexAnswer(answer);
}

void RemoteViewController::daemonLinkLost()
{
    mLocal->daemonLinkLost();
    if (mIsRestoreRunning)
        resetView();
}

// ================= the restore set

QStringList RemoteViewController::restoreSetFiles(int detailedType) const
{
    return mRestoreSet->restoreSetFiles(detailedType);
}

QString RemoteViewController::localRestoreSourceVolume() const
{
    return localRestoreSource().isEmpty() ? QString() : QFileInfo(localRestoreSource()).fileName();
}

void RemoteViewController::saveDataToDisk()
{
    mRestoreSet->saveDataToDisk();
}

void RemoteViewController::saveEmptyDataToDisk()
{
    mRestoreSet->saveEmptyDataToDisk();
}

void RemoteViewController::discardRestoreSet()
{
    mRestoreSet->discardRestoreSet();
}

void RemoteViewController::flushRestoreSet()
{
    mRestoreSet->flushRestoreSet();
}

void RemoteViewController::dropListings()
{
    if (mListings)
        mListings->dropAll();
    if (mController)
        mController->reset();
}

// ================= browsing and restoring

void RemoteViewController::restoreInitialise()
{
    if (mRestoreInitialised || !restoreView())
        return;
    mRestoreInitialised = true;
    // The account's kind is known now. A deduplicated account's set
    // belongs to the device chosen at the time: a new page starts empty.
    if (TRUtility::isDedupServer())
        discardRestoreSet();
    setRestoreDestinationUI();
    showSnapshotControls(mSnapshot->isActive());
    selectLocalRestoreDestination();
    refreshRestoreTree();
}

void RemoteViewController::refreshRestoreTree()
{
    // The ticks of the tree going away are saved first: they come back
    // from the saved set, read on the same queue after the save.
    mRestoreSet->queueWaitingSave();
    hideRefreshGuide();
    mListings->dropAll();
    mController->reset();
    mController->listingStarted(QString());
    showListingStatus();
    // The top is listed once the tree holds the saved ticks, which its
    // rows take as they come.
    mRestoreSet->loadPendingSelection([this] { listFolder(QString()); });
}

void RemoteViewController::requestListing(const QString &folderPath)
{
    if (folderPath.isEmpty())
        showListingStatus();
    mController->listingStarted(folderPath);
    listFolder(folderPath);
}

void RemoteViewController::showListingStatus()
{
    if (!localRestoreSource().isEmpty())
        mLocal->showListingStatus();
    else
        showStatus(tr("Listing your account…"));
}

void RemoteViewController::listFolder(const QString &folderPath)
{
    if (!localRestoreSource().isEmpty()) {
        mLocal->requestLocalListing(folderPath);
        return;
    }
    if (isOlderAccount()) {
        auto *listing = new RSyncListingController(mHost->accountUserDetails());
        listing->setPathRoot(folderPath);
        mListings->start(listing);
        return;
    }
    const bool tool = TRUtility::shouldRunCLUCommand();
    const bool started = tool || (TRUtility::isDedupServer() && mSnapshot->isActive()) ? mListings->start(toolListing(folderPath, tool))
                                                                                   : mListings->start(webListing(folderPath));
    if (!started) {
        const QString nothing = tr("This computer has no device of the account yet: there is nothing to list.");
        mController->listingFailed(folderPath, nothing);
        showStatus(nothing);
    }
}

StovaRESTListingController *RemoteViewController::webListing(const QString &folderPath)
{
    KVAppTrace::log(QStringLiteral("Calling Rest API: 0: 0:0 "));
    auto *listing = new StovaRESTListingController(mHost->accountUserDetails());
    listing->setPathRoot(folderPath);
    if (TRUtility::isDedupServer()) {
        listing->setIsDedup(true);
        // The web server takes the device's id without its wrapping.
        listing->setDeviceId(plainDeviceId(currentDeviceId()));
    }
    return listing;
}

StovaListingController *RemoteViewController::toolListing(const QString &folderPath, bool toolSwitch)
{
    KVAppTrace::log(QStringLiteral("Calling CLU Command: %1: 0:0 ").arg(toolSwitch ? 1 : 0));
    auto *listing = new StovaListingController(mHost->accountUserDetails());
    listing->setPathRoot(folderPath);
    listing->setIsDedup(TRUtility::isDedupServer());
    listing->setDeviceId(currentDeviceId());
    if (mSnapshot->isActive())
        listing->setSnapshotEndDate(mSnapshot->endMicroseconds());
    return listing;
}

void RemoteViewController::listingEnded(const QString &folder, qsizetype entries, const QString &error)
{
    const QString carried = folder.isEmpty() ? std::exchange(mStatusAfterListing, QString()) : QString();
    if (!error.isEmpty()) {
        KVAppTrace::log(QStringLiteral("fileListingDidFailWithError %1").arg(error));
        showStatus(tr("The account could not be listed: %1").arg(error.trimmed()));
        if (classifyListError(error) == ListFailure::AccountCancelled) {
            emit listingFinished(folder, false);
            mHost->performLogOutOnAccountCancel();
            return;
        }
    } else if (folder.isEmpty()) {
        showStatus(!carried.isEmpty() ? carried : entries == 0 ? tr("Nothing has been backed up to this account yet.") : QString());
    }
    emit listingFinished(folder, error.isEmpty());
}

QString RemoteViewController::restoreDestination() const
{
    return restoreView() && mRestoreDestinationField ? mRestoreDestinationField->path() : QString();
}

void RemoteViewController::setRestoreDestination(const QString &path)
{
    if (restoreView() && mRestoreDestinationField)
        mRestoreDestinationField->setPath(path);
}

void RemoteViewController::setRestoreDestinationUI()
{
    if (!restoreView())
        return;
    mRestoreView->mRestoreButton->setEnabled(!mIsRestoreRunning);
    const QString account = accountUserName();
    const QString stored = KVRestoreDestination::read(account);
    if (!stored.isEmpty()) {
        setRestoreDestination(stored);
        // A folder on a disk unplugged is made when the disk is back, never
        // in the bare folder the disk is mounted on.
        if (!QFileInfo::exists(stored) && KVRestoreDestination::isParentVolumeExistsForPath(stored))
            QDir().mkpath(stored);
        return;
    }
    const QString folder = KVRestoreDestination::defaultFolder();
    setRestoreDestination(folder);
    QDir().mkpath(folder);
    QString error;
    if (!QFileInfo::exists(KVRestoreDestination::filePath(account)) && !KVRestoreDestination::write(account, folder, &error))
        KVAppTrace::log(QStringLiteral("The restore folder could not be kept: %1").arg(error));
}

QString RemoteViewController::chooseRestoreFolder(const QString &start, QWidget *parent)
{
    if (mChooseFolder)
        return mChooseFolder(start);
    return RestorePageDialogs::chooseRestoreFolder(parent ? parent : mView.data(), start);
}

QString RemoteViewController::openPanel(QWidget *parent, const QString &start)
{
    const QString chosen = chooseRestoreFolder(start.isEmpty() ? restoreDestination() : start, parent);
    const QString folder = chosen.isEmpty() ? restoreDestination() : chosen;
    if (folder.isEmpty())
        return {};
    setRestoreDestination(folder);
    QString error;
    if (!KVRestoreDestination::write(accountUserName(), folder, &error))
        showStatus(tr("The restore folder could not be kept: %1").arg(error));
    return folder;
}

void RemoteViewController::restoreSchedule()
{
    flushRestoreSet();
    if (mRestoresetViewController->restoreFiles().isEmpty()) {
        RestorePageDialogs::showNotice(mView, QStringLiteral("restoreScheduleNotice"), tr("There are no files / folders selected for restore."));
        return;
    }
    if (!mHost->hasRestoreSchedule()
        && !RestorePageDialogs::askQuestion(mView, QStringLiteral("restoreScheduleQuestion"), tr("Would you like to schedule the restore for future date and time?")))
        return;
    mHost->showRestoreScheduler();
}

QString RemoteViewController::deleteQuestion(const QStringList &items, bool fromTrash)
{
    // Named as the user sees them; a long choice shows its first few.
    constexpr int kNamed = 5;
    QStringList names;
    for (const QString &item : items.mid(0, kNamed)) {
        QString name = item;
        while (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        names << QStringLiteral("\u201c%1\u201d").arg(name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name);
    }
    QString what = names.join(QStringLiteral("\n"));
    if (items.size() > kNamed)
        what += QLatin1Char('\n') + tr("and %n more", nullptr, int(items.size() - kNamed));
    const bool one = items.size() == 1;
    if (fromTrash)
        return (one ? tr("Delete %1 from the trash for good?\nIt cannot be put back afterwards.")
                    : tr("Delete these %n items from the trash for good?\n%1\nThey cannot be put back afterwards.", nullptr,
                         int(items.size())))
            .arg(what);
    return (one ? tr("Move %1 from your account to its trash?\nThe trash page can put it back until the trash is emptied (within 30 days).")
                : tr("Move these %n items from your account to its trash?\n%1\nThe trash page can put them back until the trash is "
                     "emptied (within 30 days).",
                     nullptr, int(items.size())))
        .arg(what);
}

QString RemoteViewController::emptyTrashQuestion()
{
    return tr("Your trash items will be automatically deleted within 30 days.\n Would you like to empty the trash items completely?");
}

QString RemoteViewController::refuseWhileRestoreRuns(QWidget *parent) const
{
    if (!mIsRestoreRunning)
        return {};
    const QString refusal = tr("Unable to proceed as another instance of the restore operation is underway.");
    showNotice(parent, QStringLiteral("restoreInProgressNotice"), refusal, tr("Restore in progress"));
    return refusal;
}

void RemoteViewController::showNotice(QWidget *parent, const QString &name, const QString &message, const QString &title) const
{
    RestorePageDialogs::showNotice(parent, name, message, title);
}

bool RemoteViewController::askQuestion(QWidget *parent, const QString &name, const QString &question) const
{
    return RestorePageDialogs::askQuestion(parent, name, question);
}

QString RemoteViewController::destinationRefusal(const QString &path)
{
    if (path.isEmpty())
        return tr("Choose a folder to restore into.");
    const QFileInfo folder(path);
    if (!folder.isAbsolute() || !folder.isDir())
        return tr("The folder \"%1\" does not exist. Choose another folder to restore into.").arg(path);
    // The daemon writes as the desktop user: a folder that user cannot
    // write would only fail file by file.
    if (!userMayWrite(path, KVAppUser::profileName()))
        return tr("You cannot write to \"%1\". Choose another folder to restore into.").arg(path);
    return {};
}

QString RemoteViewController::restoreRefusal() const
{
    if (const QString refusal = refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    if (mLocal->isReIndexInProgress()) {
        const QString refusal = tr("Unable to proceed as database re-indexing is underway.");
        RestorePageDialogs::showNotice(mView, QStringLiteral("reIndexNotice"), refusal);
        return refusal;
    }
    return destinationRefusal(restoreDestination());
}

QString RemoteViewController::startRestore()
{
    if (const QString refusal = refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    if (isVersionViewShown())
        return performVersionRestore();
    // The tree holds the saved set unless it is still read back: nothing
    // ticked is said at once.
    if (!mRestoreSet->isReadingSet() && !mController->hasChosenItems())
        return refuseEmptySet();
    // A destination cleared goes back to the kept one; a folder typed or
    // chosen stays what the user sees and restores into.
    if (restoreDestination().isEmpty())
        setRestoreDestinationUI();
    // What needs no set is refused at once; the set read is asked about
    // again with it.
    if (const QString refusal = restoreRefusal(); !refusal.isEmpty())
        return refuse(refusal);
    // A save still waiting goes first, on the queue the set is read on.
    mRestoreSet->queueWaitingSave();
    // The page shows the restore starting while the set is read: another
    // Restore is refused as during any run, and a stop or a sign-out
    // meanwhile drops it.
    showRestoreStarting(tr("Preparing the restore…"));
    // A drive's restore is the page's from the first look on, as once the
    // set is read.
    mLocal->setLocalSourceRestoreRunning(!localRestoreSource().isEmpty());
    const int asked = ++mRestoreRequestsAsked;
    mRestoreRequestSent = false;
    mRestoreSet->readSavedRecords([this, asked](const QVariantList &records) { restoreSavedSet(records, asked); });
    return {};
}

void RemoteViewController::restoreSavedSet(const QVariantList &records, int asked)
{
    if (asked != mRestoreRequestsAsked || !mIsRestoreRunning)
        return;
    if (!restoreView()) {
        resetRestoreControls(tr("The restore was cancelled: nothing was restored."));
        return;
    }
    if (records.isEmpty()) {
        refuseEmptySet(true);
        return;
    }
    // The start shown is this restore's own, not another run its checks
    // would refuse it for.
    mIsRestoreRunning = false;
    if (const QString refusal = restoreRecords(records, 2); !refusal.isEmpty())
        resetRestoreControls(refusal);
}

QString RemoteViewController::refuseEmptySet(bool ending)
{
    const QString refusal = tr("Please select a file/folder that you wish to restore.");
    if (ending)
        resetRestoreControls(refusal);
    RestorePageDialogs::showNotice(mView, QStringLiteral("restoreSetNotice"), refusal);
    return refusal;
}

QString RemoteViewController::refuse(const QString &refusal)
{
    showStatus(refusal);
    mShownRefusal = refusal;
    return refusal;
}

QString RemoteViewController::restoreRecords(const QVariantList &records, int detailedType, RestoreRequestingPage *requester)
{
    QString refusal = restoreRefusal();
    // Only the tree's own restores follow the snapshot or the local source:
    // a search hit or a trash item is restored from the account as it
    // stands, a hit of a local backup's search (11) from that backup.
    const bool fromTree = detailedType == 2;
    const bool fromLocalSearch = detailedType == 11 && !localRestoreSource().isEmpty();
    const bool snapshot = mSnapshot->isActive() && fromTree;
    const bool saved = fromTree ? mRestoreSet->lastSaveWritten() : refusal.isEmpty() && mRestoreSet->writeRestoreSetFiles(records, detailedType);
    if (refusal.isEmpty() && !saved)
        refusal = tr("The restore set could not be saved.");
    if (!refusal.isEmpty())
        return refuse(refusal);
    setRequestingPage(requester);
    // A drive's items come back where the account's do, and are asked
    // about the same way.
    if (!localRestoreSource().isEmpty() && (fromTree || fromLocalSearch)) {
        // The page is on a drive's restore from the first look on.
        mLocal->setLocalSourceRestoreRunning(true);
        if (TRUtility::isDedupServer())
            sendRestoreRequest(mLocal->localRestoreRequest(records, detailedType));
        else
            lookAtExistingFilesThenSend(records, fromTree, mLocal->localRestoreRequest(records, detailedType));
        return {};
    }
    QVariantMap data;
    if (snapshot)
        data.insert(QStringLiteral("snapShotEndDate"), mSnapshot->endMicroseconds());
    const QVariantMap request = {{QStringLiteral("operationType"), 2},
                                 {QStringLiteral("operationDetailedType"), snapshot ? 5 : detailedType},
                                 {QStringLiteral("operationData"), data}};
    // A deduplicated account puts its items below a computer's folder of
    // the destination, and so does an older account unless every item goes
    // back into the folder it came from: nothing of the destination's own
    // files is asked about there, and the daemon keeps both where one
    // differs.
    if (TRUtility::isDedupServer() || (isOlderAccount() && !olderItemsGoBackInPlace(records, restoreDestination()))) {
        sendRestoreRequest(request);
        return {};
    }
    lookAtExistingFilesThenSend(records, fromTree, request);
    return {};
}

// An older account's item path is its snapshot folder (when it has one),
// the computer's folder and the path it was backed up from.
bool RemoteViewController::olderItemsGoBackInPlace(const QVariantList &records, const QString &destination)
{
    const QString folder = QDir::cleanPath(destination);
    for (const QVariant &value : records) {
        // Below a snapshot folder the path is as the computer had it.
        QStringList parts = TRUtility::parentFolderAndFilePath(value.toMap().value(QStringLiteral("FileName")).toString())
                                .value(1)
                                .split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() < 3)
            return false;
        parts.removeFirst();
        parts.removeLast();
        if (QLatin1Char('/') + parts.join(QLatin1Char('/')) != folder)
            return false;
    }
    return !records.isEmpty();
}

// The look runs as the desktop user, off the window's thread; the page shows
// the restore starting and takes no other restore meanwhile.
void RemoteViewController::lookAtExistingFilesThenSend(const QVariantList &records, bool withTree, const QVariantMap &request)
{
    showRestoreStarting(tr("Looking at the files already in the restore folder…"));
    const QString destination = restoreDestination();
    const QPointer<RemoteViewController> self(this);
    // A stop or a sign-out while the files are looked at (or asked about)
    // drops this start: its request must not go out after it.
    const int asked = mRestoreRequestsAsked;
    // Only the facts of the tree's ticked nodes are taken here; what the
    // records name of them is found off the window's thread (a set of a
    // folder's 100,000 items is some hundred milliseconds of look-ups).
    (void)QtConcurrent::run([self, records, listed = RestoreExistingFiles::listedOf(withTree ? mController : nullptr), request, destination,
                             asked] {
        const QStringList files = RestoreExistingFiles::differingFiles(RestoreExistingFiles::lookFor(records, destination, listed));
        QMetaObject::invokeMethod(
            qApp,
            [self, files, request, destination, asked] {
                if (self)
                    self->existingFilesLooked(files, destination, request, asked);
            },
            Qt::QueuedConnection);
    });
}

void RemoteViewController::existingFilesLooked(const QStringList &files, const QString &destination, QVariantMap request, int asked)
{
    const auto dropped = [&] { return asked != mRestoreRequestsAsked || !mIsRestoreRunning; };
    if (dropped())
        return;
    mExistingFiles.setChoice(RestoreExistingFiles::Choice::KeepBoth);
    // The page went meanwhile (a sign-out): nothing goes out.
    if (!restoreView()) {
        resetRestoreControls(tr("The restore was cancelled: nothing was restored."));
        return;
    }
    if (!files.isEmpty()) {
        const std::optional<RestoreExistingFiles::Choice> answer =
            mExistingFilesAsker ? mExistingFilesAsker(files, destination) : RestorePageDialogs::askAboutExistingFiles(mView, files, destination);
        if (dropped())
            return;
        if (!answer) {
            resetRestoreControls(tr("The restore was cancelled: nothing was restored."));
            return;
        }
        mExistingFiles.setChoice(*answer);
    }
    request.insert(QStringLiteral("operationData"), mExistingFiles.withChoice(request.value(QStringLiteral("operationData")).toMap()));
    sendRestoreRequest(request);
}

QString RemoteViewController::performVersionRestore(VersionViewController *panel, RestoreRequestingPage *requester)
{
    const bool own = !panel || panel == mVersionViewController;
    if (own && mLocalVersions->isShowingLocalVersions())
        return mLocalVersions->restoreChosenVersion();
    const QVariantMap request = (own ? mVersionViewController : panel)->fileVersionRestoreRequest();
    QString refusal = restoreRefusal();
    if (refusal.isEmpty() && request.isEmpty())
        refusal = tr("Choose the version to restore in the list of versions first.");
    if (!refusal.isEmpty())
        return refuse(refusal);
    if (own)
        removeVersionView();
    setRequestingPage(requester);
    sendRestoreRequest(request);
    return {};
}

void RemoteViewController::setRequestingPage(RestoreRequestingPage *requester)
{
    mRequestingPage = requester;
    mRequestingPageObject = dynamic_cast<QObject *>(requester);
    mHost->restoreRequestedBy(requester);
}

RestoreRequestingPage *RemoteViewController::takeRequestingPage()
{
    RestoreRequestingPage *requester = mRequestingPageObject ? mRequestingPage : nullptr;
    setRequestingPage(nullptr);
    return requester;
}

QVariantMap RemoteViewController::accountUserDetails() const
{
    return mHost->accountUserDetails();
}

void RemoteViewController::sendToDaemon(const QVariantMap &message)
{
    mHost->sendToDaemon(message);
}

void RemoteViewController::openServicePage(const QString &pathAndQuery)
{
    mHost->openServicePage(pathAndQuery);
}

void RemoteViewController::sendRestoreRequest(QVariantMap request)
{
    QVariantMap operationData = request.value(QStringLiteral("operationData")).toMap();
    // A restore dragged out of the tree names its own folder.
    if (!operationData.contains(QStringLiteral("restoreLocation")))
        operationData.insert(QStringLiteral("restoreLocation"), QDir::cleanPath(restoreDestination()));
    const bool local = request.value(QStringLiteral("operationType")).toInt() == 3;
    // The device this page lists is the one the daemon restores from; an
    // empty id would replace the daemon's own. A local restore names its
    // drive instead.
    if (TRUtility::isDedupServer() && !currentDeviceId().isEmpty() && !local)
        operationData.insert(QStringLiteral("deviceID"), currentDeviceId());
    request.insert(QStringLiteral("operationData"), operationData);
    request.insert(QStringLiteral("actionType"), 0);
    mLocal->setLocalSourceRestoreRunning(local);
    showRestoreStarting(tr("Preparing the restore…"));
    // A stop asked while the service is still asked about this computer
    // drops the request: it must not go out after the stop.
    const int asked = ++mRestoreRequestsAsked;
    mRestoreRequestSent = false;
    const auto send = [this, request, asked] {
        if (asked != mRestoreRequestsAsked || !mIsRestoreRunning)
            return;
        if (mHost->sendDataToDaemonForCoreOperationWithDetails(request)) {
            mRestoreRequestSent = true;
            return;
        }
        // No run will report on a request that did not go out: the page
        // can restore again.
        KVAppTrace::log(QStringLiteral("Restore request of %1 not sent").arg(accountUserName()));
        resetRestoreControls(runRequestNotSentMessage(tr("The restore was not started")));
    };
    // Only what comes from the account online asks the service first.
    if (local || !mHost->checksTrustedDevice()) {
        send();
        return;
    }
    mTrustedDeviceCheck->checkForTrustedIP(send,
                                           [this, asked](const QString &why) {
                                               // A run the user stopped meanwhile (a sign-out
                                               // in its first moment) is over: no alert of it.
                                               if (asked != mRestoreRequestsAsked || !mIsRestoreRunning)
                                                   return;
                                               // The service could not say: an alert. A closed
                                               // code window is the user's own choice.
                                               if (!why.isEmpty())
                                                   RestorePageDialogs::showNotice(mView, QStringLiteral("trustedDeviceNotice"), why);
                                               resetRestoreControls(why);
                                           });
}

void RemoteViewController::showRestoreStarting(const QString &what)
{
    mIsRestoreRunning = true;
    mIsInteractive = true;
    mRestoreView->mRestoreButton->setEnabled(false);
    mRestoreView->mRestoreSummaryPanel->hide();
    mRestoreView->mProgressPanel->show();
    mRestoreView->mOpLabel->setText(what);
    mRestoreView->mOutputLabel->clear();
    // Busy until the daemon has listed the run's files.
    mPercentageGate.reset();
    mBarPercentage = 0;
    mRestoreView->mProgressBar->setRange(0, 0);
    mHost->setRestoreMiniPercentage(QStringLiteral("0 %"));
    mHost->setRestoreMiniProgressHidden(false);
    showStatus(QString());
    // Pause and Stop wait for the daemon to take the run.
    mIsRestorePaused = false;
    mIsStopping = false;
    mRunAcknowledged = false;
    mStopWhenTaken = false;
    // A drag out says so once its request is on its way.
    mIsDragDropRestore = false;
    updateRunControls(what);
}

void RemoteViewController::resetRestoreControls(const QString &why)
{
    endRun();
    mHost->setRestoreMiniProgressHidden(true);
    mHost->setRestoreMiniPercentage(QStringLiteral("0 %"));
    const QString shown =
        why.isEmpty() ? tr("The restore was not started: this computer has not been confirmed as a trusted device.") : why;
    // The search and trash pages wait for the end of the restores they ask for.
    if (RestoreRequestingPage *requester = takeRequestingPage())
        requester->operationDidFailWithError(shown);
    emit restoreEnded(shown);
    if (!restoreView())
        return;
    mRestoreView->mRestoreButton->setEnabled(true);
    mRestoreView->mProgressPanel->hide();
    showStatus(shown);
}

// ================= snapshots

SnapshotCalendar *RemoteViewController::calendarWindow() const
{
    return mSnapshot->calendarWindow();
}

void RemoteViewController::snapShotForDedupAction()
{
    mSnapshot->snapShotForDedupAction();
}

void RemoteViewController::enterSnapshotView(const QDateTime &moment)
{
    mSnapshot->enterSnapshotView(moment);
}

void RemoteViewController::leaveSnapshotView()
{
    mSnapshot->leaveSnapshotView();
}

void RemoteViewController::showSnapshotControls(bool snapshot)
{
    mRestoreView->mSnapshotBackupLabel->setVisible(snapshot);
    mRestoreView->mChangeDateBtn->setVisible(snapshot);
    mRestoreView->mBackButton->setVisible(snapshot);
    mRestoreView->mRefreshButton->setVisible(!snapshot);
    // The hint points at the Refresh the snapshot hides.
    if (snapshot)
        hideRefreshGuide();
    // The trash and the snapshots are the account's online; a search finds
    // the files as they are now, online or in the local backup shown (the
    // daemon searches that backup's database), never as a snapshot shows
    // them. An older account keeps no trash; the daemon searches it.
    const bool online = localRestoreSource().isEmpty();
    const bool storageAccount = online && !isOlderAccount();
    mRestoreView->mViewTrashButton->setVisible(!snapshot && storageAccount);
    mRestoreView->mSearchButton->setVisible(!snapshot && (online || !isOlderAccount()));
    // Links are to the account's items as they stand.
    mRestoreView->mShareFileBUtton->setVisible(!snapshot && storageAccount);
    mRestoreView->mSnapShotForDedup->setVisible(!snapshot && online && TRUtility::isDedupServer());
    mRestoreView->mSnapshotsSwitch->setVisible(!snapshot && online && isOlderAccount());
    // Only the storage service keeps versions of a file.
    mRestoreView->mOutlineView->setColumnHidden(RestoreTreeModel::VersionColumn, !storageAccount);
    const QVariantMap details = mHost->accountUserDetails();
    mController->setSnapshotNames(online && isOlderAccount() ? details.value(QStringLiteral("Username")).toString() : QString(),
                                  details.value(QStringLiteral("KavoraUsername")).toString());
    if (online && isOlderAccount())
        mItemActions->showSnapshotsSwitch(RSyncSnapshotsController::FetchSnapshotStatusForUser(details.value(QStringLiteral("Username")).toString()));
    mRestoreView->mDestination->setEnabled(!snapshot);
}

void RemoteViewController::didReceiveOperationProgress(const QVariantMap &report)
{
    if (!restoreView())
        return;
    const int type = report.value(QStringLiteral("progressType")).toInt();
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
        restoreProgressed(report, type);
        break;
    case 6:
        restoreCompleted(report);
        break;
    case 4:
    case 5:
        // The daemon held the run or let it go on (asked by any page, or by
        // another client of the account); of no run the page shows, it is
        // a report the page does not know.
        if (mIsRestoreRunning) {
            restorePausedOrResumed(type == 4);
            break;
        }
        [[fallthrough]];
    default:
        KVAppTrace::log(QStringLiteral("ProgressIssue Couldn't recognize progressType %1 %2").arg(type).arg(reportText(report)));
    }
}

void RemoteViewController::restoreProgressed(const QVariantMap &report, int type)
{
    if (report.value(QStringLiteral("operationType")).toInt() == 3 && !mLocal->isLocalSourceRestoreRunning())
        mLocal->followLocalRestore();
    // The first report of a run, or its start: what the page said of an
    // earlier run goes, and a scheduled run changes what the scheduler's
    // summary says.
    if (type == 0 || !mIsRestoreRunning) {
        mRestoreView->mRestoreSummaryPanel->hide();
        showStatus(QString());
        if (!mIsInteractive)
            mHost->displayNextSchedule();
    }
    // A restore this page did not start (another client, a schedule) shows
    // too; the daemon runs it: it can be held and stopped by its kind.
    const bool firstReport = !mIsRestoreRunning || !mRunAcknowledged;
    mPercentageGate.takeOperationReport(type, report.value(QStringLiteral("operationData")).toMap(), firstReport);
    setIsRestoreRunning(true);
    mRunningOperationType = report.value(QStringLiteral("operationType")).toInt() == 3 ? 3 : 2;
    mRunningDetailedType = report.value(QStringLiteral("operationDetailedType")).toInt();
    const QVariantMap runData = report.value(QStringLiteral("operationData")).toMap();
    if (runData.contains(QStringLiteral("pauseState")))
        mIsRestorePaused = runData.value(QStringLiteral("pauseState")).toBool();
    mRestoreView->mRestoreButton->setEnabled(false);
    mRestoreView->mProgressPanel->show();
    mHost->setRestoreMiniProgressHidden(false);
    if (type == 0 || type == 2) {
        mRestoreView->mOpLabel->setText(showPercentage(QString()));
    } else if (type == 1) {
        const QVariantMap progress = report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("progressData")).toMap();
        const QString file = progress.value(QStringLiteral("filename")).toString();
        if (!file.isEmpty())
            mRestoreView->mOutputLabel->setText(tr("Restoring %1").arg(RestoreTreeModel::displayName(file)));
        mRestoreView->mOpLabel->setText(showPercentage(progress.value(QStringLiteral("percentage")).toString()));
    } else if (type == 3) {
        // Joined at a retry, the page says no more of the run than that.
        if (firstReport)
            mRestoreView->mOpLabel->setText(showPercentage(QString()));
        mRestoreView->mOutputLabel->setText(tr("Retrying..."));
    }
    if (!mIsStopping)
        updateRunControls(mIsRestorePaused ? tr("Paused") : mRestoreView->mOpLabel->text());
}

void RemoteViewController::restorePausedOrResumed(bool paused)
{
    mIsRestorePaused = paused;
    if (mIsStopping)
        return;
    if (!mRunningJob.isEmpty()) {
        showJobLine();
        return;
    }
    const QString line = paused ? tr("Paused") : tr("Restoring…");
    mRestoreView->mOpLabel->setText(line);
    updateRunControls(line);
}

void RemoteViewController::runTaken()
{
    mRunAcknowledged = true;
    if (!mStopWhenTaken)
        return;
    mStopWhenTaken = false;
    // After the report that told of the run has been taken in whole.
    QTimer::singleShot(0, this, [this] { stopProcess(); });
}

void RemoteViewController::stopProcess()
{
    if (!mIsRestoreRunning || mIsStopping)
        return;
    if (!mRunAcknowledged) {
        KVAppTrace::log(QStringLiteral("Stop restore process %1 once the daemon takes the run").arg(accountUserName()));
        mStopWhenTaken = true;
        return;
    }
    KVAppTrace::log(QStringLiteral("Stop restore process %1").arg(accountUserName()));
    // Not sent, the run goes on as far as the page knows, paused if it was,
    // with its Pause and Stop.
    if (!sendRunAction(3)) {
        runActionNotSent(tr("The restore was not stopped"));
        return;
    }
    // The page stays on the run until the daemon says it ended: a restore
    // asked for before then would not be taken.
    mIsStopping = true;
    const QString line = tr("Stopping restore operation...");
    if (restoreView())
        mRestoreView->mOpLabel->setText(line);
    updateRunControls(line);
}

void RemoteViewController::stopProcessBeforeSignOut()
{
    // The link hands the daemon its requests in order: the stop reaches it
    // after the start it follows, which the daemon has taken by then.
    if (mIsRestoreRunning && !mRunAcknowledged && !mIsStopping && !mRestoreRequestSent) {
        KVAppTrace::log(QStringLiteral("Restore request of %1 dropped before it went out: the user signed out").arg(accountUserName()));
        ++mRestoreRequestsAsked;
        resetRestoreControls(tr("The restore was stopped."));
        return;
    }
    if (mIsRestoreRunning && !mRunAcknowledged && !mIsStopping) {
        KVAppTrace::log(QStringLiteral("Stop restore process %1 before the sign-out, with the run not reported yet").arg(accountUserName()));
        mRunAcknowledged = true;
        mStopWhenTaken = false;
    }
    stopProcess();
}

void RemoteViewController::restoreRefusedByTheDaemon(const QString &why)
{
    // Only a request that went out and was not taken: a run the daemon
    // reported is this page's own and goes on.
    if (isRunAwaitingTheDaemon() && mRestoreRequestSent && !mIsStopping)
        resetRestoreControls(why);
}

void RemoteViewController::accountSignedOut()
{
    if (mIsRestoreRunning && mIsStopping)
        resetRestoreControls(tr("The restore was stopped."));
}

void RemoteViewController::setIsRestoreRunning(bool running)
{
    if (running) {
        mIsRestoreRunning = true;
        runTaken();
        return;
    }
    // Its reports go to no page now: left marked, the run would refuse
    // every restore of the next sign-in.
    if (mIsRestoreRunning)
        resetRestoreControls(tr("The restore goes on for the account signed out."));
}

// The restore's source is the page's local-source state: an online run is
// one of no drive.
void RemoteViewController::setIsOnlineRestoreRunning(bool online)
{
    mLocal->setLocalSourceRestoreRunning(!online);
}

bool RemoteViewController::isOnlineRestoreRunning() const
{
    return mIsRestoreRunning && !mLocal->isLocalSourceRestoreRunning();
}

void RemoteViewController::pauseProcess()
{
    if (!mIsRestoreRunning || !mRunAcknowledged || mIsStopping || mIsRestorePaused)
        return;
    if (!sendRunAction(1)) {
        runActionNotSent(tr("The restore was not paused"));
        return;
    }
    restorePausedOrResumed(true);
}

void RemoteViewController::resumeProcess()
{
    if (!mIsRestoreRunning || !mRunAcknowledged || mIsStopping || !mIsRestorePaused)
        return;
    if (!sendRunAction(2)) {
        runActionNotSent(tr("The restore was not resumed"));
        return;
    }
    restorePausedOrResumed(false);
}

void RemoteViewController::runActionNotSent(const QString &what)
{
    KVAppTrace::log(QStringLiteral("%1 for %2: the request could not be sent").arg(what, accountUserName()));
    const QString message = runRequestNotSentMessage(what);
    showStatus(message);
    emit runRequestNotSent(message);
}

// The daemon acts on the account's running restore of that kind, when this
// desktop user started it.
bool RemoteViewController::sendRunAction(int action)
{
    // A run the daemon reports by its job's state is held and stopped as
    // that job.
    if (!mRunningJob.isEmpty()) {
        const QString state = action == 1 ? QStringLiteral("Pause") : action == 2 ? QStringLiteral("Resume") : QStringLiteral("Stop");
        return mHost->sendToDaemonWhileLinked({{QStringLiteral("type"), QStringLiteral("BackupRestore")},
                             {QStringLiteral("data"),
                              QVariantMap{{QStringLiteral("Profile"), KVAppUser::profileName()},
                                          {QStringLiteral("mpcName"), TRUtility::mpcName()},
                                          {QStringLiteral("UserName"), accountUserName()},
                                          {QStringLiteral("JobType"), QStringLiteral("IntRestore")},
                                          {QStringLiteral("State"), state},
                                          {QStringLiteral("isLocalRestore"), mRunningJob == QLatin1String("IntLocalRestore")},
                                          {QStringLiteral("isWifiRestore"), false}}}});
    }
    return mHost->sendDataToDaemonForCoreOperationWithDetails({{QStringLiteral("operationType"), mRunningOperationType},
                                                        {QStringLiteral("operationDetailedType"), mRunningDetailedType},
                                                        {QStringLiteral("actionType"), action},
                                                        {QStringLiteral("operationData"), QVariantMap()}});
}

void RemoteViewController::attachRunControls(RestoreRunControls *controls)
{
    if (!controls)
        return;
    mRunControls.removeAll(nullptr);
    mRunControls.append(controls);
    connect(controls->mPauseButton, &QPushButton::clicked, this, [this] {
        if (mIsRestorePaused)
            resumeProcess();
        else
            pauseProcess();
    });
    connect(controls->mStopButton, &QPushButton::clicked, this, &RemoteViewController::stopProcess);
    controls->showRun(mIsRestoreRunning, mIsRestorePaused, !mRunAcknowledged || mIsStopping, mRunLine,
                      shownPercentage(), restoreView() ? mRestoreView->mOutputLabel->text() : QString());
}

void RemoteViewController::updateRunControls(const QString &line)
{
    mRunLine = line;
    mRunControls.removeAll(nullptr);
    const int percentage = shownPercentage();
    const QString file = restoreView() ? mRestoreView->mOutputLabel->text() : QString();
    for (const QPointer<RestoreRunControls> &controls : std::as_const(mRunControls))
        controls->showRun(mIsRestoreRunning, mIsRestorePaused, !mRunAcknowledged || mIsStopping, line, percentage, file);
    if (mIsRestoreRunning)
        emit runStateShown(percentage);
}

void RemoteViewController::endRun()
{
    mPercentageGate.reset();
    mBarPercentage = 0;
    if (restoreView()) {
        mRestoreView->mProgressBar->setRange(0, 100);
        mRestoreView->mProgressBar->setValue(0);
    }
    mRunningJob.clear();
    mElapsedTimer->stop();
    mIsRestoreRunning = false;
    mIsTrashTreeViewRestoreRunning = false;
    mIsRestorePaused = false;
    mIsStopping = false;
    mRunAcknowledged = false;
    mStopWhenTaken = false;
    mLocal->setLocalSourceRestoreRunning(false);
    mRestoreSet->putBackBorrowedRestoreSet();
    updateRunControls(QString());
    mLocal->runEnded();
}

// The daemon that ran the restore is gone (its restart ends every run): the
// page takes restores again, and the page that asked hears that it ended.
void RemoteViewController::resetView()
{
    mIsInteractive = true;
    if (mIsRestoreRunning)
        resetRestoreControls(tr("The restore ended when the connection to the Kavora service was lost. Start it again once "
                                "the service is back: the files restored so far stay."));
    if (!restoreView())
        return;
    // A sign-out in progress leaves Restore off until the next sign-in.
    const QString marker = KVAppUser::homePath(QStringLiteral("DisconnectFilePath"), {accountUserName()});
    mRestoreView->mRestoreButton->setEnabled(KVStringExtensions::loadStringFromFile(marker) != QLatin1String("1"));
}

QStringList RemoteViewController::summaryLines(const QString &outcome, const QString &start, const QString &end, qint64 considered,
                                              qint64 present, qint64 restored, const QVariant &size)
{
    return {outcome,
            tr("Start Time: %1").arg(start),
            tr("End  Time: %1").arg(end),
            QString(),
            tr("Files considered for restore: %1").arg(considered),
            tr("Files already present in the restore location: %1").arg(present),
            tr("Files restored now: %1, Size: %2").arg(restored).arg(TRUtility::formatedFileSizeAsString(size))};
}

void RemoteViewController::showRunEnded()
{
    const bool scheduled = !mIsInteractive;
    endRun();
    mIsInteractive = true;
    mRestoreView->mRestoreButton->setEnabled(true);
    mRestoreView->mProgressPanel->hide();
    mHost->setRestoreMiniProgressHidden(true);
    mHost->setRestoreMiniPercentage(QStringLiteral("0 %"));
    // The scheduler has moved the job on by now: its summary says when it
    // runs next, not that it runs.
    if (scheduled)
        mHost->displayNextSchedule();
}

// ================= the job-state reports

void RemoteViewController::didreceiveProgressMessage(const QVariantMap &data, const QString &state, const QString &job)
{
    if (!restoreView())
        return;
    static const QStringList kEnds = {QStringLiteral("Success"), QStringLiteral("FailWithError"), QStringLiteral("Cancel"),
                                      QStringLiteral("FailWithOverQuota")};
    static const QStringList kRunning = {QStringLiteral("Start"), QStringLiteral("SizeCalculated"), QStringLiteral("InProgress"),
                                         QStringLiteral("Elapsedtime"), QStringLiteral("Retry")};
    if (kEnds.contains(state)) {
        if (mIsRestoreRunning && mRunningJob == job)
            jobEnded(data, state);
        return;
    }
    if (!kRunning.contains(state))
        return;
    // A job this page did not start (the dashboard, the scheduler, another
    // client) shows from its first report on.
    const bool firstReport = !mIsRestoreRunning || mRunningJob != job;
    mPercentageGate.takeJobState(state, data, firstReport);
    if (firstReport) {
        mRunningJob = job;
        mIsInteractive = job != QLatin1String("SchRestore");
        mIsRestoreRunning = true;
        mIsRestorePaused = false;
        mIsStopping = false;
        runTaken();
        mElapsedSeconds = 0;
        mRestoreView->mRestoreSummaryPanel->hide();
        mRestoreView->mRestoreButton->setEnabled(false);
        mRestoreView->mProgressPanel->show();
        mBarPercentage = 0;
        mRestoreView->mOutputLabel->clear();
        mRunLine = tr("Restoring…");
        mHost->setRestoreMiniPercentage(QStringLiteral("0 %"));
        mHost->setRestoreMiniProgressHidden(false);
        showStatus(QString());
        if (!mIsInteractive)
            mHost->displayNextSchedule();
    }
    if (state == QLatin1String("InProgress")) {
        if (const QString file = pageField(data, "filename"); !file.isEmpty())
            mRestoreView->mOutputLabel->setText(tr("Restoring %1").arg(RestoreTreeModel::displayName(file)));
        mTotalFileCount = data.value(QStringLiteral("totalFileCount")).toLongLong();
        mRunLine = showPercentage(pageField(data, "percentage"));
    } else if (state == QLatin1String("SizeCalculated") || state == QLatin1String("Start")) {
        mRunLine = showPercentage(QString());
    } else if (firstReport) {
        // The bar of a run joined here follows the gate from its first
        // report on; the line says no more than that the run goes.
        showPercentage(QString());
    }
    if (state == QLatin1String("Retry")) {
        mRestoreView->mOutputLabel->setText(tr("Retrying..."));
    } else if (state == QLatin1String("Elapsedtime")) {
        // The daemon counts from here; the page shows the time every second.
        mElapsedSeconds = 0;
        mElapsedTimer->start();
    }
    showJobLine();
}

// Until the run's files are all listed its percentage says nothing: the
// bar runs busy. The line that says how far the run is.
QString RemoteViewController::showPercentage(const QString &percentage)
{
    QProgressBar *bar = mRestoreView->mProgressBar;
    if (!mPercentageGate.shouldDisplayRestorePercentage()) {
        bar->setRange(0, 0);
        return tr("Restoring…");
    }
    // A report without a figure keeps the last one shown; the figures told
    // while the files were listed said nothing: the bar opens at 0.
    const int value = percentage.isEmpty() ? mBarPercentage
                                           : std::clamp(int(QString(percentage).remove(QLatin1Char('%')).trimmed().toDouble()), 0, 100);
    mBarPercentage = value;
    bar->setRange(0, 100);
    bar->setValue(value);
    mHost->setRestoreMiniPercentage(QStringLiteral("%1 %").arg(value));
    return tr("Restoring… %1%").arg(value);
}

int RemoteViewController::shownPercentage() const
{
    return mPercentageGate.shouldDisplayRestorePercentage() ? mBarPercentage : RestoreRunControls::kBusy;
}

void RemoteViewController::showJobLine()
{
    if (mIsStopping)
        return;
    const QString line = mIsRestorePaused ? tr("Paused") : mRunLine;
    const QString shown = mElapsedTimer->isActive() ? tr("%1  Elapsed time: %2").arg(line, KVDisplayFormat::duration(mElapsedSeconds)) : line;
    mRestoreView->mOpLabel->setText(shown);
    updateRunControls(shown);
}

void RemoteViewController::displayRestoreSummary(QStringList lines, RestoreRequestingPage *requester)
{
    mRestoreView->mRestoreSummaryTextView->setPlainText(lines.join(QLatin1Char('\n')));
    mRestoreView->mRestoreSummaryPanel->show();
    if (!requester)
        return;
    // The page that asked opens it with the words it says a success in.
    if (const QString words = requester->successWording(); !words.isEmpty() && !lines.isEmpty())
        lines.first() = words;
    requester->restoreSummaryDidArrive(lines.join(QLatin1Char('\n')));
}

void RemoteViewController::jobEnded(const QVariantMap &data, const QString &state)
{
    showRunEnded();
    const auto count = [&data](const char *key) { return data.value(QLatin1String(key)).toLongLong(); };
    const bool success = state == QLatin1String("Success");
    const bool cancelled = state == QLatin1String("Cancel");
    const QString error = pageField(data, "ErrorString").trimmed();
    const QString outcome = success ? tr("The restore finished.") : cancelled ? tr("The restore was stopped.") : tr("The restore failed.");
    // The job counts its files to its end; the page's count is only that of
    // the last progress line it saw, none at all for a job that reported
    // no file on the way.
    const qint64 considered = data.contains(QStringLiteral("filesConsideredForRestore")) ? count("filesConsideredForRestore")
                                                                                        : mTotalFileCount;
    QStringList lines = summaryLines(outcome, KVDisplayFormat::sessionTime(pageField(data, "StartTime")),
                                     KVDisplayFormat::dateTime(QDateTime::currentDateTime()), considered,
                                     count("incSuccessFileCount"), count("succesFileCount"), data.value(QStringLiteral("restoreSize")));
    // The job's own count line, written as the job reports have always
    // carried it (not translated).
    if (count("failureFileCount") != 0)
        lines << QStringLiteral("Files failed to Restore: %1").arg(count("failureFileCount"));
    if (!success && !error.isEmpty())
        lines << error;
    const QString summary = lines.join(QLatin1Char('\n'));
    // The summary is for this desktop user's own restore, not one started
    // from the dashboard.
    const bool own = pageField(data, "Profile") == KVAppUser::profileName() && !data.value(QStringLiteral("isRemoteStart")).toBool();
    const QString told = error.isEmpty() || success ? outcome : outcome + QLatin1Char(' ') + error;
    // A reason too short to say anything is replaced by the general text.
    const QString reason = error.size() >= 6 ? tr("\nUnable to continue the operation. \nReason: %1.").arg(error)
                                             : tr("Unable to continue operation.");
    if (success)
        showStatus(tr("Restore completed successfully"));
    RestoreRequestingPage *requester = takeRequestingPage();
    if (success && own) {
        displayRestoreSummary(lines, requester);
    } else if (!success && own) {
        const bool failed = state == QLatin1String("FailWithError");
        showStatus(failed ? reason.trimmed() : told);
        if (failed)
            KVAppTrace::log(QStringLiteral("Restore operationDidFailWithError==%1").arg(reason));
    }
    if (requester) {
        if (success)
            requester->operationDidFinishSuccessfully(requester->successWording().isEmpty() ? outcome : requester->successWording());
        else if (cancelled)
            requester->operationDidCancel(outcome);
        else
            requester->operationDidFailWithError(told);
    }
    if (state == QLatin1String("FailWithError"))
        reactToRestoreFailure(error);
    emit restoreEnded(summary);
}

void RemoteViewController::restoreCompleted(const QVariantMap &report)
{
    const QVariantMap data = report.value(QStringLiteral("operationData")).toMap();
    const int status = data.value(QStringLiteral("completionStatus")).toInt();
    KVAppTrace::log(QStringLiteral("received restore completion with data %1").arg(status));
    // 0 done, 1 failed, 2 stopped; anything else is no end the page knows
    // (the main controller still takes the job off its list).
    if (status < 0 || status > 2) {
        KVAppTrace::log(QStringLiteral("ProgressIssue Couldn't recognize completionCode %1 %2").arg(status).arg(reportText(report)));
        return;
    }
    showRunEnded();
    const QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
    const auto count = [&stats](const char *key) { return stats.value(QLatin1String(key)).toLongLong(); };
    const QString outcome = status == 0 ? tr("The restore finished.") : status == 2 ? tr("The restore was stopped.")
                                                                                    : tr("The restore failed.");
    const QString error = pageField(stats, "errorString").trimmed();
    QStringList lines = summaryLines(outcome, KVDisplayFormat::sessionTime(pageField(stats, "startTime")),
                                     KVDisplayFormat::sessionTime(pageField(stats, "endTime")), count("fileCountConsideredForEngine"),
                                     count("fileCountSyncForEngine"), count("fileCountSuccessForEngine"),
                                     stats.value(QStringLiteral("totalBackedUpFileSizeForEngine")));
    // Local files that differed from the restored copies, as chosen (a
    // restore nobody was asked about keeps both).
    if (count("fileCountReplacedForEngine") != 0)
        lines << tr("Local files replaced by the restored copy: %1").arg(count("fileCountReplacedForEngine"));
    if (count("fileCountKeptBothForEngine") != 0)
        lines << tr("Local files kept, the restored copy beside them: %1").arg(count("fileCountKeptBothForEngine"));
    if (count("fileCountSkippedForEngine") != 0)
        lines << tr("Files skipped, the local file kept: %1").arg(count("fileCountSkippedForEngine"));
    if (count("fileCountFailureForEngine") != 0)
        lines << tr("Files failed to restore: %1").arg(count("fileCountFailureForEngine"));
    if (!error.isEmpty())
        lines << error;
    // A restore dragged out went to the drag's own folder.
    const QString asked = mIsDragDropRestore ? mDragDropRestoreLocation : restoreDestination();
    const QString location = pageField(data, "restoreLocation").isEmpty() ? asked : pageField(data, "restoreLocation");
    lines << tr("Restored to: %1").arg(location);
    mLastRestoreLocation = location;
    // The summary is for the desktop user who asked for the restore, and
    // only when it went through; a failure or a stop of this user's restore
    // is said under the tree. A file's older version restored is offered
    // to be viewed instead.
    const bool ownProfile = report.value(QStringLiteral("profileName")).toString() == KVAppUser::profileName();
    const int detailedType = report.value(QStringLiteral("operationDetailedType")).toInt();
    const bool versionRestore = detailedType == 6 || detailedType == 7;
    const QString told = error.isEmpty() ? outcome : outcome + QLatin1Char(' ') + error;
    RestoreRequestingPage *requester = takeRequestingPage();
    if (status == 0 && versionRestore) {
        if (ownProfile)
            RestorePageDialogs::offerToViewRestoredVersion(mView, location);
    } else if (status == 0 && KVOperationSummary::shouldDisplaySummaryForOperationWithDetails(report, KVAppUser::profileName())) {
        // One summary, in the same panel on the page that asked too.
        displayRestoreSummary(lines, requester);
    } else if (status != 0 && ownProfile) {
        showStatus(told);
    }
    // The set stays as it was; the list shows what the files hold now.
    mRestoreSet->updateRestoreSet();
    if (requester) {
        if (status == 0)
            requester->operationDidFinishSuccessfully(requester->successWording().isEmpty() ? outcome : requester->successWording());
        else if (status == 1)
            requester->operationDidFailWithError(told);
        else
            requester->operationDidCancel(outcome);
    }
    if (status == 1)
        reactToRestoreFailure(error);
    emit restoreEnded(lines.join(QLatin1Char('\n')));
}

void RemoteViewController::reactToRestoreFailure(const QString &error)
{
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("failed to get the device information")) || lower.contains(QLatin1String("invalid device id")))
        checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
    else if (lower.contains(QLatin1String("encryption verification failed")))
        mHost->ShowAlertForEncryptionVerification();
}

QString RemoteViewController::summaryText() const
{
    return restoreView() ? mRestoreView->mRestoreSummaryTextView->toPlainText() : QString();
}

// ================= the tree's items

QMenu *RemoteViewController::contextMenuForIndex(const QModelIndex &index)
{
    return RestorePageDialogs::makeMenu(mView, mItemActions->menuEntriesFor(mController->nodeAtIndex(index)));
}

void RemoteViewController::switchSnapshots()
{
    mItemActions->switchSnapshots();
}

void RemoteViewController::deleteItems(const QStringList &itemPaths)
{
    mItemActions->deleteItems(itemPaths);
}

QString RemoteViewController::renameItem(const QString &itemPath, const QString &newName)
{
    return mItemActions->renameItem(itemPath, newName);
}

void RemoteViewController::getFolderSize(const QString &itemPath)
{
    mItemActions->getFolderSize(itemPath);
}

void RemoteViewController::FolderSizeCalculationDidFinish(const QString &itemPath, const QVariantMap &result, bool counted)
{
    mItemActions->FolderSizeCalculationDidFinish(itemPath, result, counted);
}

void RemoteViewController::FolderSizeCalculationDidFailWithError(const QString &itemPath, const QString &error)
{
    mItemActions->FolderSizeCalculationDidFailWithError(itemPath, error);
}

void RemoteViewController::getInfoForItem(const QString &itemPath)
{
    mItemActions->getInfoForItem(itemPath);
}

StovaGetInfoController *RemoteViewController::getInfoController(QObject *parent)
{
    return mItemActions->getInfoController(parent);
}

void RemoteViewController::didReceiveLocalProperties(const QVariantMap &answer)
{
    mItemActions->didReceiveLocalProperties(answer);
}

void RemoteViewController::displayRefreshGuide(bool show)
{
    mRefreshGuide->display(show);
}

void RemoteViewController::hideRefreshGuide()
{
    mRefreshGuide->hide();
}

bool RemoteViewController::isRefreshGuideShown() const
{
    return mRefreshGuide->isShown();
}

void RemoteViewController::didReceiveLocalVersionsAnswer(const QVariantMap &answer)
{
    mLocalVersions->didReceiveVersionsAnswer(answer);
}

void RemoteViewController::refreshFolder(const QString &itemPath)
{
    const QModelIndex index = mController->indexForPath(itemPath);
    if (!index.isValid())
        return;
    // A folder never opened is listed by opening it.
    if (!mController->refreshFolder(itemPath) || !mRestoreView->mOutlineView->isExpanded(index))
        mRestoreView->mOutlineView->expand(index);
}


bool RemoteViewController::isOlderAccount() const
{
    const QVariantMap details = mHost->accountUserDetails();
    return details.contains(QStringLiteral("isStova")) && !details.value(QStringLiteral("isStova")).toBool();
}


void RemoteViewController::showVersionHistory(const QString &path)
{
    if (!restoreView())
        return;
    if (!localRestoreSource().isEmpty()) {
        mLocalVersions->showVersionHistory(path);
        return;
    }
    mLocalVersions->clear();
    mVersionViewController->setIsLocalDiskOperation(false);
    const QString filePath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    removeVersionView();
    showVersionView();
    mVersionViewController->listVersions(filePath, mHost->accountUserDetails(), currentDeviceId(), TRUtility::isDedupServer());
}

void RemoteViewController::showVersionView()
{
    if (!restoreView() || !mVersionViewController->view())
        return;
    mVersionViewController->view()->show();
    const int height = mRestoreView->mSplitView->height();
    mRestoreView->mSplitView->setSizes({std::max(height - 220, 120), 220});
}

void RemoteViewController::removeVersionView()
{
    if (mVersionViewController->view())
        mVersionViewController->view()->hide();
}

void RemoteViewController::hideRestoreVersionWindowIfItIsOpened()
{
    if (isVersionViewShown())
        removeVersionView();
}

bool RemoteViewController::isVersionViewShown() const
{
    return restoreView() && mVersionViewController->view() && mVersionViewController->view()->isVisibleTo(mRestoreView);
}

bool RemoteViewController::offersItemInfo() const
{
    return !isOlderAccount() && !(!localRestoreSource().isEmpty() && TRUtility::isWifiDiskForUser(accountUserName()));
}

QString RemoteViewController::statusText() const
{
    return restoreView() ? mRestoreView->mStatusLabel->text() : QString();
}

void RemoteViewController::showStatus(const QString &status)
{
    if (restoreView()) {
        mRestoreView->mStatusLabel->setText(status);
        mRestoreView->mStatusLabel->setHidden(status.isEmpty());
    }
}

// ================= the list beside the tree

void RemoteViewController::setRestoresetView()
{
    RestoresetView *list = mRestoresetViewController->makeView();
    QSplitter *beside = mRestoreView->mRestoreSetSplitView;
    beside->addWidget(list);
    // The tree keeps four fifths of any width: its names need it.
    beside->setStretchFactor(0, 4);
    beside->setStretchFactor(1, 1);
    beside->setSizes({800, 200});
    list->hide();
}

void RemoteViewController::showRestoresetView()
{
    // A deduplicated account's pages keep the tree alone.
    if (restoreView() && mRestoresetViewController->view())
        mRestoresetViewController->view()->setVisible(!TRUtility::isDedupServer());
}

void RemoteViewController::removeRestoresetView()
{
    if (restoreView() && mRestoresetViewController->view())
        mRestoresetViewController->view()->hide();
}

void RemoteViewController::reloadData()
{
    if (restoreView())
        mRestoreView->mOutlineView->viewport()->update();
}

// ================= folder versions, shares, the trash of a folder, drags

QString RemoteViewController::folderVersionName(int tag)
{
    switch (tag) {
    case 0:
        return tr("Most Recent");
    case 1:
        return tr("2nd Most Recent");
    case 2:
        return tr("3rd Most Recent");
    default:
        return tr("%1th Most Recent").arg(tag + 1);
    }
}

QString RemoteViewController::folderVersionQuestion(int tag)
{
    return tr("You have chosen '%1' version to restore. \n\n Would you like to continue?").arg(folderVersionName(tag));
}

bool RemoteViewController::isNewDBStovaUser() const
{
    return mHost && mHost->isNewDBStovaUser();
}

QString RemoteViewController::restoreFolderVersion(const QString &itemPath, int tag)
{
    const RestoreTreeModel::Node *node = mController ? mController->nodeForPath(itemPath) : nullptr;
    if (!node || node->isFile || !node->isSafe || tag < 0 || tag > kLastFolderVersion)
        return tr("There is no such folder version to restore.");
    if (const QString refusal = refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    if (!askQuestion(mView, QStringLiteral("folderVersionQuestion"), folderVersionQuestion(tag)))
        return tr("The folder version was not restored.");
    if (restoreDestination().isEmpty())
        setRestoreDestinationUI();
    if (const QString refusal = restoreRefusal(); !refusal.isEmpty())
        return refuse(refusal);
    hideRestoreVersionWindowIfItIsOpened();
    setRequestingPage(nullptr);
    const QVariantList records{QVariantMap{{QStringLiteral("FileName"), QLatin1Char('/') + itemPath},
                                           {QStringLiteral("FileType"), QStringLiteral("Folder")},
                                           {QStringLiteral("fileSize"), QStringLiteral("0")}}};
    sendRestoreRequest({{QStringLiteral("operationType"), 2},
                        {QStringLiteral("operationDetailedType"), 6},
                        {QStringLiteral("operationData"), QVariantMap{{QStringLiteral("versionRestoreType"), 0},
                                                                      {QStringLiteral("versionForRestore"), tag},
                                                                      {QStringLiteral("restoreSetSize"), records}}}});
    return {};
}

QString RemoteViewController::shareFileFromMenu(const QString &itemPath, bool isFile)
{
    const QStringList item{QLatin1Char('/') + itemPath};
    return mItemActions->shareItems(isFile ? item : QStringList(), isFile ? QStringList() : item);
}

QString RemoteViewController::shareFile()
{
    QStringList files;
    QStringList folders;
    if (mController) {
        for (const RestoreTreeModel::ChosenItem &item : mController->getAllSelectedNode())
            (item.isFile ? files : folders) << QLatin1Char('/') + item.itemPath;
    }
    return mItemActions->shareItems(files, folders);
}

void RemoteViewController::viewTrash(const QString &itemPath)
{
    mItemActions->viewTrash(itemPath);
}

void RemoteViewController::RecreateArchiveCleanupDB()
{
    mItemActions->RecreateArchiveCleanupDB();
}

void RemoteViewController::CloseClicked()
{
    mIsDragDropRestore = false;
    if (restoreView())
        mRestoreView->mRestoreSummaryPanel->hide();
}

void RemoteViewController::ViewLogClicked()
{
    mIsDragDropRestore = false;
    if (restoreView())
        mRestoreView->mRestoreSummaryPanel->hide();
    emit viewLogRequested();
}

void RemoteViewController::LocateClicked()
{
    QString location = mLastRestoreLocation.isEmpty() ? restoreDestination() : mLastRestoreLocation;
    if (mIsDragDropRestore) {
        location = mDragDropRestoreLocation;
        mIsDragDropRestore = false;
        mDragDropRestoreLocation.clear();
    }
    if (restoreView())
        mRestoreView->mRestoreSummaryPanel->hide();
    if (location.isEmpty())
        return;
    emit locateRequested(location);
    QDesktopServices::openUrl(QUrl::fromLocalFile(location));
}

QList<QUrl> RemoteViewController::restoreFileFrom(const QStringList &itemPaths)
{
    if (!mController || itemPaths.isEmpty() || !refuseWhileRestoreRuns(mView).isEmpty())
        return {};
    // Each drag has a folder of its own in the user's cache: what it
    // brings back never lands over another drag's files, nor in a folder
    // other users share.
    const QString parent = KVAppUser::homeFolder() + QStringLiteral("/.cache/kavora/Dragged");
    if (!QDir().mkpath(parent))
        return {};
    QTemporaryDir folder(parent + QStringLiteral("/restore-XXXXXX"));
    if (!folder.isValid())
        return {};
    folder.setAutoRemove(false);
    QVariantList records;
    QList<QUrl> urls;
    for (const QString &itemPath : itemPaths) {
        const RestoreTreeModel::Node *node = mController->nodeForPath(itemPath);
        if (!node || !node->isSafe)
            return {};
        records.append(QVariantMap{{QStringLiteral("FileName"), QLatin1Char('/') + itemPath},
                                   {QStringLiteral("FileType"), node->isFile ? QStringLiteral("File") : QStringLiteral("Folder")},
                                   {QStringLiteral("fileSize"), QString::number(node->size)}});
        urls.append(QUrl::fromLocalFile(folder.path() + QLatin1Char('/') + node->name));
    }
    if (mLocal->isReIndexInProgress())
        return {};
    QVariantMap request;
    const bool local = !localRestoreSource().isEmpty();
    if (local) {
        request = mLocal->localRestoreRequest(records);
    } else {
        QVariantMap data{{QStringLiteral("restoreSetSize"), records}};
        if (mSnapshot->isActive())
            data.insert(QStringLiteral("snapShotEndDate"), mSnapshot->endMicroseconds());
        request = {{QStringLiteral("operationType"), 2},
                   {QStringLiteral("operationDetailedType"), mSnapshot->isActive() ? 5 : 2},
                   {QStringLiteral("operationData"), data}};
    }
    QVariantMap data = request.value(QStringLiteral("operationData")).toMap();
    data.insert(QStringLiteral("restoreLocation"), folder.path());
    request.insert(QStringLiteral("operationData"), data);
    setRequestingPage(nullptr);
    if (local)
        mLocal->setLocalSourceRestoreRunning(true);
    sendRestoreRequest(request);
    mIsDragDropRestore = true;
    mDragDropRestoreLocation = folder.path();
    return urls;
}
