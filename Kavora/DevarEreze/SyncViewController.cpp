/*
 * Drives the page from a few property list files and reports changes to the monitor through named
 * distributed notifications. mState picks what is shown; the methods that change it, or one of the
 * in-progress flags, then call layOut, which rebuilds the page from the files and those flags.
 * Turning sync on runs from setSyncStatus into turnSyncOn, which asks for the password, starts a
 * set-up in activateSync or goes straight to enableSync. The set-up's signals lead back to
 * enableSync on success and to stopSyncActivateAnimationWithError on failure. mState starts as
 * Activate whatever the files say, until syncClicked reads them.
 */
#include "Kavora/DevarEreze/SyncViewController.h"

#include "Kavora/Backup/KVDisplayPath.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "Kavora/DevarEreze/SelectiveSyncViewController.h"
#include "Platform/LockedPropertyList.h"
#include "Kavora/DevarEreze/SyncAccountSetup.h"
#include "Kavora/DevarEreze/SyncLoginWindow.h"
#include "Kavora/DevarEreze/SyncSidebarEntry.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

// Looked up through TRLocalizedString when the question is asked, so a changed word here also
// changes the key of the translation.
const QString kStopQuestion = QStringLiteral(
    "If you stop sync, your files will no longer be in sync with the linked computers. Are you sure, you wish to proceed?");

} // namespace

// The view is made without a parent and the destructor leaves it alone, so it belongs to the
// widget it is placed in. mView is a QPointer and turns null once the view is deleted.
SyncViewController::SyncViewController(const QString &account, QObject *parent)
    : QObject(parent), mAccount(account), mView(new SyncView)
{
    // The three dialogs are function members, so a setter can replace one without any window
    // opening. They read mView when called, not now. mPlanRefuses gets no default, which is why
    // turnSyncOn tests it first.
    mConfirm = [this](const QString &question) {
        return QMessageBox::question(mView, TRLocalizedString(QStringLiteral("ApplicationFullName")), question)
               == QMessageBox::Yes;
    };
    mChooseFolder = [this](const QString &start) {
        return QFileDialog::getExistingDirectory(mView, TRLocalizedString(QStringLiteral("Choose")), start);
    };
    mAlert = [this](const QString &title, const QString &text) { QMessageBox::warning(mView, title, text); };
    // Notices are on unless the user turned them off; the file is made on.
    QVariantMap state = PropertyList::readFile(notifyStatePath(mAccount)).toMap();
    // A missing file or key gives an empty string, which is not "0", so a first run counts as on.
    const bool notify = state.value(QStringLiteral("Notify")).toString() != QLatin1String("0");
    // Set before the toggled signal is connected below, so filling in the stored choice does not
    // run ChangeNotificationStatus.
    mView->mShowNotificationButton->setChecked(notify);
    if (notify) {
        QDir().mkpath(QFileInfo(notifyStatePath(mAccount)).path());
        // Inserts one key into the stored map, so whatever else the file holds stays.
        LockedPropertyList::updateOrCreate(notifyStatePath(mAccount), [](QVariantMap &stored) {
            stored.insert(QStringLiteral("Notify"), QStringLiteral("1"));
            return true;
        });
    }
    connect(mView->mShowNotificationButton, &QCheckBox::toggled, this, &SyncViewController::ChangeNotificationStatus);
    connect(mView->syncQuotaCalculateBtn, &QPushButton::clicked, this, &SyncViewController::calculateSyncQuota);
    DistributedNotificationCenter *center = DistributedNotificationCenter::defaultCenter();
    // The tokens are kept because the callbacks capture this; the destructor hands them back.
    mObservers << center->addObserver(TRLocalizedString(QStringLiteral("RecalQuotaForSyncDone")),
                                      [this](const QString &, const QString &, const QVariantMap &) {
                                          KVAppTrace::log(QStringLiteral("RecalQuotaForSyncDone Notification recieved"));
                                          // Cleared before layOut, because updateSyncQuota reads
                                          // the flag there to enable the button and give it back
                                          // its "Recalculate" text.
                                          mQuotaCounting = false;
                                          layOut();
                                      });
    // The monitor stopped sync (its menu, an unlinked computer, a deleted folder).
    for (const char *key : {"disablingSyncFromMonitor", "syncFolderDeleted"})
        mObservers << center->addObserver(TRLocalizedString(QLatin1String(key)), [this](const QString &, const QString &, const QVariantMap &) {
            // The page just follows here: no state is written and nothing is posted back. A page
            // in Disabled or Activate stays as it is.
            if (mState == Enabled) {
                mState = Disabled;
                removeSSChildWindowOnDisconnect();
                layOut();
            }
        });
    connect(mView->mSelectiveSyncButton, &QPushButton::clicked, this, &SyncViewController::selectiveSync);
    connect(mView->modifyButton, &QPushButton::clicked, this, &SyncViewController::browseSyncHomeLocation);
    connect(mView->mSyncStatusButton, &QPushButton::clicked, this, &SyncViewController::setSyncStatus);
    // The path is read at the click, not at the connection, so the button opens the new place
    // after a move.
    connect(mView->locateSyncFolder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(syncFolderPath())); });
    // The engine tells its state only through its files: the page reads
    // them again while it is in view.
    mEngineStateTimer.setInterval(2000);
    connect(&mEngineStateTimer, &QTimer::timeout, this, [this] {
        // The timer runs for the controller's whole life; this test keeps a hidden page from
        // reading the engine's files every two seconds.
        if (mView && mView->isVisible())
            showEngineState();
    });
    mEngineStateTimer.start();
    // A first layout with mState still at Activate; it also hides the widgets that need sync to be
    // on.
    layOut();
    // Once the sign-in that made the page is over.
    QTimer::singleShot(0, this, &SyncViewController::resumeSyncAfterPasswordChange);
}

// Does nothing without the password change mark, on an unlinked computer, where the password has
// to be typed first, or while a set-up runs.
void SyncViewController::resumeSyncAfterPasswordChange()
{
    if (!SyncAccountSetup::passwordChangeMarked(mAccount) || isSyncUnlinked() || (mSetup && mSetup->isRunning()))
        return;
    KVAppTrace::log(QStringLiteral("The password of %1 changed on the web since sync stopped: the sync details are fetched again")
                        .arg(mAccount));
    // False signs in to the existing sync account. Should that account prove to be missing,
    // activateSync itself goes on to create it.
    activateSync(false);
}

// Called by the timer and by layOut. It touches just the engine's label, so a message shown
// elsewhere on the page survives the timer.
void SyncViewController::showEngineState()
{
    // The view can be destroyed before the controller, while layOut or the timer still leads here.
    if (!mView)
        return;
    mView->mEngineStateLabel->setVisible(mState == Enabled);
    if (mState == Enabled)
        mView->mEngineStateLabel->setText(engineState().sentence());
}

// The centre outlives the page, so a callback left registered would run with a dangling this.
SyncViewController::~SyncViewController()
{
    for (const int token : std::as_const(mObservers))
        DistributedNotificationCenter::defaultCenter()->removeObserver(token);
}

QString SyncViewController::notifyStatePath(const QString &account)
{
    return KVAppUser::homePath(QStringLiteral("InProcessState"), {account});
}

// Runs on toggled, when the box already has its new value, so isChecked gives the user's choice.
void SyncViewController::ChangeNotificationStatus()
{
    const QString path = notifyStatePath(mAccount);
    const QString notify = mView->mShowNotificationButton->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    // The sync engine records its state in the same file as it works.
    if (!LockedPropertyList::updateOrCreate(path, [&notify](QVariantMap &state) {
            state.insert(QStringLiteral("Notify"), notify);
            return true;
        }, &error))
        KVAppTrace::log(QStringLiteral("The notice choice could not be written to %1: %2").arg(path, error));
    KVAppTrace::log(QStringLiteral("Notify path:%1").arg(path));
}

// Does nothing while a count is under way, while sync is not on or while no quota is shown.
// isHidden, unlike !isVisible, stays false when merely the surrounding window is out of view.
void SyncViewController::calculateSyncQuota()
{
    if (mQuotaCounting || mState != Enabled || mView->syncQuotaLevelIndicator->isHidden())
        return;
    // Set before the request goes out, so that even an immediate answer finds the flag to clear.
    mQuotaCounting = true;
    DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("RecalQuotaForSync")));
    layOut();
}

void SyncViewController::updateSyncQuota()
{
    SyncView *v = mView;
    const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncDetailsUserPath"))).toMap();
    const double used = details.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
    const double total = details.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
    // Missing values read as 0, so total > 0 hides the whole row when nothing was counted and also
    // keeps the division below from a zero. With 999 used out of 1000 the level is 99; it reaches
    // 100 at 1000.
    const bool shown = mState == Enabled && used >= 0 && total > 0;
    for (QWidget *w : {static_cast<QWidget *>(v->usedSpaceLabel), static_cast<QWidget *>(v->syncQuotaDisplayField),
                       static_cast<QWidget *>(v->syncQuotaLevelIndicator), static_cast<QWidget *>(v->syncQuotaCalculateBtn)})
        w->setVisible(shown);
    if (!shown)
        return;
    v->usedSpaceLabel->setText(TRLocalizedString(QStringLiteral("Devar Ereze space utilized:")));
    v->syncQuotaDisplayField->setText(TRLocalizedString(QStringLiteral("%1 out of %2"))
                                          .arg(TRUtility::formatedFileSizeAsString(used), TRUtility::formatedFileSizeAsString(total)));
    // Whole percents, cut rather than rounded, so that a full level means full.
    v->syncQuotaLevelIndicator->setValue(int(used / total * 100));
    v->syncQuotaCalculateBtn->setEnabled(!mQuotaCounting);
    v->syncQuotaCalculateBtn->setText(mQuotaCounting ? TRLocalizedString(QStringLiteral("Counting...")) : TRLocalizedString(QStringLiteral("Recalculate")));
}

// One file serves all accounts, with lower-cased account names as its keys.
QString SyncViewController::syncStatePath()
{
    return KVAppUser::homePath(QStringLiteral("SyncStateFilePath"));
}

// Reads the file at each call, so a move recorded by recordSyncFolder shows at once.
QString SyncViewController::syncFolderPath() const
{
    return PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncFolderReferenceInfoPath")))
        .toMap()
        .value(mAccount.toLower())
        .toString();
}

void SyncViewController::syncClicked()
{
    const QVariantMap states = PropertyList::readFile(syncStatePath()).toMap();
    if (!TRUtility::isSyncActivatedForUser(states, mAccount))
        mState = Activate;
    else
        mState = states.value(mAccount.toLower()).toBool() && QFileInfo(syncFolderPath()).isDir() && !isSyncUnlinked() ? Enabled : Disabled;
    layOut();
}

QString SyncViewController::syncUnlinkPath()
{
    return KVAppUser::homePath(QStringLiteral("SyncUnlinkFilePath"));
}

// The engine knows the account by the lower-cased name the sync details
// hold; a name as typed is looked up too.
bool SyncViewController::isSyncUnlinked() const
{
    const QVariantMap unlinked = PropertyList::readFile(syncUnlinkPath()).toMap();
    return unlinked.value(mAccount).toBool() || unlinked.value(mAccount.toLower()).toBool();
}

// The order of the tests matters. The plan is asked before any window opens, and the unlink mark
// is tested before the branches that start sync, as those do not ask for a password.
void SyncViewController::turnSyncOn()
{
    if (mPlanRefuses && mPlanRefuses())
        return;
    if (isSyncUnlinked()) {
        KVAppTrace::log(QStringLiteral("Sync is unlinked for user %1, prompt login panel in Kavora app").arg(mAccount));
        showSyncLoginWindow();
        return;
    }
    const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncDetailsUserPath"))).toMap();
    // No sync state was recorded for the account, so its sync account is created first.
    if (mState == Activate) {
        activateSync(true);
    } else if (!QFileInfo(syncFolderPath()).isDir() || details.value(QStringLiteral("KavoraSync username")).toString().isEmpty()) {
        // The details are fetched again before sync can start.
        KVAppTrace::log(QStringLiteral("Sync details not found"));
        activateSync(false);
    } else {
        // Folder and sync user name are both there, so sync starts without a request to the web
        // service.
        enableSync();
    }
}

SyncLoginWindow *SyncViewController::syncLoginWindow() const
{
    return mSyncLoginWindow;
}

// Shows the one sign-in window, building it if none is open. It deletes itself on closing and
// mSyncLoginWindow, a QPointer, then turns null, so the next call builds another.
void SyncViewController::showSyncLoginWindow()
{
    if (!mSyncLoginWindow) {
        mSyncLoginWindow = new SyncLoginWindow(mAccount, mView);
        mSyncLoginWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(mSyncLoginWindow->mOkButton, &QPushButton::clicked, this, [this] { validateSyncUser(true); });
        connect(mSyncLoginWindow->mCancelButton, &QPushButton::clicked, this, [this] { validateSyncUser(false); });
    }
    // A window that is still open is reused, so an earlier entry and its error are wiped.
    mSyncLoginWindow->syncPassword->clear();
    mSyncLoginWindow->errorMessage->clear();
    mSyncLoginWindow->show();
    mSyncLoginWindow->raise();
    mSyncLoginWindow->activateWindow();
}

void SyncViewController::validateSyncUser(bool accepted)
{
    if (!mSyncLoginWindow)
        return;
    if (!accepted) {
        mSyncLoginWindow->close();
        return;
    }
    const QVariantMap login = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))).toMap();
    const QString password = KVStringExtensions::decryptedString(login.value(QStringLiteral("KavoraPassword")).toString());
    // An empty stored password is refused by itself; otherwise an empty field would match it. The
    // window stays open for another try.
    if (password.isEmpty() || mSyncLoginWindow->syncPassword->text() != password) {
        mSyncLoginWindow->errorMessage->setText(TRLocalizedString(QStringLiteral("Invalid password")));
        return;
    }
    QString error;
    const bool cleared = LockedPropertyList::update(syncUnlinkPath(), [&](QVariantMap &unlinked) {
        // Clears the same two spellings that isSyncUnlinked looks up. For the account "Abc" these
        // are "Abc" and "abc"; if one stayed true, turnSyncOn below would open the window again.
        // Names without a true mark are not added.
        for (const QString &name : {mAccount, mAccount.toLower()})
            if (unlinked.value(name).toBool())
                unlinked.insert(name, false);
        return true;
    }, &error);
    // Closed before the outcome is looked at, since a failure is reported on the page itself. The
    // window is deleted later, not while its button's click is still being handled.
    mSyncLoginWindow->close();
    if (!cleared) {
        KVAppTrace::log(QStringLiteral("The sync unlink file %1 could not be written: %2").arg(syncUnlinkPath(), error));
        stopSyncActivateAnimationWithError(TRLocalizedString(QStringLiteral("Failed to enable sync. Try again.")));
        return;
    }
    // Starts over from the top: the mark is gone now, so this pass gets beyond the unlink test.
    turnSyncOn();
}

// Sync is on or it is not: Disabled and Activate both go to turnSyncOn, which tells them apart.
void SyncViewController::setSyncStatus()
{
    if (mState == Enabled) {
        if (!mConfirm(TRLocalizedString(kStopQuestion)))
            return;
        post(QStringLiteral("DisableSync"));
        writeSyncState(false);
        removeSSChildWindowOnDisconnect();
        mState = Disabled;
    } else {
        turnSyncOn();
        // Returns without the layOut below, which blanks mMessageLabel and would wipe an error
        // that the turn-on path has just shown.
        return;
    }
    layOut();
}

// Starts one set-up with the stored password and returns; the result arrives by signal. On a
// missing password it reports the failure and starts nothing.
void SyncViewController::activateSync(bool create)
{
    // One set-up at a time. A set-up that reports a missing sync account must no longer count as
    // running then, or the second call from its handler would end here.
    if (mSetup && mSetup->isRunning())
        return;
    const QVariantMap login = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("LastUserLoginDetailsFilePath"))).toMap();
    const QString password = KVStringExtensions::decryptedString(login.value(QStringLiteral("KavoraPassword")).toString());
    if (password.isEmpty()) {
        KVAppTrace::log(QStringLiteral("Sync set-up needs the account's sign-in details, which are not stored"));
        stopSyncActivateAnimationWithError(TRLocalizedString(QStringLiteral("Failed to enable sync. Try again.")));
        return;
    }
    // A set-up that asks for another from its own report (a sync account to
    // create) is still inside its client's reply: it goes once that is over.
    if (mSetup)
        mSetup->deleteLater();
    mSetup = new SyncAccountSetup(mAccount, password, this);
    connect(mSetup, &SyncAccountSetup::syncDetailsWritten, this, &SyncViewController::enableSync);
    connect(mSetup, &SyncAccountSetup::failed, this, &SyncViewController::stopSyncActivateAnimationWithError);
    // A sync account that is still missing after its creation is a failure.
    connect(mSetup, &SyncAccountSetup::syncAccountMissing, this, [this, create] {
        // create bounds the retries: a sign-in that finds no sync account leads to one creation,
        // and a creation that still finds none ends in the error.
        if (create)
            stopSyncActivateAnimationWithError(TRLocalizedString(QStringLiteral("Failed to enable sync. Try again.")));
        else
            activateSync(true);
    });
    // Both flags are set before the set-up starts, so that enableSync or the failure path finds
    // them to clear however soon the answer comes.
    isSyncUserCreationInProcess = true;
    mCreatingSyncUser = create;
    layOut();
    if (create)
        mSetup->createSyncUser();
    else
        mSetup->performSyncLogin();
}

// Reached straight from turnSyncOn or from the set-up's syncDetailsWritten; both ways the folder
// and the details are expected on disk by now.
void SyncViewController::enableSync()
{
    isSyncUserCreationInProcess = false;
    // Written before the notification, so that whoever acts on it finds the account already
    // recorded as on.
    writeSyncState(true);
    post(QStringLiteral("EnableSync"));
    SyncSidebarEntry::displayFolderOnSidebar(syncFolderPath());
    // Reads and clears the flag in one step: the help text goes into the folder of a newly created
    // sync account, and a later stop and start does not write it again.
    if (std::exchange(mCreatingSyncUser, false))
        copySyncHelpFile();
    mState = Enabled;
    layOut();
}

// A failure, an existing file of that name included, is just logged; sync goes on without the
// text.
void SyncViewController::copySyncHelpFile() const
{
    QFile help(QDir(syncFolderPath()).filePath(QStringLiteral("ReadMe.txt")));
    const QByteArray text = TRLocalizedString(QStringLiteral("This is your Devar Ereze folder. Every file and folder you put here is kept "
                                                             "the same on every computer linked to your Kavora account, and on the account "
                                                             "itself. Changes you make here reach the others by themselves."))
                                .toUtf8()
                            + '\n';
    // NewOnly: a file of the user's of that name stays as it is.
    if (!help.open(QIODevice::WriteOnly | QIODevice::NewOnly) || help.write(text) != text.size())
        KVAppTrace::log(QStringLiteral("The help text %1 was not written: %2").arg(help.fileName(), help.errorString()));
}

// The flags are cleared first so that layOut does not show "Setting up Devar Ereze...", and the
// text is set last because layOut overwrites the message label.
void SyncViewController::stopSyncActivateAnimationWithError(const QString &text)
{
    mCreatingSyncUser = false;
    isSyncUserCreationInProcess = false;
    layOut();
    mView->mMessageLabel->setText(text);
}

// The controller takes the sync user's name and the folder once, when it is built. It therefore
// has to be dropped when sync stops or the folder moves, which removeSSChildWindowOnDisconnect
// does.
void SyncViewController::selectiveSync()
{
    if (!selectionViewController) {
        const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncDetailsUserPath"))).toMap();
        const QString user = details.value(QStringLiteral("KavoraSync username")).toString();
        if (user.isEmpty()) {
            mView->mMessageLabel->setText(TRLocalizedString(QStringLiteral("Sync details not found")));
            // Nothing was built, so the next click looks for the details again.
            return;
        }
        selectionViewController =
            std::make_unique<SelectiveSyncViewController>(KVAppUser::homePath(QStringLiteral("SelectiveSyncRefPath"), {user}));
        selectionViewController->setSyncFolder(syncFolderPath());
        selectionViewController->initializers();
    }
    selectionViewController->checkForRefresh();
}

void SyncViewController::removeSSChildWindowOnDisconnect()
{
    selectionViewController.reset();
}

// Reads the whole map, changes one entry and writes all of it back, which keeps the entries of
// other accounts. A failed write is logged and the caller carries on.
void SyncViewController::writeSyncState(bool enabled)
{
    const QString path = syncStatePath();
    QVariantMap states = PropertyList::readFile(path).toMap();
    states.insert(mAccount.toLower(), enabled);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!PropertyList::writeFile(path, states, &error))
        KVAppTrace::log(QStringLiteral("The sync state file %1 could not be written: %2").arg(path, error));
}

// The operation is "EnableSync" or "DisableSync". startMove and finishMove post the same pair
// around a move without touching the sync state file.
void SyncViewController::post(const QString &operation)
{
    DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("EnableDisableSync")), QString(),
                                                                         {{QStringLiteral("Operation"), operation}});
}

// Can be called at any time and as often as needed: it changes widgets, never mState or the files.
// It blanks or replaces the message label, so a caller with a message of its own sets it
// afterwards.
void SyncViewController::layOut()
{
    SyncView *v = mView;
    const QString folder = syncFolderPath();
    if (folder.isEmpty())
        v->syncHomePathField->setText(TRLocalizedString(QStringLiteral("No folder yet")));
    else
        KVDisplayPath::show(v->syncHomePathField, folder);
    // Before a folder is recorded the text uses the name a new one would get.
    v->mIntroLabel->setText(
        TRLocalizedString(QStringLiteral("Files in your Devar Ereze folder, %1, are kept the same on every computer linked to your account."))
            .arg(folder.isEmpty() ? SyncViewController::defaultFolderName() : QFileInfo(folder).fileName()));
    // An empty path is no directory, so the button is also off when no folder is recorded.
    v->locateSyncFolder->setEnabled(QFileInfo(folder).isDir() && !mMoving);
    v->modifyButton->setVisible(mState != Activate);
    v->mSelectiveSyncButton->setVisible(mState == Enabled);
    v->mSelectiveSyncButton->setEnabled(!mMoving);
    v->mShowNotificationButton->setVisible(mState != Activate);
    updateSyncQuota();
    v->modifyButton->setEnabled(!folder.isEmpty() && !mMoving);
    // A move takes precedence over a set-up; with neither, the label is emptied.
    v->mMessageLabel->setText(mMoving                         ? TRLocalizedString(QStringLiteral("Moving the Devar Ereze folder..."))
                              : isSyncUserCreationInProcess ? TRLocalizedString(QStringLiteral("Setting up Devar Ereze..."))
                                                            : QString());
    showEngineState();
    switch (mState) {
    case Enabled:
        v->mSyncStatusLabel->setText(TRLocalizedString(QStringLiteral("Sync is on: changes in the folder reach your other computers.")));
        v->mSyncStatusButton->setText(TRLocalizedString(QStringLiteral("Stop Sync")));
        // Stopping during a move is blocked because finishMove starts the engine again from the
        // value read before the move.
        v->mSyncStatusButton->setEnabled(!mMoving);
        break;
    case Disabled:
        v->mSyncStatusLabel->setText(
            isSyncUnlinked()
                ? TRLocalizedString(QStringLiteral("Sync was unlinked on this computer. Enable it to sign in again; the files in the folder stay."))
                : TRLocalizedString(QStringLiteral("Sync is off. The files in the folder stay on this computer.")));
        v->mSyncStatusButton->setText(TRLocalizedString(QStringLiteral("Enable Sync")));
        // Off during a move and during a set-up, so that a second click cannot start sync while
        // either runs.
        v->mSyncStatusButton->setEnabled(!mMoving && !isSyncUserCreationInProcess);
        break;
    case Activate:
        v->mSyncStatusLabel->setText(TRLocalizedString(QStringLiteral(
            "Sync has not been set up for this account on this computer. Activate it to keep a Devar Ereze folder here.")));
        v->mSyncStatusButton->setText(TRLocalizedString(QStringLiteral("Activate Sync")));
        v->mSyncStatusButton->setEnabled(!isSyncUserCreationInProcess);
        break;
    }
}
