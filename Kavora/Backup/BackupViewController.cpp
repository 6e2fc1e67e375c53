#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/KVRunningJob.h"

#include "CommonSources/SettingsPanes/ExcludeViewController.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Kavora/Backup/BackupPageHost.h"
#include "CommonSources/Utility/BandwidthThrottleSettings.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Backup/BackupView.h"
#include "Kavora/Controls/NSButtonHover.h"
#include "Kavora/Controls/ProgressBarView.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/PerUserRecord.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "Kavora/Backup/FullDiskAccessWindow.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/KVOperationSummary.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Login/ProductMark.h"
#include "Kavora/Backup/ProgressView.h"
#include "Kavora/Backup/ProgressViewController.h"
#include "Kavora/Backup/RunRequestNotSent.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Backup/SetWindowGuide.h"
#include "Kavora/Backup/TreeViewController.h"
#include "Kavora/Backup/TreeViewNode.h"
#include "Kavora/Backup/BackupLocationLine.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"
#include "Kavora/Backup/BackupOlderFlow.h"
#include "Kavora/Backup/BackupSetWindowShortcuts.h"

#include <QAction>
#include <utility>
#include <QDesktopServices>
#include <QDialog>
#include <QDateTime>
#include <QLocale>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <unistd.h>

namespace {

const QString kJobNames[] = {QStringLiteral("OnlineBackupOp"), QStringLiteral("OnlineBackupNetworkDriveOp")};

QString applicationName()
{
    return TRLocalizedString(QStringLiteral("ApplicationFullName"));
}

// A flag of a progress report: the daemon may send it as false.
bool reportFlag(const QVariantMap &data, const QString &key)
{
    return data.contains(key) && data.value(key).toBool();
}

QVariantMap messageOf(const QString &type, const QVariantMap &data)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
}

bool isSameSet(const QStringList &a, const QStringList &b)
{
    // The stored set was written in the order a save makes: a set saved
    // unchanged comes back in the same order, and two sorts of a hundred
    // thousand paths are not needed to see it.
    if (a == b)
        return true;
    // Otherwise the two are compared as sets: each path is hashed once,
    // where a sort of each side would compare it some seventeen times.
    return QSet<QString>(a.cbegin(), a.cend()) == QSet<QString>(b.cbegin(), b.cend());
}

// The backup-set window: closing it by Cancel, Escape or the window's
// button asks first when ticks would be lost.
class BackupsetWindow : public QDialog
{
public:
    BackupsetWindow(std::function<bool()> mayDiscard, QWidget *parent) : QDialog(parent), mMayDiscard(std::move(mayDiscard)) {}
    void reject() override
    {
        if (mMayDiscard())
            QDialog::reject();
    }

private:
    std::function<bool()> mMayDiscard;
};

const QString kSucceeded = QStringLiteral("Backup completed successfully");
const QString kCancelled = QStringLiteral("Backup operation cancelled by the user.");
const QString kFailed = QStringLiteral("Unable to continue the operation.");
// A backup that ended without an error but could not take every file.
const QString kStopQuestion = QStringLiteral("Stop the backup now?\nWhat is backed up so far stays in your account; the rest goes up "
                                             "with the next backup.");
const QString kSomeFailed = QStringLiteral("Backup completed, but some files could not be backed up");

} // namespace

BackupViewController::BackupViewController(BackupPageHost *host, QObject *parent)
    : QObject(parent), mHost(host), mView(new BackupView), mFileSysController(new FileSystemController(this)),
      mBackupsetViewController(new BackupsetViewController(this, this)), mProgressViewController(new ProgressViewController(this)),
      mBackupsetWindow(new BackupsetWindow([this] { return mayDiscardChanges(); }, mView)), mOutlineView(new QTreeView), mSaveButton(new QPushButton(TRLocalizedString(QStringLiteral("Save")))),
      mPleaseWait(new QLabel), mSetWindowGuide(new SetWindowGuide(mFileSysController, mOutlineView, [this] { return chosenInWindowLater(); }, [this] { return accountUserName(); }, this)), mBackupCancelPanel(new QDialog(mView)), mBackupSummaryTextView(new QTextEdit)
{
    // Under the page's title: the account's folder this computer backs up into.
    mBackupLocationLine = new BackupLocationLine([this](const QVariantMap &message) { mHost->sendData(message); }, mView);
    mStartCountdown = new BackupStartCountdown(this, this);
    connect(mStartCountdown, &BackupStartCountdown::changed, this, [this] {
        using Place = BackupStartCountdown::Place;
        const QString text = mStartCountdown->text();
        mHost->showBackupTimer(mStartCountdown->place() == Place::TabList ? text : QString(),
                               mStartCountdown->place() == Place::Container ? text : QString());
    });
    static_cast<QVBoxLayout *>(mView->layout())->insertWidget(1, mBackupLocationLine);
    connect(this, &BackupViewController::runningChanged, mBackupLocationLine, [this](bool running) { mBackupLocationLine->setEditable(!running); });
    // Each run starts its ring empty, and an ended run takes it away.
    connect(this, &BackupViewController::runningChanged, this, [this] {
        mView->customProgressBtn->setProgress(0);
        updateCircularProgress();
    });
    connect(mView->customProgressBtn, &QAbstractButton::clicked, this, &BackupViewController::customProgressBtnAction);
    connect(mView->backupIsinProgressBtn, &QAbstractButton::clicked, this, &BackupViewController::customProgressBtnAction);
    mProgressViewController->setDelegate(this);
    // A stop ends the run for good: the user says so first.
    mProgressViewController->setStopConfirmation(
        [this] { return askUser(kStopQuestion, QStringLiteral("Stop"), QStringLiteral("Continue")) == 1; });
    mView->mBackupsetPlaceholder->layout()->addWidget(mBackupsetViewController->view());
    mView->mProgressPlaceholder->layout()->addWidget(mProgressViewController->view());
    mView->mBackupBox->setCurrentWidget(mView->mBackupsetPlaceholder);
    connect(mView->startBackupImmdtly, &QPushButton::clicked, this, &BackupViewController::backupNow);
    connect(mView->changeBackupSetButton, &QPushButton::clicked, this, &BackupViewController::changeBackupset);

    // The backup-set window: the file tree with Save and Cancel.
    mBackupsetWindow->setObjectName(QStringLiteral("backupsetWindow"));
    mBackupsetWindow->setWindowTitle(TRLocalizedString(QStringLiteral("Choose what to back up")));
    mBackupsetWindow->setWindowModality(Qt::ApplicationModal);
    mBackupsetWindow->resize(760, 520);
    mOutlineView->setObjectName(QStringLiteral("mOutlineView"));
    mFileSysController->showIn(mOutlineView);
    mOutlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mOutlineView, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        QMenu *menu = treeMenuForIndex(mOutlineView->indexAt(point));
        menu->exec(mOutlineView->viewport()->mapToGlobal(point));
        menu->deleteLater();
    });
    mOutlineView->setDragDropMode(QAbstractItemView::DropOnly);
    mOutlineView->setAcceptDrops(true);
    mFileSysController->setDropGuard([this] {
        return mayChangeSetDuringBackup(QStringLiteral("Backupset content is changed during ongoing backup operation. Do you like "
                                                       "to restart backup with existing change?"));
    });
    connect(mFileSysController, &FileSystemController::exclusionToggled, this, &BackupViewController::exclusionToggled);
    mFileSysController->monitorVolumes();
    mSaveButton->setObjectName(QStringLiteral("SaveButton"));
    auto *cancel = new QPushButton(TRLocalizedString(QStringLiteral("Cancel")));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return saves what the keyboard ticked.
    cancel->setAutoDefault(false);
    mSaveButton->setDefault(true);
    mPleaseWait->setObjectName(QStringLiteral("pleaseWait"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mSetWindowGuide->chosenSizeLabel());
    buttons->addWidget(mPleaseWait, 1);
    buttons->addWidget(cancel);
    buttons->addWidget(mSaveButton);
    auto *windowLayout = new QVBoxLayout(mBackupsetWindow);
    windowLayout->addLayout(mSetWindowGuide->header(TRLocalizedString(QStringLiteral("Tick the files / folders to back up (Space ticks the selected row), then Save:"))));
    windowLayout->addWidget(mOutlineView, 1);
    // The exclusion and bandwidth windows and the scheduler and settings
    // pages, from the window (leaving it asks about unsaved ticks).
    mShortcuts = new BackupSetWindowShortcuts(mHost, mBackupsetWindow, [this] {
        mBackupsetWindow->reject();
        return !mBackupsetWindow->isVisible();
    }, this);
    windowLayout->addLayout(mShortcuts->row());
    windowLayout->addLayout(buttons);
    connect(mSaveButton, &QPushButton::clicked, this, &BackupViewController::saveChanges);
    connect(cancel, &QPushButton::clicked, this, &BackupViewController::cancelChanges);
    // The window's ticks give way to the stored set again, read off the
    // window's thread; the files stay as they are.
    connect(mBackupsetWindow, &QDialog::rejected, this, [this] {
        mFileSysController->restoreStoredSetInBackground();
        mPleaseWait->clear();
    });
    connect(mBackupsetWindow, &QDialog::finished, this, [this] {
        mFileSysController->store()->letGo(std::exchange(mBackupSetFiles, {}));
        mFileSysController->store()->letGo(std::exchange(mOpenedSet, {}));
        mBackupsetViewController->readBackupSetFromFile();
    });
    // The summary panel.
    mBackupCancelPanel->setObjectName(QStringLiteral("mBackupCancelPanel"));
    mBackupCancelPanel->setWindowTitle(TRLocalizedString(QStringLiteral("Backup summary")));
    mBackupSummaryTextView->setObjectName(QStringLiteral("mBackupSummaryTextView"));
    mBackupSummaryTextView->setReadOnly(true);
    mBackupSummaryTextView->setTextInteractionFlags(Qt::NoTextInteraction);
    mBackupSummaryTextView->setTabChangesFocus(true);
    mBackupSummaryTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mBackupSummaryTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mNotificationTitle = new QLabel;
    mNotificationTitle->setObjectName(QStringLiteral("notificationTitle"));
    QFont headingFont = mNotificationTitle->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    headingFont.setBold(true);
    mNotificationTitle->setFont(headingFont);
    auto *viewLog = new QPushButton(TRLocalizedString(QStringLiteral("View Log")));
    viewLog->setObjectName(QStringLiteral("viewLogButton"));
    viewLog->setAutoDefault(false);
    auto *close = new QPushButton(TRLocalizedString(QStringLiteral("Close")));
    close->setObjectName(QStringLiteral("closeSummaryButton"));
    close->setDefault(true);
    auto *panelButtons = new QHBoxLayout;
    panelButtons->addStretch(1);
    panelButtons->addWidget(viewLog);
    panelButtons->addWidget(close);
    auto *icon = new QLabel;
    icon->setPixmap(ProductMark::icon().pixmap(40, 40));
    auto *heading = new QHBoxLayout;
    heading->addWidget(icon);
    heading->addWidget(mNotificationTitle, 1);
    auto *panelLayout = new QVBoxLayout(mBackupCancelPanel);
    panelLayout->addLayout(heading);
    panelLayout->addWidget(mBackupSummaryTextView);
    panelLayout->addStretch(1);
    panelLayout->addLayout(panelButtons);
    connect(close, &QPushButton::clicked, mBackupCancelPanel, &QDialog::accept);
    connect(viewLog, &QPushButton::clicked, this, &BackupViewController::viewLog);
    mBackupsetViewController->startBackupSetTimer();
}

BackupViewController::~BackupViewController()
{
    if (mView && !mView->parent())
        delete mView;
}

QLabel *BackupViewController::totalsLabel() const
{
    return mView->mTotalSizeLabel;
}

QString BackupViewController::backupSetFilePath() const
{
    return BackupSetFiles::pathForApplicationFile(QStringLiteral("BackupsetPath"), accountUserName());
}

QString BackupViewController::accountUserName() const
{
    return mHost->accountUserName();
}

int BackupViewController::askUser(const QString &message, const QString &defaultButton, const QString &alternateButton)
{
    if (mQuestion)
        return mQuestion(message, defaultButton, alternateButton);
    AlertPaneWindowController panel(defaultButton, alternateButton, QString(), nullptr, mView);
    return panel.displayMessage(message, applicationName(), true);
}

void BackupViewController::showMessage(const QString &message, const QString &title)
{
    if (mQuestion) {
        mQuestion(message, QStringLiteral("OK"), QString());
        return;
    }
    auto *panel = new AlertPaneWindowController(QStringLiteral("OK"), QString(), QString(), nullptr, mView);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->displayMessage(message, title.isEmpty() ? applicationName() : title, false);
}

void BackupViewController::backupInitialise(bool isDedupServer)
{
    mDedupServer = isDedupServer;
    mShortcuts->setDedupServer(isDedupServer);
    checkFoOnlineBackupsetLock();
    mFileSysController->setUserName(accountUserName());
    mFileSysController->setDedupServer(isDedupServer);
    const bool stored = QFile::exists(backupSetFilePath());
    // A set of many entries is read and saved again off the window's
    // thread; the list shows it once the tree holds it. The daemon measures
    // the set once a sign-in: its items may have grown since.
    mFileSysController->loadDataFromDiskInBackground(
        [this, stored] {
            if (!stored)
                setDefaultBackupSetCheckStateToOne();
            mBackupsetViewController->readBackupSetFromFile();
        },
        true);
    showLastBackup();
}

void BackupViewController::waitForBackupSet()
{
    mFileSysController->waitForStoredSet();
    mBackupsetViewController->waitForRefresh();
}

void BackupViewController::focusMainControl()
{
    const bool nothingChosen = BackupSetFiles::readArray(backupSetFilePath()).isEmpty();
    (nothingChosen ? mView->changeBackupSetButton : mView->startBackupImmdtly)->setFocus();
}

void BackupViewController::displayGuide(bool show)
{
    mView->displayGuide(show);
}

bool BackupViewController::isDisplayingBackupVisualHelp() const
{
    return !mView->mImgView1->isHidden();
}

QString BackupViewController::lastBackupFilePath() const
{
    return KVAppUser::homePath(QStringLiteral("LastBackupResultFilePath"), {accountUserName()});
}

void BackupViewController::showLastBackup()
{
    const QVariantMap last = PropertyList::readFile(lastBackupFilePath()).toMap();
    const QDateTime ended = last.value(QStringLiteral("EndTime")).toDateTime();
    if (!ended.isValid()) {
        mView->mLastBackupLabel->setText(TRLocalizedString(QStringLiteral("No backup has run yet.")));
        return;
    }
    mView->mLastBackupLabel->setText(TRLocalizedString(QStringLiteral("Last backup: %1 \u2014 %2"))
                                         .arg(KVDisplayFormat::dateTime(ended), last.value(QStringLiteral("Result")).toString()));
}

void BackupViewController::askForSetSizes()
{
    // The daemon walks the set on its own threads and answers with every
    // entry's size and count (takeDaemonSizes); a deduplicated set is
    // enumerated instead.
    if (mDedupServer || accountUserName().isEmpty())
        return;
    mHost->sendData(messageOf(QStringLiteral("CalculateSize"), {{QStringLiteral("profileName"), KVAppUser::profileName()},
                                                                 {QStringLiteral("kavoraUserName"), accountUserName()},
                                                                 {QStringLiteral("userType"), false}}));
}

bool BackupViewController::hadBackupHere() const
{
    const QVariantMap last = PropertyList::readFile(lastBackupFilePath()).toMap();
    const QString result = last.value(QStringLiteral("Result")).toString();
    return last.value(QStringLiteral("BackedUpBefore")).toBool() || result == kSucceeded || result == kSomeFailed;
}

void BackupViewController::recordLastBackup(const QString &result)
{
    const QString path = lastBackupFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A stopped or failed run after a good one leaves that known.
    const bool backedUp = hadBackupHere() || result == kSucceeded || result == kSomeFailed;
    if (!PropertyList::writeFile(path, QVariantMap{{QStringLiteral("EndTime"), QDateTime::currentDateTime()},
                                                   {QStringLiteral("Result"), result},
                                                   {QStringLiteral("BackedUpBefore"), backedUp}}))
        KVAppTrace::log(QStringLiteral("The last backup's result could not be written to %1").arg(path));
    showLastBackup();
}

// An account without a stored set starts with the usual home folders; a
// deduplicating account's daemon is asked to enumerate them.
void BackupViewController::setDefaultBackupSetCheckStateToOne()
{
    mFileSysController->addDefaultBackupset();
    startEnumerationForFiles(QString());
}

// ================= the window about unreadable set items

void BackupViewController::presentFullDiskAccessWindow(const QStringList &unreadable)
{
    if (!mFullDiskAccessWindow) {
        mFullDiskAccessWindow = new FullDiskAccessWindow(mView);
        connect(mFullDiskAccessWindow, &FullDiskAccessWindow::removeRequested, this,
                &BackupViewController::removeUnreadableFromSet);
        connect(mFullDiskAccessWindow, &FullDiskAccessWindow::checkAgainRequested, this, [this] { mHost->shouldCheckFullDiskAccess(); });
        connect(mFullDiskAccessWindow, &FullDiskAccessWindow::skipRequested, this, &BackupViewController::skipFullDiskAccessBtnAction);
        connect(mFullDiskAccessWindow, &FullDiskAccessWindow::closedByUser, this, [this] {
            mForcefullyClosedFDAWindow = true;
            mHost->stopFullDiskTimer();
        });
    }
    // The reasons are told to the owner of the home the application acts
    // in: the desktop user it runs as.
    const QFileInfo home(KVAppUser::homeFolder());
    mFullDiskAccessWindow->showItems(unreadable, home.exists() ? uid_t(home.ownerId()) : ::geteuid());
    if (mFullDiskAccessWindow->isVisible())
        return;
    KVAppTrace::log(QStringLiteral("Presented FullDiskAccessWindow"));
    mHost->startFullDiskTimer(5.0);
    if (mForcefullyClosedFDAWindow)
        return;
    mFullDiskAccessWindow->show();
    mFullDiskAccessWindow->raise();
    mFullDiskAccessWindow->activateWindow();
}

void BackupViewController::closeFullDiskAccessWindow()
{
    mHost->stopFullDiskTimer();
    if (mFullDiskAccessWindow)
        mFullDiskAccessWindow->hide();
}

// Skipping leaves the items out of every backup until the user can read
// them: the user is told so once more, and may check again at once.
void BackupViewController::skipFullDiskAccessBtnAction()
{
    mForcefullyClosedFDAWindow = true;
    closeFullDiskAccessWindow();
    const int answer = askUser(QStringLiteral("Warning! Backups leave out the items you cannot read until you are given read access "
                                              "or remove them from the backup set."),
                               QStringLiteral("Check Again"), QStringLiteral("OK"));
    if (answer != 1)
        return;
    mForcefullyClosedFDAWindow = false;
    mHost->shouldCheckFullDiskAccess();
}

void BackupViewController::removeUnreadableFromSet(const QStringList &items)
{
    if (mIsChangeButtonLocked) {
        showMessage(QStringLiteral("Your administrator has locked the backup set."));
        return;
    }
    if (!mDedupServer && mRunning) {
        doNotAllowBackupsetModification();
        return;
    }
    KVAppTrace::log(QStringLiteral("Removed %1 unreadable items from the backup set").arg(items.size()));
    // The access check reads the set as written.
    QPointer<BackupViewController> self(this);
    mBackupsetViewController->removeFromSet(items, [self] {
        if (self)
            self->mHost->shouldCheckFullDiskAccess();
    });
}

void BackupViewController::checkFoOnlineBackupsetLock()
{
    mIsChangeButtonLocked = BackupSetFiles::isLockedByAdministrator(accountUserName(), QStringLiteral("Default BackupSet"));
    mView->changeBackupSetButton->setEnabled(!mIsChangeButtonLocked
                                             && (mView->mBackupBox->currentWidget() == mView->mBackupsetPlaceholder || mDedupServer));
    mView->changeBackupSetButton->setToolTip(mIsChangeButtonLocked ? QStringLiteral("This option has been locked by Administrator. "
                                                                                    "Contact your Administrator to unlock it.")
                                                                   : QStringLiteral("Add / edit files for your backup"));
    mView->onlineLockImage->setVisible(mIsChangeButtonLocked);
    mView->onlineLockImage->setToolTip(mView->changeBackupSetButton->toolTip());
}

bool BackupViewController::dedupActive() const
{
    return mDedupServer && BackupSetFiles::checkDedupStatusFromPlist(accountUserName());
}

static bool deduplicationEnabled(const QString &account)
{
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeduplicationSettingFilePath"), {account}))
               .toMap()
               .value(QStringLiteral("deduplicationEnabled"))
               .toInt()
           == 1;
}

static QVariantList runningJobsOf(const QString &account)
{
    // This user's part of the daemon's running-jobs list.
    return PropertyList::readFile(PerUserRecord::readablePath(TRLocalizedString(QStringLiteral("CurrentJobs"))))
        .toMap()
        .value(account)
        .toList();
}

bool BackupViewController::isAnyBackupRinning() const
{
    const bool dedup = deduplicationEnabled(accountUserName());
    const QVariantList jobs = runningJobsOf(accountUserName());
    return std::any_of(jobs.cbegin(), jobs.cend(), [&](const QVariant &job) {
        const QVariantMap record = job.toMap();
        return record.value(QStringLiteral("operationType")).toInt() == 0
               && record.value(QStringLiteral("profileName")).toString() == KVAppUser::profileName()
               && record.value(QStringLiteral("operationDetailedType")).toInt() == 0
               && (record.value(QStringLiteral("operationStartType")).toInt() != 2 || dedup);
    });
}

bool BackupViewController::isCDPOfDedup() const
{
    const QVariantList jobs = runningJobsOf(accountUserName());
    return deduplicationEnabled(accountUserName()) && std::any_of(jobs.cbegin(), jobs.cend(), [](const QVariant &job) {
               return job.toMap().value(QStringLiteral("operationStartType")).toInt() == 2;
           });
}

// A deduplicating account's set changed while its backup runs: a continuous
// backup restarts with the change at once, another backup only when the
// user agrees (false: the change is dropped).
bool BackupViewController::mayChangeSetDuringBackup(const QString &question)
{
    if (!dedupActive())
        return true;
    mEnumNow = false;
    if (isCDPOfDedup()) {
        mEnumNow = true;
        return true;
    }
    if (!mRunning && !isAnyBackupRinning())
        return true;
    if (askUser(question, QStringLiteral("Yes"), QStringLiteral("No")) != 1)
        return false;
    mEnumNow = true;
    return true;
}

// The user excluded a path in the tree, or took an exclusion back: the
// exclusion panes open here and in the monitor show it.
void BackupViewController::exclusionToggled(const QString &path, bool excluded)
{
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        TRLocalizedString(QStringLiteral("AddRemoveFileToExclude")), QString(),
        {{excluded ? QStringLiteral("add") : QStringLiteral("remove"), path}, {QStringLiteral("UserName"), accountUserName()}});
    const auto tellTheDaemon = [self = QPointer<BackupViewController>(this)] {
        if (self)
            self->mHost->sendData(messageOf(QStringLiteral("ExcludeChanged"), {{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                                             {QStringLiteral("UserName"), self->accountUserName()}}));
    };
    if (!TRUtility::isDedupUser()) {
        tellTheDaemon();
        return;
    }
    mEnumNow = true;
    mIsCallFromSetting = true;
    startEnumerationForFiles(QStringLiteral("ExcludeSettings"), tellTheDaemon);
}

QMenu *BackupViewController::treeMenuForIndex(const QModelIndex &index)
{
    return mFileSysController->rowMenu(mOutlineView, index, !dedupActive(), !mIsBackupsetEnumerationInProgress && !mRunning);
}

// ================= the backup-set window

void BackupViewController::changeBackupset()
{
    if (mIsChangeButtonLocked)
        return;
    if (!mDedupServer && mRunning) {
        doNotAllowBackupsetModification();
        return;
    }
    mEnumNow = false;
    mIsSaveChanges = false;
    // The stored set is read off the window's thread; the tree takes ticks
    // once it holds it, so that none is lost to the set arriving after.
    mOutlineView->setEnabled(false);
    mSaveButton->setEnabled(false);
    mPleaseWait->setText(TRLocalizedString(QStringLiteral("Please wait...")));
    const QString setPath = backupSetFilePath();
    QPointer<BackupViewController> self(this);
    mFileSysController->runOnStore([self, setPath, memo = mFileSysController->store()->memo()]() -> std::function<void()> {
        QStringList stored = memo->readArray(setPath);
        return [self, stored = std::move(stored)] {
            if (self)
                self->mBackupSetFiles = stored;
        };
    });
    mFileSysController->openStoredSetInBackground([self](QSet<QString> taken) {
        if (!self)
            return;
        // The set as opened is the one the tree took; while the tree's
        // pending set has not changed since, it is that set still.
        self->mFileSysController->store()->letGo(std::exchange(self->mOpenedSet, std::move(taken)));
        self->mOpenedPendingChanges = self->mFileSysController->mController()->pendingChanges();
        self->mOutlineView->setEnabled(true);
        self->mSaveButton->setEnabled(true);
        self->mPleaseWait->clear();
        self->mBackupsetViewController->readBackupSetFromFile();
        // The tree holds the stored set now: the window shows where to
        // tick and what is chosen.
        if (self->mBackupsetWindow->isVisible())
            self->mSetWindowGuide->opened();
    });
    mBackupsetWindow->open();
}

void BackupViewController::doNotAllowBackupsetModification()
{
    showMessage(QStringLiteral("Online backup is in progress. To modify backupset, please stop current backup operation or wait "
                               "until it is completed."));
}

// The stored set may hold many entries: it is read, compared and written
// again on the set files' worker, and the window closes at once.
void BackupViewController::saveChanges()
{
    mEnumNow = false;
    mSaveButton->setEnabled(false);
    const std::function<QStringList()> chosenLater = chosenInWindowLater();
    const QString setPath = backupSetFilePath();
    // Only a deduplicating account's backup that runs asks before a changed
    // set is saved. Any other save is queued at once behind the compare, so
    // that what is queued after it (the list's refresh) reads the saved
    // files and shares the save's looks at the entries, instead of reading
    // the files once more before the save.
    const bool mayAsk = dedupActive();
    // Written by the compare on the worker; read there or after its answer.
    auto unchanged = std::make_shared<bool>(false);
    QPointer<BackupViewController> self(this);
    mFileSysController->runOnStore(
        [self, chosenLater, setPath, memo = mFileSysController->store()->memo(), unchanged, mayAsk]() -> std::function<void()> {
            const QStringList chosen = chosenLater();
            *unchanged = !chosen.isEmpty() && isSameSet(chosen, memo->readArray(setPath));
            if (!mayAsk)
                return {};
            return [self, unchanged] {
                if (self)
                    self->saveChosenSet(true, unchanged);
            };
        });
    if (!mayAsk)
        saveChosenSet(false, unchanged);
}

void BackupViewController::saveChosenSet(bool mayAsk, std::shared_ptr<const bool> unchanged)
{
    bool abandon = false;
    if (mayAsk && !*unchanged
        && !mayChangeSetDuringBackup(QStringLiteral("Backupset content is changed during ongoing backup operation . Do you like to "
                                                    "restart backup with existing change?")))
        abandon = BackupSetFiles::checkDedupStatusFromPlist(accountUserName());
    if (!abandon) {
        mIsSaveChanges = true;
        const QString sizes = BackupSetFiles::pathForApplicationFile(
            TRUtility::isDedupUser() ? QStringLiteral("DedupBackupsetSize") : QStringLiteral("BackupsetSizePath"), accountUserName());
        const QString setPath = backupSetFilePath();
        const bool dedup = mDedupServer;
        const QStringList opened = mBackupSetFiles;
        QPointer<BackupViewController> self(this);
        mFileSysController->saveDataInBackground([self, sizes, setPath, dedup, opened, unchanged] {
            if (!self)
                return;
            BackupSetFileMemo *memo = self->mFileSysController->store()->memo();
            self->mFileSysController->runOnStore([self, memo, sizes, setPath, dedup, opened, unchanged]() -> std::function<void()> {
                // The save has just written the sizes through the memo: it
                // knows the file without parsing its hundred thousand entries.
                bool sized = false;
                memo->readDictionary(sizes, &sized);
                const bool asOpened = *unchanged || (dedup && isSameSet(memo->readArray(setPath), opened));
                return [self, sized, asOpened] {
                    if (self)
                        self->chosenSetSaved(sized, asOpened);
                };
            });
        });
    } else {
        mSaveButton->setEnabled(true);
    }
    mPleaseWait->clear();
    mBackupsetWindow->accept();
    // A newly chosen item the user cannot read is worth a new look at the
    // window, even after it was skipped.
    if (!abandon) {
        mForcefullyClosedFDAWindow = false;
        mHost->shouldCheckFullDiskAccess();
    }
}

void BackupViewController::chosenSetSaved(bool sized, bool asOpened)
{
    if (sized)
        sendBackupSetChanged();
    // The daemon counts and sizes the new entries for the list now, not at
    // the next sign-in.
    askForSetSizes();
    mHost->updateDetailsServer(QStringLiteral("OnlineBackupSet"));
    if (mDedupServer) {
        if (asOpened)
            mSaveButton->setEnabled(true);
        else
            startEnumerationForFiles(QString());
    }
    emit chosenSetStored();
}

void BackupViewController::cancelChanges()
{
    mBackupsetWindow->reject();
}

void BackupViewController::closeBackupsetWindow()
{
    mPleaseWait->clear();
    if (mBackupsetWindow->isVisible())
        mBackupsetWindow->reject();
}

std::function<QStringList()> BackupViewController::chosenInWindowLater() const
{
    return [masked = mFileSysController->maskedSetLater()] {
        QStringList chosen = masked();
        chosen.removeIf([](const QString &path) { return TRUtility::IsNetworkDrive(path); });
        return chosen;
    };
}

bool BackupViewController::isSetAsOpened() const
{
    const TreeViewController::ChosenSnapshot now = mFileSysController->mController()->chosenSnapshot(true);
    const bool anyNetworkDrive = !TRUtility::listOfNetworkDevice().isEmpty();
    qsizetype chosen = 0;
    const auto matches = [&](const QString &path) {
        if (anyNetworkDrive && TRUtility::IsNetworkDrive(path))
            return true;
        ++chosen;
        return mOpenedSet.contains(path);
    };
    for (const QString &path : now.loaded) {
        if (!matches(path))
            return false;
    }
    // A pending path whose node is loaded is decided by that node, above.
    // With fewer nodes than pending paths (a large pending set), those paths
    // are found from the nodes, so each pending path costs one set lookup.
    if (now.nodes.size() < now.pending.size()) {
        QSet<QString> loadedPending;
        for (auto it = now.nodes.cbegin(); it != now.nodes.cend(); ++it) {
            if (now.pending.contains(it.key()))
                loadedPending.insert(it.key());
        }
        // A pending set unchanged since the window opened is the set as
        // opened: each of its paths matches, and is not looked up one by
        // one (a hundred thousand of them took the window's thread tens of
        // milliseconds).
        if (!anyNetworkDrive && mFileSysController->mController()->pendingChanges() == mOpenedPendingChanges)
            return chosen + now.pending.size() - loadedPending.size() == mOpenedSet.size();
        for (const QString &path : now.pending) {
            if (!loadedPending.contains(path) && !matches(path))
                return false;
        }
    } else {
        for (const QString &path : now.pending) {
            if (!now.nodes.contains(path) && !matches(path))
                return false;
        }
    }
    return chosen == mOpenedSet.size();
}

bool BackupViewController::mayDiscardChanges()
{
    // Nothing can be ticked before the tree holds the stored set.
    if (!mOutlineView->isEnabled())
        return true;
    // Compared with the set as stored when the window opened (read then,
    // off the window's thread).
    if (isSetAsOpened())
        return true;
    return askUser(QStringLiteral("The files / folders you ticked are not saved. Close the window and lose the changes?"),
                   QStringLiteral("Discard Changes"), QStringLiteral("Keep Editing"))
           == 1;
}

void BackupViewController::sendBackupSetChanged()
{
    mHost->sendData(messageOf(QStringLiteral("BackupSetChanged"), {{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                                    {QStringLiteral("UserName"), accountUserName()},
                                                                    {QStringLiteral("ChangeType"), QStringLiteral("Online")}}));
}

void BackupViewController::startEnumerationForFiles(const QString &marker, std::function<void()> then)
{
    if (!mDedupServer || !BackupSetFiles::checkDedupStatusFromPlist(accountUserName())) {
        if (then)
            then();
        return;
    }
    const bool excludeSettings = marker == QLatin1String("ExcludeSettings");
    if (!excludeSettings)
        mIsBackupsetEnumerationInProgress = true;
    QVariantMap data = {{QStringLiteral("Profile"), KVAppUser::profileName()},
                        {QStringLiteral("UserName"), accountUserName()},
                        {QStringLiteral("BackupsetType"), QStringLiteral("Online")}};
    if (marker == QLatin1String("FirstTimeLogin"))
        data.insert(QStringLiteral("FirstTimeLogin"), QStringLiteral("yes"));
    else if (excludeSettings)
        data.insert(QStringLiteral("ExcludeSettings"), QStringLiteral("1"));
    else if (marker == QLatin1String("NewBucketOrAdoption")) {
        data.insert(QStringLiteral("NewBucketOrAdoption"), QStringLiteral("1"));
        KVAppTrace::log(QStringLiteral("Enumeration started due to adopt /new bucket case"));
    }
    const QVariantMap noCounts = {{QStringLiteral("fileCount"), 0}, {QStringLiteral("fileSize"), QStringLiteral("0.0 bytes")}};
    if (mEnumNow) {
        if (!excludeSettings)
            mBackupsetViewController->updateFileCount(noCounts);
        if (mIsCallFromSetting)
            mIsCallFromSetting = false;
        else
            data.insert(QStringLiteral("changeBackupSet"), QStringLiteral("yes"));
        data.insert(QStringLiteral("type"), QStringLiteral("EnumerationNow"));
        mEnumNow = false;
    } else {
        mBackupsetViewController->updateFileCount(noCounts);
        data.insert(QStringLiteral("type"), QStringLiteral("NormalEnumeration"));
    }
    // Only whether each entry is a file or a folder is kept: the daemon
    // counts and sizes them again. The records of a large set are megabytes:
    // they are reduced on the set files' worker, after the save queued there
    // that wrote them, and the daemon is asked once they are written. The
    // next save makes them again and the daemon measures them again: the
    // write does not wait for the disk.
    const QString recordsPath = BackupSetFiles::pathForApplicationFile(QStringLiteral("DedupBackupsetSize"), accountUserName());
    QPointer<BackupViewController> self(this);
    mFileSysController->runOnStore([self, recordsPath, memo = mFileSysController->store()->memo(),
                                    request = messageOf(QStringLiteral("Enumeration"), data), then = std::move(then)]() -> std::function<void()> {
        if (!memo->writeIfChanged(recordsPath, TRUtility::backupsetItemKinds(memo->readDictionary(recordsPath)), nullptr, nullptr,
                                  BackupSetFileMemo::Sync::NoWait))
            KVAppTrace::log(QStringLiteral("The backup-set records could not be written to %1").arg(recordsPath));
        return [self, request, then] {
            if (!self)
                return;
            self->mHost->sendData(request);
            if (then)
                then();
        };
    });
}

// ================= Backup Now

bool BackupViewController::quotaExceeded(double *used) const
{
    const QVariantMap details = PropertyList::readFile(TRLocalizedPath(QStringLiteral("UserDetailsPath"), {accountUserName()})).toMap();
    const auto figure = [&](const char *key) {
        const QVariant value = details.value(QLatin1String(key));
        bool ok = false;
        const double plain = value.toString().toDouble(&ok);
        return ok ? plain : KVStringExtensions::decryptedString(value.toString()).toDouble();
    };
    *used = figure("USEDQUOTASIZE");
    return details.contains(QStringLiteral("TOTALQUOTASIZE")) && *used > figure("TOTALQUOTASIZE");
}

void BackupViewController::updateTimerDetails(const std::optional<QVariantMap> &details)
{
    mStartCountdown->updateTimerDetails(details);
}

bool BackupViewController::showsOnTabList() const
{
    return mHost->isBackupRowShownWithoutNetworkDrives();
}

bool BackupViewController::isLocalBackupRunning() const
{
    const QVariantList jobs = runningJobsOf(accountUserName());
    return std::any_of(jobs.cbegin(), jobs.cend(),
                       [](const QVariant &job) { return KVRunningJob::kindOf(job.toMap()) == KVRunningJob::Kind::DriveBackup; });
}

static bool isScheduledJob(const QVariant &job)
{
    return job.toMap().value(QStringLiteral("operationStartType")).toInt() == 1;
}

bool BackupViewController::isScheduledBackupRunning() const
{
    const QVariantList jobs = runningJobsOf(accountUserName());
    return std::any_of(jobs.cbegin(), jobs.cend(), [](const QVariant &job) {
        return KVRunningJob::kindOf(job.toMap()) == KVRunningJob::Kind::OnlineBackup && isScheduledJob(job);
    });
}

bool BackupViewController::isScheduledJobRunning() const
{
    const QVariantList jobs = runningJobsOf(accountUserName());
    return std::any_of(jobs.cbegin(), jobs.cend(), isScheduledJob);
}

// The kind of a running job's record, as the schedules keep kinds.
static int kindOfJob(const QVariant &job)
{
    switch (KVRunningJob::kindOf(job.toMap())) {
    case KVRunningJob::Kind::OnlineBackup:
        return KavoraScheduleItem::kOnlineBackup;
    case KVRunningJob::Kind::NetworkDriveBackup:
        return KavoraScheduleItem::kNetworkDriveBackup;
    case KVRunningJob::Kind::DriveBackup:
        return KavoraScheduleItem::kLocalBackup;
    default:
        return KavoraScheduleItem::kNoBackup;
    }
}

int BackupViewController::runningScheduleBackupType(const QVariantList &jobs)
{
    const auto running = std::find_if(jobs.cbegin(), jobs.cend(), isScheduledJob);
    return running == jobs.cend() ? KavoraScheduleItem::kOnlineBackup : kindOfJob(*running);
}

int BackupViewController::runningScheduleBackupType() const
{
    return runningScheduleBackupType(runningJobsOf(accountUserName()));
}

RemoteViewHost::ReindexHold BackupViewController::reindexHold(const QVariantList &jobs)
{
    if (std::any_of(jobs.cbegin(), jobs.cend(), isScheduledJob) && runningScheduleBackupType(jobs) != KavoraScheduleItem::kNoBackup)
        return RemoteViewHost::ReindexHold::ScheduledBackup;
    if (std::any_of(jobs.cbegin(), jobs.cend(), [](const QVariant &job) { return kindOfJob(job) == KavoraScheduleItem::kLocalBackup; }))
        return RemoteViewHost::ReindexHold::DriveBackup;
    return RemoteViewHost::ReindexHold::None;
}

RemoteViewHost::ReindexHold BackupViewController::reindexHold() const
{
    return reindexHold(runningJobsOf(accountUserName()));
}

void BackupViewController::backupNow()
{
    if (!mHost->isDaemonConnected()) {
        // Nothing to start the backup with. The trace tells a daemon that is
        // not running from one that runs and does not answer.
        TRUtility::areKavoraRootAppsRunning();
        return;
    }
    double used = 0;
    if (!mHost->isStovaUser() && quotaExceeded(&used)) {
        if (askUser(QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account."),
                    QStringLiteral("Upgrade"), QStringLiteral("Cancel"))
            == 1)
            mHost->openServicePage(QStringLiteral("/kavoraweb/jsp/KVWebUpgradeApp.jsp?username=%1&quota=%2")
                                       .arg(accountUserName())
                                       .arg(qint64(used * 1048576)));
        return;
    }
    if (mRunning) {
        showMessage(QStringLiteral("Unable to proceed as the backup operation is underway."));
        return;
    }
    if (isLocalBackupRunning()) {
        mIsStopLocalBackup = askUser(QStringLiteral("Local Backup is in progress. Would you like to stop it and start Backup?"),
                                     QStringLiteral("Yes"), QStringLiteral("No"))
                             == 1;
        if (!mIsStopLocalBackup)
            return;
    } else if (isScheduledBackupRunning()) {
        mIsStopLocalBackup = askUser(QStringLiteral("Online Scheduled Backup is in progress. Would you like to stop it and start Backup?"),
                                     QStringLiteral("Yes"), QStringLiteral("No"))
                             == 1;
        if (!mIsStopLocalBackup)
            return;
    }
    mProgressViewController->setHiddenPauseButton(false);
    mHost->setBackupMiniPercentage(QStringLiteral("0 %"));
    startBackupProcess();
}

void BackupViewController::startBackupProcess()
{
    QStringList set = BackupSetFiles::readArray(backupSetFilePath());
    set.removeDuplicates();
    if (set.isEmpty() && !mIsChangeButtonLocked) {
        if (askUser(QStringLiteral("There are no files / folders selected for backup. Would you like %1 to automatically select the "
                                   "files / folders for backup?")
                        .arg(applicationName()),
                    QStringLiteral("Yes"), QStringLiteral("No"))
            != 1)
            return;
        mFileSysController->addDefaultBackupset();
        mBackupsetViewController->readBackupSetFromFile();
        mHost->updateDetailsServer(QStringLiteral("OnlineBackupSet"));
        const bool start = askUser(QStringLiteral("Would you like to start Backup Now?"), QStringLiteral("Yes"), QStringLiteral("No")) == 1;
        // The daemon enumerates the chosen set before it is asked to back
        // it up: the start follows the enumeration's request.
        startEnumerationForFiles(QString(), [this, start] {
            mHost->updateDetailsServer(QStringLiteral("OnlineBackupSet"));
            if (start && !BackupSetFiles::readArray(backupSetFilePath()).isEmpty())
                backupNow();
        });
        return;
    }
    mTotalFileCount = 0;
    mProgressViewController->startIndeterminateProgressIndicator();
    mProgressViewController->onOperationStart();
    mProgressViewController->setHiddenStopButton(false);
    toggleProgressView(mProgressViewController, false);
    mProgressViewController->setPercentage(QStringLiteral("0"));
    showBandwidthInForce();
    keepKeyboardOnStop();
    mAwaitingStart = true;
    // The start is on its way: until the daemon's first report (or its
    // refusal) a second click would send a second start, as the run is not
    // known to be running yet.
    mView->startBackupImmdtly->setEnabled(false);
    if (sendOperationToDaemonWithDetails(0))
        return;
    // Not sent (the account's login details are missing): no answer will
    // come, and the page can start again.
    mAwaitingStart = false;
    mProgressViewController->stopIndeterminateProgressIndicator();
    mProgressViewController->onOperationEnd();
    removeProgressUI();
}

bool BackupViewController::sendOperationToDaemonWithDetails(int actionType)
{
    QVariantMap operationData;
    if (mIsStopLocalBackup) {
        operationData.insert(QStringLiteral("extraOperationSetting"), QVariantList{0});
        mIsStopLocalBackup = false;
    }
    return mHost->sendDataToDaemonForCoreOperationWithDetails({{QStringLiteral("operationType"), 0},
                                                               {QStringLiteral("operationDetailedType"), 0},
                                                               {QStringLiteral("actionType"), actionType},
                                                               {QStringLiteral("operationData"), operationData}});
}

void BackupViewController::pauseProcess(ProgressViewController *)
{
    KVAppTrace::log(QStringLiteral("Pause online backup process %1").arg(accountUserName()));
    if (sendOperationToDaemonWithDetails(1)) {
        mIsPaused = true;
        return;
    }
    // The run goes on: the button offers Pause again.
    mProgressViewController->ongoingpause(false);
    showMessage(runRequestNotSentMessage(QStringLiteral("The backup was not paused")));
}

void BackupViewController::resumeProcess(ProgressViewController *)
{
    KVAppTrace::log(QStringLiteral("Resume online backup process %1").arg(accountUserName()));
    if (sendOperationToDaemonWithDetails(2)) {
        mIsPaused = false;
        return;
    }
    // The run stays paused: the button offers Resume again.
    mProgressViewController->ongoingpause(true);
    showMessage(runRequestNotSentMessage(QStringLiteral("The backup was not resumed")));
}

void BackupViewController::stopProcess(ProgressViewController *)
{
    KVAppTrace::log(QStringLiteral("Stop online backup process %1").arg(accountUserName()));
    // Not sent, the run goes on as far as the page knows, paused if it
    // was: its progress stays in view, so that the user can stop it again.
    if (!mProgressViewController->stopWith(QStringLiteral("Stopping backup operation..."),
                                           [this] { return sendOperationToDaemonWithDetails(3); })) {
        showMessage(runRequestNotSentMessage(QStringLiteral("The backup was not stopped")));
        return;
    }
    removeProgressUI();
}

void BackupViewController::sendBandwidthchaged(int percent)
{
    mHost->sendData(messageOf(QStringLiteral("BackupRestore"), {{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                                {QStringLiteral("mpcName"), TRUtility::mpcName()},
                                                                {QStringLiteral("UserName"), accountUserName()},
                                                                {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                                                                {QStringLiteral("State"), QStringLiteral("BandwidthChanged")},
                                                                {QStringLiteral("Bandwidthvalue"), percent}}));
}

// The daemon's preference file is readable by all; it holds no secret.
void BackupViewController::showBandwidthInForce()
{
    using namespace BandwidthThrottleSettings;
    const QVariantMap entry =
        entryOf(PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath"))).toMap(), accountUserName());
    const QString key = keyInForce(entry, TRLocalizedString(QStringLiteral("SystemIdleStateFilePath")));
    bandwidthThrottleValueDidChanged(valueOf(entry, key).toInt(), key);
    mProgressViewController->displayBandWidthThrottle(true);
}

void BackupViewController::toggleProgressView(ProgressViewController *, bool hidden)
{
    // The keyboard stays on the page as its panels change, instead of
    // wandering to the next control of the window (the progress panel's
    // buttons hide and show): on Stop while the backup runs
    // (keepKeyboardOnStop), on the page's main control after it.
    QWidget *focused = mView->window()->focusWidget();
    if (!hidden) {
        mKeyboardOnPage = mKeyboardOnPage || !focused || mView->isAncestorOf(focused);
    } else if (std::exchange(mKeyboardOnPage, false)) {
        QTimer::singleShot(0, this, &BackupViewController::focusMainControl);
    }
    mView->mBackupBox->setCurrentWidget(hidden ? mView->mBackupsetPlaceholder : mView->mProgressPlaceholder);
    // Backup Now belongs to the set view: the progress panel has its own
    // Stop, and the start button beside it only looked as if it could start
    // a second run.
    mView->startBackupImmdtly->setVisible(hidden);
    mView->changeBackupSetButton->setEnabled((hidden || mDedupServer) && !mIsChangeButtonLocked);
    if (hidden)
        mBackupsetViewController->readBackupSetFromFile();
    updateCircularProgress();
}

void BackupViewController::updateCircularProgress()
{
    const bool shown = mRunning && mView->customProgressBtn->progress() > 0 && mView->mBackupBox->currentWidget() == mView->mBackupsetPlaceholder;
    mView->backupIsinProgressBtn->setVisible(shown);
    mView->customProgressBtn->setVisible(shown);
}

void BackupViewController::customProgressBtnAction()
{
    if (mRunning)
        toggleProgressView(mProgressViewController, false);
}

void BackupViewController::removeProgressUI()
{
    enableBackupNowUnlessDisconnected();
    toggleProgressView(mProgressViewController, true);
    mHost->setBackupMiniProgressHidden(true);
}

// ================= progress from the daemon

void BackupViewController::didReceiveOperationProgress(const QVariantMap &report)
{
    const int type = report.value(QStringLiteral("progressType")).toInt();
    switch (type) {
    case 0:
        operationStartedWithData(report);
        break;
    case 1:
        if (!mProgressViewController->isStopped())
            operationReceivedProgressDataWithData(report.value(QStringLiteral("operationData")).toMap());
        break;
    case 2:
        operationEnumCompletedWithData();
        break;
    case 3:
        mProgressViewController->setFilePath(QStringLiteral("Retrying..."));
        break;
    case 4:
        mIsPaused = true;
        mProgressViewController->ongoingpause(true);
        break;
    case 5:
        mIsPaused = false;
        mProgressViewController->ongoingpause(false);
        break;
    case 6:
        didReceiveCompleteOperationProgress(report);
        break;
    default:
        KVAppTrace::log(QStringLiteral("ProgressIssue Couldn't recognize progressType %1 %2")
                            .arg(type)
                            .arg(QString::fromUtf8(PropertyList::toXml(report))));
    }
}

void BackupViewController::daemonLinkLost()
{
    // No report will count the minutes down any more.
    mStartCountdown->updateTimerDetails(std::nullopt);
    if (!mRunning) {
        // A start that was on its way gets no answer now: the page can
        // start again.
        if (std::exchange(mAwaitingStart, false))
            removeProgressUI();
        return;
    }
    resetViewPostBackup();
    mRunning = false;
    mIsPaused = false;
    emit runningChanged(false);
}

void BackupViewController::backupRefusedByTheDaemon()
{
    if (!std::exchange(mAwaitingStart, false) || mRunning)
        return;
    KVAppTrace::log(QStringLiteral("The daemon refused the backup this page asked for: the page can start again"));
    mProgressViewController->stopIndeterminateProgressIndicator();
    mProgressViewController->onOperationEnd();
    removeProgressUI();
}

void BackupViewController::didreceiveProgressMessage(const QVariant &frameData, const QString &state, const QString &job)
{
    using BackupOlderFlow::Step;
    const Step step = BackupOlderFlow::stepFor(state);
    const QVariantMap data = frameData.toMap();
    // A scheduled run ends without a summary; each frame names its job.
    mInteractiveOperation = job == QLatin1String("IntBackup");
    switch (step) {
    case Step::Start:
        operationDidStart();
        return;
    case Step::SizeCalculated:
        backupsetSizeCalculationDidFinishSuccessfully();
        return;
    case Step::InProgress:
        operationDidReceiveData(data);
        return;
    case Step::Retry:
        operationStartedRetrying();
        return;
    case Step::Resume:
        mIsPaused = false;
        mProgressViewController->ongoingpause(false);
        return;
    case Step::BandwidthChanged:
        showBandwidthInForce();
        return;
    case Step::OverQuota:
        operationDidFailWithOverQuota(data);
        break;
    case Step::Success:
        operationDidFinishSuccessfully(data);
        break;
    case Step::Failure:
        operationDidFailwithObject(data);
        break;
    case Step::Cancel:
        operationDidCancel(data);
        break;
    case Step::Other:
        return;
    }
    mHost->removeJob(job);
    if (mRunning) {
        mRunning = false;
        emit runningChanged(false);
    }
}

void BackupViewController::operationDidStart()
{
    operationStartedWithData({});
}

void BackupViewController::backupsetSizeCalculationDidFinishSuccessfully()
{
    operationEnumCompletedWithData();
}

void BackupViewController::operationDidReceiveData(const QVariantMap &data)
{
    // A run this page saw start shows its percentages at once; one caught
    // up with when the frame says so.
    if (!mOtherClient)
        mShouldDisplayBackupPercentage = true;
    operationReceivedProgressDataWithData(BackupOlderFlow::progressData(data, false));
}

void BackupViewController::operationStartedRetrying()
{
    resetViewPreBackup();
    mProgressViewController->setMessage(QString());
    mProgressViewController->setFilePath(TRLocalizedString(QStringLiteral("Retrying...")));
}

void BackupViewController::operationDidFinishSuccessfully(const QVariantMap &data)
{
    endOlderOperation(data, BackupOlderFlow::Step::Success);
}

void BackupViewController::operationDidFailwithObject(const QVariantMap &data)
{
    endOlderOperation(data, BackupOlderFlow::Step::Failure);
}

void BackupViewController::operationDidCancel(const QVariantMap &data)
{
    endOlderOperation(data, BackupOlderFlow::Step::Cancel);
}

void BackupViewController::operationDidFailWithOverQuota(const QVariantMap &data)
{
    resetViewPostBackup();
    // The page is idle before the alert waits for an answer.
    if (std::exchange(mRunning, false))
        emit runningChanged(false);
    if (!data.contains(QStringLiteral("isTimerBackup")))
        showQuotaExceedFailureForBackup();
}

void BackupViewController::endOlderOperation(const QVariantMap &data, BackupOlderFlow::Step step)
{
    QVariantMap report = BackupOlderFlow::completionReport(data, step, KVAppUser::profileName());
    // The older job names stand outside the operation types.
    report.insert(QStringLiteral("operationDetailedType"), -1);
    // The older engine says so when this computer was deleted from the
    // account: the device check stands for the summary, which would only
    // repeat a failure the user cannot act on from here.
    const bool deviceDeleted = step == BackupOlderFlow::Step::Failure
                               && data.value(QStringLiteral("ErrorString")).toString().contains(QLatin1String("device is deleted/removed."), Qt::CaseInsensitive);
    if (!mInteractiveOperation || deviceDeleted) {
        QVariantMap operation = report.value(QStringLiteral("operationData")).toMap();
        operation.insert(QStringLiteral("shouldShowDisplaySummary"), 0);
        report.insert(QStringLiteral("operationData"), operation);
    }
    const QString outcome = endOperation(report);
    if (deviceDeleted) {
        if (mInteractiveOperation && data.value(QStringLiteral("Profile"), KVAppUser::profileName()).toString() == KVAppUser::profileName()
            && !data.value(QStringLiteral("isRemoteStart")).toBool())
            mHost->deviceIdRefused();
        return;
    }
    if (!outcome.isEmpty())
        displayBackupSummary(data, BackupOlderFlow::operationText(data, step), outcome);
}

void BackupViewController::bandwidthThrottleValueDidChanged(int value, const QString &key)
{
    mProgressViewController->setBandwidthTrottle(value, key);
}

void BackupViewController::displayBackupSummary(const QVariantMap &data, const QString &operation, const QString &outcome)
{
    QVariantMap stats = BackupOlderFlow::statistics(data);
    if (!operation.isEmpty())
        stats.insert(QStringLiteral("errorString"), operation);
    displaySummaryWithStatistics(stats, outcome);
}

void BackupViewController::operationStartedWithData(const QVariantMap &report)
{
    mOperationStartType = report.value(QStringLiteral("operationStartType")).toInt();
    const bool other = mOtherClient;
    // The list's totals stand beside the run's own figures: they are taken
    // afresh as it starts, and again as it ends.
    if (!mRunning)
        askForSetSizes();
    resetViewPreBackup();
    if (other && reportFlag(report.value(QStringLiteral("operationData")).toMap(), QStringLiteral("enumCompleted"))) {
        mShouldDisplayBackupPercentage = true;
        mProgressViewController->setMessage(QString());
        mProgressViewController->stopIndeterminateProgressIndicator();
    }
    mOtherClient = false;
}

void BackupViewController::operationEnumCompletedWithData()
{
    if (mOtherClient)
        resetViewPreBackup();
    mShouldDisplayBackupPercentage = true;
    mProgressViewController->setMessage(QString());
    mProgressViewController->setProgressStatus(QStringLiteral("Backup progress"));
}

void BackupViewController::operationReceivedProgressDataWithData(const QVariantMap &data)
{
    if (mOtherClient) {
        resetViewPreBackup();
        mShouldDisplayBackupPercentage = reportFlag(data, QStringLiteral("enumCompleted"));
        if (mShouldDisplayBackupPercentage) {
            mProgressViewController->setMessage(QString());
            mProgressViewController->stopIndeterminateProgressIndicator();
        } else {
            mProgressViewController->startIndeterminateProgressIndicator();
            mIsProgressAnimating = true;
        }
        mOtherClient = false;
    }
    mProgressViewController->setHiddenStopButton(false);
    mProgressViewController->setHiddenPauseButton(false);
    if (reportFlag(data, QStringLiteral("pauseState"))) {
        mIsPaused = true;
        mProgressViewController->ongoingpause(true);
    }
    if (mIsProgressAnimating) {
        mIsProgressAnimating = false;
        mProgressViewController->stopIndeterminateProgressIndicator();
    }
    if (mRunning)
        mProgressViewController->setProgressStatus(QStringLiteral("Backup progress"));
    mView->startBackupImmdtly->setEnabled(false);
    if (!mRunning) {
        mAwaitingStart = false;
        mRunning = true;
        emit runningChanged(true);
    }
    const QVariantMap progress = data.value(QStringLiteral("progressData")).toMap();
    mProgressViewController->setElapsedTime(progress.value(QStringLiteral("elapsedtime")).toString());
    const QVariant percentage = progress.value(QStringLiteral("percentage"));
    if (percentage.isValid() && mShouldDisplayBackupPercentage) {
        if (percentage.toInt() > 0) {
            mView->customProgressBtn->setProgress(percentage.toInt());
            updateCircularProgress();
            mProgressViewController->setPercentage(percentage.toString());
        }
        mHost->setBackupMiniPercentage(QStringLiteral("%1 %").arg(percentage.toString()));
        mProgressViewController->setMessage(QString());
    }
    if (progress.contains(QStringLiteral("dedupCompletedFiles")))
        mProgressViewController->setCompletedFiles(progress.value(QStringLiteral("dedupCompletedFiles")).toString());
    if (progress.contains(QStringLiteral("dedupRemainingFiles")))
        mProgressViewController->setRemaingFiles(progress.value(QStringLiteral("dedupRemainingFiles")).toString());
    if (progress.contains(QStringLiteral("estimatedTime")))
        mProgressViewController->setEstimatedTime(progress.value(QStringLiteral("estimatedTime")).toString());
    if (progress.contains(QStringLiteral("filename"))) {
        const QString mode = progress.value(QStringLiteral("tansferMode")).toString();
        const QString label = mode.toLower().contains(QLatin1String("sync")) ? QString() : mode;
        mProgressViewController->setFilePath(QStringLiteral("%1 %2  (%3)").arg(label, progress.value(QStringLiteral("filename")).toString(),
                                                                                 progress.value(QStringLiteral("filesize")).toString()));
        mTotalFileCount = progress.value(QStringLiteral("totalFileCount")).toLongLong();
    }
    if (progress.contains(QStringLiteral("transferSpeed")))
        mProgressViewController->setSpeedtext(progress.value(QStringLiteral("transferSpeed")).toString());
}

void BackupViewController::didReceiveCompleteOperationProgress(const QVariantMap &report)
{
    if (const QString outcome = endOperation(report); !outcome.isEmpty())
        displaySummaryWithStatistics(report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("statsData")).toMap(), outcome);
    const int detailed = report.value(QStringLiteral("operationDetailedType")).toInt();
    if (detailed == 0 || detailed == 1)
        mHost->removeJob(kJobNames[detailed]);
    if (mRunning) {
        mRunning = false;
        emit runningChanged(false);
    }
}

QString BackupViewController::endOperation(const QVariantMap &report)
{
    KVAppTrace::log(QStringLiteral("received online backup completion with data %1").arg(QString::fromUtf8(PropertyList::toXml(report))));
    const int status = report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("completionStatus")).toInt();
    switch (status) {
    case 2:
        mIsBackupSetChange = report.contains(QStringLiteral("IsBackupSetChange"));
        return operationCompleted(report, false);
    case 1:
        return operationCompleted(report, true);
    case 0:
        return operationCompleted(report, false);
    default:
        KVAppTrace::log(QStringLiteral("ProgressIssue Couldn't recognize completionCode %1").arg(status));
        return QString();
    }
}

QString BackupViewController::operationCompleted(const QVariantMap &report, bool failure)
{
    resetViewPostBackup();
    const QVariantMap data = report.value(QStringLiteral("operationData")).toMap();
    const QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
    if (failure) {
        const QString error = stats.value(QStringLiteral("errorString")).toString();
        const bool ownStart = report.value(QStringLiteral("profileName")).toString() == KVAppUser::profileName();
        if (error.contains(QLatin1String("Account has been cancelled")))
            mHost->accountCancelled();
        if (error.contains(QLatin1String("failed to get the device information"), Qt::CaseInsensitive)
            || error.contains(QLatin1String("Invalid device id"), Qt::CaseInsensitive)) {
            if (ownStart)
                mHost->deviceIdRefused();
            return QString();
        }
        if (error.contains(QLatin1String("encryption verification failed"), Qt::CaseInsensitive)) {
            mHost->encryptionVerificationFailed();
            return QString();
        }
        if (error.toLower().contains(QLatin1String("quota exceeded")) && report.value(QStringLiteral("operationStartType")).toInt() != 3) {
            showQuotaExceedFailureForBackup();
            return QString();
        }
    }
    const int status = data.value(QStringLiteral("completionStatus")).toInt();
    const bool someFailed = stats.value(QStringLiteral("fileCountFailureForEngine")).toLongLong() > 0;
    const QString outcome = failure ? kFailed : status == 2 ? kCancelled : someFailed ? kSomeFailed : kSucceeded;
    // Before this run is recorded: did a backup from here go through before?
    mFirstBackupHere = !hadBackupHere();
    if (!mIsBackupSetChange)
        recordLastBackup(outcome);
    // What the run backed up changed nothing in the set, but the files of
    // its folders may have grown or gone since the sizes were taken.
    askForSetSizes();
    if (!failure && stats.value(QStringLiteral("fileCountSuccessForEngine")).toLongLong() > 0)
        emit filesBackedUp();
    return KVOperationSummary::shouldDisplaySummaryForOperationWithDetails(report, KVAppUser::profileName()) ? outcome : QString();
}

void BackupViewController::showQuotaExceedFailureForBackup()
{
    double used = 0;
    quotaExceeded(&used);
    if (askUser(QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account."),
                QStringLiteral("Upgrade"), QStringLiteral("Continue"))
        == 1)
        mHost->openServicePage(QStringLiteral("/kavoraweb/jsp/KVWebUpgradeApp.jsp?username=%1&quota=%2")
                                   .arg(accountUserName())
                                   .arg(qint64(used * 1048576)));
}

void BackupViewController::resetViewPreBackup()
{
    mAwaitingStart = false;
    if (mRunning)
        return;
    mView->startBackupImmdtly->setEnabled(false);
    mRunning = true;
    mStartCountdown->displayTimerString();
    mOtherClient = false;
    mShouldDisplayBackupPercentage = false;
    mHost->setBackupMiniPercentage(QStringLiteral("0 %"));
    mHost->setBackupMiniProgressHidden(false);
    toggleProgressView(mProgressViewController, false);
    mProgressViewController->startIndeterminateProgressIndicator();
    mIsProgressAnimating = true;
    mProgressViewController->onOperationStart();
    mProgressViewController->setHiddenStopButton(false);
    showBandwidthInForce();
    keepKeyboardOnStop();
    tellExclusionPane(true);
    emit runningChanged(true);
}

void BackupViewController::tellExclusionPane(bool running)
{
    if (ExcludeViewController *exclude = mHost->excludeViewController()) {
        exclude->disableSaveButton(running);
        exclude->loadTableViews();
    }
}

void BackupViewController::keepKeyboardOnStop()
{
    if (mKeyboardOnPage)
        mProgressViewController->view()->mStopButton->setFocus();
}

// A disconnected account starts no backup, whatever ended on the page.
void BackupViewController::enableBackupNowUnlessDisconnected()
{
    const QString disconnect = KVStringExtensions::loadStringFromFile(
        KVAppUser::homePath(QStringLiteral("DisconnectFilePath"), {accountUserName()}));
    mView->startBackupImmdtly->setEnabled(disconnect != QLatin1String("1"));
}

void BackupViewController::resetViewPostBackup()
{
    mOtherClient = false;
    // A run that ended answers a start on its way too (it may end with no
    // start report before it): a later link loss or refusal is not its.
    mAwaitingStart = false;
    enableBackupNowUnlessDisconnected();
    toggleProgressView(mProgressViewController, true);
    mHost->setBackupMiniProgressHidden(true);
    mProgressViewController->onOperationEnd();
    tellExclusionPane(false);
}

qint64 BackupViewController::calculateTotalLinesFromText(const QString &text)
{
    qint64 lines = 0;
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        lines += qint64(std::ceil(piece.size() / 70.0));
        if (piece.isEmpty())
            ++lines;
    }
    return lines;
}

void BackupViewController::displaySummaryWithStatistics(const QVariantMap &stats, const QString &outcome)
{
    if (mIsBackupSetChange) {
        mIsBackupSetChange = false;
        return;
    }
    const auto number = [&](const char *key) { return stats.value(QLatin1String(key)).toLongLong(); };
    const bool dedupActive = mDedupServer && BackupSetFiles::checkDedupStatusFromPlist(accountUserName());
    qint64 lines = 0;
    int margin = 0;
    bool note = false;
    QString text = QStringLiteral("Start Time: %1 \n").arg(KVDisplayFormat::sessionTime(stats.value(QStringLiteral("startTime")).toString()));
    text += QStringLiteral("End Time: %1 \n\n").arg(KVDisplayFormat::sessionTime(stats.value(QStringLiteral("endTime")).toString()));
    text += QStringLiteral("Files considered for backup: %1 \n").arg(number("fileCountConsideredForEngine"));
    const qint64 present = number("fileCountSyncForEngine");
    text += QString::fromLatin1(present != 0 && !dedupActive && mFirstBackupHere ? "Files already present* in your account: %1 \n"
                                                             : "Files already present in your account: %1 \n")
                .arg(present);
    text += QStringLiteral("Files backed up now: %1, Size: %2 \n")
                .arg(number("fileCountSuccessForEngine"))
                .arg(TRUtility::formatedFileSizeAsString(stats.value(QStringLiteral("totalBackedUpFileSizeForEngine"))));
    if (number("fileCountFailureForEngine") != 0) {
        text += QStringLiteral("Files failed to backup: %1\n\n").arg(number("fileCountFailureForEngine"));
        lines = 1;
    } else {
        text += QLatin1Char('\n');
    }
    const QString error = stats.value(QStringLiteral("errorString")).toString();
    // The title says the user stopped the run; a reason that only says it
    // again is not repeated below it.
    QString stopped = kCancelled;
    stopped.chop(1);
    const bool repeatsTitle = outcome == kCancelled && error.contains(stopped, Qt::CaseInsensitive);
    if (stats.contains(QStringLiteral("errorString")) && !repeatsTitle) {
        if (!error.startsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        text += error;
        lines += calculateTotalLinesFromText(error);
        note = true;
    }
    if (const qint64 excluded = number("fileCountExcludedForEngine"); excluded > 0) {
        text += (excluded == 1 ? QStringLiteral("\n1 file / folder was left out by the exclusion rules")
                               : QStringLiteral("\n%1 files / folders were left out by the exclusion rules").arg(excluded))
                + QStringLiteral(" (hidden files and the exclusions in Settings).");
        lines += 2;
        note = true;
    }
    if (stats.value(QStringLiteral("DidFailureCountMismatchOccur")).toBool()) {
        text += QStringLiteral("\nSome files / folders could not be backed up due to an unexpected error.");
        lines += 2;
        note = true;
    }
    // Files taken back from the account's trash count as already present:
    // only a first backup from here finds files present that it did not
    // put there itself, so only its summary explains the count.
    if (!mDedupServer && present > 0 && mFirstBackupHere) {
        if (note) {
            text += QLatin1Char('\n');
            ++lines;
        }
        text += QStringLiteral("\n* If files are in Trash, they may be restored directly to the account if the files match your backup "
                               "set items during backup. These files will be included in the 'Files already present' count.\n");
        lines += 3;
        margin = 8;
    } else {
        margin = note ? 8 : 0;
    }
    const int extra = int(lines * 15 + margin);
    mNotificationTitle->setText(outcome);
    mBackupCancelPanel->setWindowTitle(outcome);
    mBackupSummaryTextView->setPlainText(text);
    mBackupSummaryTextView->setFixedHeight(121 + extra);
    mBackupCancelPanel->resize(480, 270 + extra);
    mBackupCancelPanel->show();
    mBackupCancelPanel->raise();
    emit summaryShown();
}

QString BackupViewController::sessionLogPath() const
{
    // The daemon names each backup's log after the second it began
    // ("MM-dd-yyyy-HH-mm-ss", a continuous day's with a leading space); the
    // ".summary", "_info" and transfer lists beside it carry that name with
    // a suffix and are written after it, so the newest file is not the log:
    // the latest name that is a time alone is.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString folder = KVAppUser::homePath(QStringLiteral("SessionLogsNewFolderPath")) + QStringLiteral("/Backup");
    QString latest;
    QDateTime latestBegin;
    QDirIterator logs(folder, QDir::Files);
    while (logs.hasNext()) {
        const QFileInfo log(logs.next());
        const QDateTime begin = english.toDateTime(log.fileName().trimmed(), QStringLiteral("MM-dd-yyyy-HH-mm-ss"));
        if (begin.isValid() && (!latestBegin.isValid() || begin > latestBegin)) {
            latest = log.absoluteFilePath();
            latestBegin = begin;
        }
    }
    return latest;
}

void BackupViewController::viewLog()
{
    const QString log = sessionLogPath();
    if (log.isEmpty()) {
        showMessage(QStringLiteral("No log of this backup was found."), QStringLiteral("View Log"));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(log)))
        showMessage(QStringLiteral("No application on this computer opens the log. It is in the file %1").arg(log),
                    QStringLiteral("View Log"));
}

QString BackupViewController::summaryText() const
{
    return mBackupSummaryTextView->toPlainText();
}
