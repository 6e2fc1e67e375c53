// Sync control: the link to the user's sync engine, its tool tips and
// notices, pause and resume.
#include "Platform/AtomicFile.h"
#include "Platform/LockedPropertyList.h"
#include "Platform/DistributedNotificationCenter.h"
#include "KavoraMonitor/SyncLink/KVMonitorSyncLink.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonLink.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "CommonSources/MonitorMessages/MonitorMessages.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QAction>
#include <QDesktopServices>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A file of the user's own folders, its folder made when missing.
void writeUserFile(const QString &path, const QVariantMap &content)
{
    // A folder that cannot be made shows up as a failed write, which is logged. Callers are not
    // told, so their state in memory changes even when the file does not.
    QDir().mkpath(QFileInfo(path).path());
    if (!PropertyList::writeFile(path, content))
        KVMonitorTrace::log(QStringLiteral("Could not write %1").arg(path));
}

// Tells the session's other programs, by the notification named by the key.
void post(const QString &key)
{
    DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(key));
}

QString homePath(const QString &key, const QString &home)
{
    // The home folder fills the path's placeholder. Cleaning drops doubled slashes and "." parts,
    // so the same file always has the same path text.
    return QDir::cleanPath(TRLocalizedPath(key, {home}));
}

} // namespace

QString KavoraMonitorController::syncFolder() const
{
    // This file is keyed by the account as it is written, unlike the sync state file, which uses
    // lower case. An account without an entry gives an empty string, which callers take as no
    // folder.
    return PropertyList::readFile(homePath(QStringLiteral("SyncFolderReferenceInfoPath"), mEnvironment.home))
        .toMap()
        .value(mAccount)
        .toString();
}

QString KavoraMonitorController::GetMessageResolved(const QString &text, const QString &folder)
{
    return MonitorMessages::GetMessageforID(text, folder);
}

QVariantMap KavoraMonitorController::loggedSyncDetails() const
{
    // Read from disk on each call, never cached, so a mark written just before counts at once.
    // This is why the order of writing a mark and setting a tool tip matters throughout this code.
    return PropertyList::readFile(homePath(QStringLiteral("LoggedSyncDetailsUserPath"), mEnvironment.home)).toMap();
}

void KavoraMonitorController::writeLoggedSyncDetails(const QVariantMap &details) const
{
    // Replaces the whole map. Callers read it, change one key and write it back, so that the other
    // keys survive.
    writeUserFile(homePath(QStringLiteral("LoggedSyncDetailsUserPath"), mEnvironment.home), details);
}

bool KavoraMonitorController::syncPaused() const
{
    // The mark is the string "1". A boolean true would read as "true" and not count as paused, so
    // writers have to store the string.
    return loggedSyncDetails().value(QStringLiteral("Pause")).toString() == QLatin1String("1");
}

void KavoraMonitorController::writeSyncState(bool enabled) const
{
    const QString path = homePath(QStringLiteral("SyncStateFilePath"), mEnvironment.home);
    // Changes an entry that is already there and never adds one. The key is the lower-case account
    // name.
    QVariantMap state = PropertyList::readFile(path).toMap();
    if (!state.contains(mAccount.toLower()))
        return;
    state.insert(mAccount.toLower(), enabled);
    writeUserFile(path, state);
}

void KavoraMonitorController::enableKavoraSync()
{
    mIsSyncEnabled = true;
    writeSyncState(true);
    const QString logged = homePath(QStringLiteral("LoggedSyncDetailsUserPath"), mEnvironment.home);
    // The logged details are made once from the sync details and never overwritten here. The copy
    // comes before the marks are read below, so a pause or re-initialisation recorded in the sync
    // details already applies.
    if (!QFile::exists(logged))
        QFile::copy(homePath(QStringLiteral("SyncDetailsUserPath"), mEnvironment.home), logged);
    if (mEnvironment.syncLink) {
        // A new link replaces any earlier one. The signal is connected before the ping goes out,
        // so an answer finds its receiver. When the environment has no sync link, mSyncLink is not
        // set here, and later sends test it first.
        mSyncLink = std::make_unique<KVMonitorSyncLink>(mEnvironment.machineId, mEnvironment.profile);
        connect(mSyncLink.get(), &KVMonitorSyncLink::messageReceived, this, &KavoraMonitorController::didReceiveSyncMessage);
        mSyncLink->send(KVMonitorSyncLink::kPing);
    }
    // The menu has to be built before sync is enabled, since the items are used straight from
    // mItems.
    mItems.value(kTagSync)->setVisible(true);
    // A re-initialisation asked before a restart of either program is not
    // over until the engine says so.
    QAction *reinitialize = mItems.value(kTagSyncReinitialize);
    reinitialize->setEnabled(!loggedSyncDetails().value(QStringLiteral("Re-initialize")).toBool());
    // The marker of a sync started here, for what keeps the engine running.
    const QString keepAlive = homePath(QStringLiteral("KeepSDAlive"), mEnvironment.home);
    if (!QFileInfo::exists(keepAlive)) {
        QDir().mkpath(QFileInfo(keepAlive).path());
        QFile marker(keepAlive);
        // NewOnly makes the open fail if the file has appeared since the check, so an existing
        // marker is never truncated. The file stays empty: its presence is the message. Only the
        // owner may read and write it.
        if (!marker.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            KVMonitorTrace::log(QStringLiteral("Could not write %1").arg(keepAlive));
    }
    recentlyModifiedItems();
    showOrHideSyncStatusMenu();
    updatePauseResumeSyncMenu();
}

void KavoraMonitorController::disableSync()
{
    KVMonitorTrace::log(QStringLiteral("Disabling sync for the user %1").arg(mAccount));
    // Removed first, because the tool tip call below reads this file: a Pause or Re-initialize
    // mark left in it would still count there.
    QFile::remove(homePath(QStringLiteral("LoggedSyncDetailsUserPath"), mEnvironment.home));
    QFile::remove(syncStatusMessagePath());
    // The engine has to be told while the link exists; it is dropped further down.
    if (mSyncLink)
        mSyncLink->send(KVMonitorSyncLink::kSyncDisabled, mUserDetails);
    writeSyncState(false);
    // Switched off and both sync texts cleared before the tool tip is composed, so only the backup
    // half remains. The queued icon change also finds sync off and stops a running animation.
    mIsSyncEnabled = false;
    syncDaemonTooltip.clear();
    syncDaemonPreviousToolTip.clear();
    // Two null texts bring no news; the call only composes the tool tip again from what is stored.
    setStatusMenuToolTipWithMessage(QString(), QString());
    setStatusMenuIconForState(kIconNormal);
    mItems.value(kTagSync)->setVisible(false);
    mSyncLink.reset();
    // A fixed word in place of a status text tells the popup that sync has ended.
    refreshStatusPopupSyncLine(QStringLiteral("DisableSync"));
}

// An open popup follows the sync state without coming to the front.
void KavoraMonitorController::refreshStatusPopupSyncLine(const QString &state)
{
    if (mStatusPopup)
        mStatusPopup->displayDesktopNotfn(false, false, {{QStringLiteral("SyncStatus"), state}, {QStringLiteral("ShouldForceHide"), QStringLiteral("YES")}});
}

void KavoraMonitorController::confirmDisableSync()
{
    auto *question = new QMessageBox(QMessageBox::Question, TRLocalizedString(QStringLiteral("ApplicationFullName")),
                                     QStringLiteral("If you stop sync, your files will no longer be in sync with the linked "
                                                    "computers. Do you wish to proceed?"),
                                     QMessageBox::Yes | QMessageBox::No);
    question->setObjectName(QStringLiteral("stopSyncQuestion"));
    question->setDefaultButton(QMessageBox::Yes);
    // The box is opened without blocking and deletes itself when closed, so nothing here keeps a
    // pointer to it.
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this](int answer) {
        // Sync may have ended while the box was open, for example by an unlink message from the
        // engine. A late Yes then does nothing.
        if (answer != QMessageBox::Yes || !mIsSyncEnabled)
            return;
        // The other programs hear of it before the logged details and the status file are removed.
        post(QStringLiteral("disablingSyncFromMonitor"));
        disableSync();
    });
    question->open();
}

void KavoraMonitorController::shouldSkipBackupforUser(const QString &syncUser)
{
    const auto askAbout = [&syncUser](QMessageBox *question) {
        // The answer names the account the box showed, so that the engine
        // takes it for that account only.
        question->setProperty("syncUser", syncUser);
        question->setInformativeText(QStringLiteral("Would you like to proceed with the sync opertaion for the user - '%1'?").arg(syncUser));
    };
    // At most one question is open at a time. A repeated request brings the open box forward
    // instead of stacking a second one.
    if (mSyncVerificationQuestion) {
        // An engine started for another account asks anew: the open box
        // asks about that one now, not the account it was opened for.
        if (mSyncVerificationQuestion->property("syncUser").toString() != syncUser) {
            KVMonitorTrace::log(QStringLiteral("The open question asks about the account %1 now").arg(syncUser));
            askAbout(mSyncVerificationQuestion);
        }
        mSyncVerificationQuestion->raise();
        return;
    }
    KVMonitorTrace::log(QStringLiteral("The engine asks whether to sync the account %1 on this support installation").arg(syncUser));
    auto *question = new QMessageBox(QMessageBox::Critical, TRLocalizedString(QStringLiteral("ApplicationName")),
                                     QStringLiteral("VERIFICATION TO AVOID ACCIDENTAL SYNC OPERATION TO USER ACCOUNT"));
    question->setObjectName(QStringLiteral("syncVerificationQuestion"));
    askAbout(question);
    // One role for both, so that the box keeps "No" first, as it was written.
    QPushButton *no = question->addButton(QStringLiteral("No"), QMessageBox::ActionRole);
    question->addButton(QStringLiteral("Yes"), QMessageBox::ActionRole);
    question->setDefaultButton(no);
    // Escape or closing the window counts as No, so sync goes on only after a click on Yes.
    question->setEscapeButton(no);
    // Above the other windows, as the engine's start waits for it.
    question->setWindowFlag(Qt::WindowStaysOnTopHint);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question, no](int) {
        // The result number says nothing useful for buttons added by text, so the clicked button
        // is compared instead. No button at all counts as skip.
        const bool skip = question->clickedButton() == no || !question->clickedButton();
        // Read from the box at the end and not captured at the start, since the box may have
        // changed accounts meanwhile. Opened for "anna" and then asked about "ben", it answers for
        // "ben".
        const QString user = question->property("syncUser").toString();
        KVMonitorTrace::log(QStringLiteral("Sync of the account %1 %2").arg(user, skip ? QStringLiteral("skipped") : QStringLiteral("goes on")));
        // The link may have been dropped while the box was open; the answer is then logged but not
        // sent.
        if (mSyncLink)
            mSyncLink->send(KVMonitorSyncLink::kVerifySyncAnswer,
                            QStringList{user, skip ? QStringLiteral("No") : QStringLiteral("Yes")});
    });
    mSyncVerificationQuestion = question;
    question->open();
}

QMessageBox *KavoraMonitorController::syncVerificationQuestion() const
{
    return mSyncVerificationQuestion;
}

void KavoraMonitorController::didReceiveSyncMessage(int type, const QVariant &payload)
{
    // Payloads that are not text give an empty or converted string, which matters only to the
    // cases that use it.
    const QString text = payload.toString();
    switch (type) {
    case KVMonitorSyncLink::kToolTip:
        handleSyncToolTip(text);
        break;
    case KVMonitorSyncLink::kNotice:
        showDesktopPushNotification(GetMessageResolved(text, syncFolder()));
        break;
    case KVMonitorSyncLink::kResumeSync:
        updatePauseResumeSyncMenu();
        break;
    case KVMonitorSyncLink::kQuotaAvailable:
        // The flag is set before the tool tip is composed, because composing reads it to add or
        // leave out the quota sentence. Both halves are passed back unchanged.
        isSyncQuotaFull = false;
        setStatusMenuToolTipWithMessage(kavoraDaemonTooltip, syncDaemonTooltip);
        break;
    case KVMonitorSyncLink::kQuotaFull:
        isSyncQuotaFull = true;
        setStatusMenuToolTipWithMessage(kavoraDaemonTooltip, syncDaemonTooltip);
        break;
    case KVMonitorSyncLink::kUnlinked:
        unlinkSync();
        break;
    case KVMonitorSyncLink::kPasswordChanged:
        syncPasswordChanged();
        break;
    case KVMonitorSyncLink::kReinitializationEnded:
        reinitializationEnded();
        break;
    case KVMonitorSyncLink::kFolderDeleted:
        // Sync is taken down before the notification, so a program reacting to it finds the logged
        // details already removed.
        disableSync();
        post(QStringLiteral("syncFolderDeleted"));
        break;
    case KVMonitorSyncLink::kRecalculateQuota:
        post(QStringLiteral("RecalQuotaForSyncDone"));
        break;
    case KVMonitorSyncLink::kFolderInvalid:
        post(QStringLiteral("EnableModifyButtonToChooseThePath"));
        break;
    case KVMonitorSyncLink::kSelectiveSyncUpdated:
        post(QStringLiteral("updateSelectiveSyncUI"));
        break;
    case KVMonitorSyncLink::kRestarted:
        if (mSyncLink)
            mSyncLink->send(KVMonitorSyncLink::kRestarted);
        break;
    case KVMonitorSyncLink::kTogglePause:
        // No menu item is involved, so the pause state on disk is reversed.
        pauseResumeSync(nullptr);
        break;
    case KVMonitorSyncLink::kVerifySyncForUser:
        shouldSkipBackupforUser(text);
        break;
    default:
        break;
    }
}

void KavoraMonitorController::markAccountIn(const QString &pathKey) const
{
    const QString path = homePath(pathKey, mEnvironment.home);
    if (mAccount.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).path());
    QString error;
    // The application's page and the engine change the unlink file too: the
    // change goes under its lock.
    if (!LockedPropertyList::updateOrCreate(path, [this](QVariantMap &marks) {
            // Lower case, as in the sync state file. The entry is added to the marks of other
            // accounts, and marking an account twice leaves the same result.
            marks.insert(mAccount.toLower(), true);
            return true;
        }, &error))
        KVMonitorTrace::log(QStringLiteral("Could not write %1: %2").arg(path, error));
}

void KavoraMonitorController::unlinkSync()
{
    KVMonitorTrace::log(QStringLiteral("Unlinking sync for the user %1").arg(mAccount));
    // The account is marked in a file of its own, which disableSync does not remove, so the reason
    // for the end of sync stays on record.
    markAccountIn(QStringLiteral("SyncUnlinkInfoPath"));
    disableSync();
}

void KavoraMonitorController::syncPasswordChanged()
{
    KVMonitorTrace::log(QStringLiteral("Disabling sync for the user %1 due to password change in %2")
                            .arg(mAccount, TRLocalizedString(QStringLiteral("ApplicationName"))));
    markAccountIn(QStringLiteral("SyncPasswordChangeInfoPath"));
    disableSync();
}

void KavoraMonitorController::reInitializeSync(QAction *item)
{
    KVMonitorTrace::log(QStringLiteral("Re-initializing sync for the user %1").arg(mAccount));
    // Stays disabled until the engine reports the end, and enableKavoraSync restores that state
    // from the mark after a restart.
    if (item)
        item->setEnabled(false);
    if (mSyncLink)
        mSyncLink->send(KVMonitorSyncLink::kReinitializeStart, QStringLiteral("Reinitialization Start"));
    // Shown before the mark is written: with the mark on disk, setMenuToolTipWithMessage would
    // hold this text back as the one to restore instead of showing it.
    setStatusMenuToolTipWithMessage(QString(), QStringLiteral("Re-initializing"));
    QVariantMap logged = loggedSyncDetails();
    logged.insert(QStringLiteral("Re-initialize"), true);
    writeLoggedSyncDetails(logged);
}

void KavoraMonitorController::reinitializationEnded()
{
    // Enabled even when no mark is found, so the item cannot stay grey after the engine has
    // finished.
    mItems.value(kTagSyncReinitialize)->setEnabled(true);
    // Nothing else clears the mark here, and while it stands every sync
    // status would be held back as the one to restore: the re-initialisation
    // is over, and the latest status held meanwhile shows.
    QVariantMap logged = loggedSyncDetails();
    if (!logged.value(QStringLiteral("Re-initialize")).toBool())
        return;
    // The mark has to be off on disk before the tool tip is set, as that call reads it again. A
    // "Syncing 2 files" held during the re-initialisation then becomes the shown text.
    logged.insert(QStringLiteral("Re-initialize"), false);
    writeLoggedSyncDetails(logged);
    setStatusMenuToolTipWithMessage(QString(), syncDaemonPreviousToolTip);
    showOrHideSyncStatusMenu();
}

void KavoraMonitorController::handleSyncToolTip(const QString &text)
{
    QString resolved = GetMessageResolved(text, syncFolder());
    // Tool tips carry no folder to open.
    resolved = resolved.section(QLatin1String("::"), 0, 0);
    // Trailing line breaks would defeat the whole-text comparisons with "Paused" and the idle
    // messages, and leave blank lines in the tool tip.
    while (resolved.endsWith(QLatin1Char('\n')))
        resolved.chop(1);
    setStatusMenuToolTipWithMessage(kavoraDaemonTooltip, resolved);
    // Follows the tool tip, since the menu line is taken from the sync text stored there.
    showOrHideSyncStatusMenu();
}

QString KavoraMonitorController::syncStatusMessagePath() const
{
    // One file for each account under the home folder; disableSync removes it.
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("SyncStatusMessagePath"), {mEnvironment.home, mAccount}));
}

void KavoraMonitorController::writeSyncStatusForScheduler(const QString &text) const
{
    // Without an account there is no status file to name.
    if (mAccount.isEmpty())
        return;
    const QString path = syncStatusMessagePath();
    QDir().mkpath(QFileInfo(path).path());
    // Replaced whole: the scheduler's window reads it while the next status
    // comes in, and a rewrite in place shows it an empty file meanwhile. A
    // status line needs no sync to disk.
    if (!AtomicFile::writeWorkingFile(path, text.toUtf8()))
        KVMonitorTrace::log(QStringLiteral("Could not write %1").arg(path));
}

void KavoraMonitorController::showDesktopPushNotification(const QString &text)
{
    const QVariantMap state = PropertyList::readFile(pathForApplicationFile(46)).toMap();
    // Only an explicit "0" silences the notices; with the key missing they are shown.
    if (state.contains(QStringLiteral("Notify")) && state.value(QStringLiteral("Notify")).toString() == QLatin1String("0")) {
        KVMonitorTrace::log(QStringLiteral("Notify value == 0"));
        return;
    }
    // The part before "::" is the text, the part after it a path. "a.txt
    // added::/home/u/Sync/a.txt" shows "a.txt added" and opens /home/u/Sync. Without a path the
    // folder argument is null.
    QString shown = text.section(QLatin1String("::"), 0, 0);
    while (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    // A note about a file opens the folder that holds it.
    const QString path = text.section(QLatin1String("::"), 1, 1);
    emit noticeRequested(QStringLiteral("KavoraSync"), shown, path.isEmpty() ? QString() : QFileInfo(path).path());
}

void KavoraMonitorController::pauseResumeSync(QAction *item)
{
    // From the menu, the item's label decides, so the user gets what the label said even if the
    // file has changed since. Without an item, the state on disk is reversed.
    const bool pause = item ? item->text() == TRLocalizedString(QStringLiteral("Pause")) : !syncPaused();
    QVariantMap logged = loggedSyncDetails();
    const QString details = homePath(QStringLiteral("SyncDetailsUserPath"), mEnvironment.home);
    QVariantMap syncDetails = PropertyList::readFile(details).toMap();
    if (pause) {
        // Comes before the mark is written. At this point the file still says not paused, so the
        // present status is saved for the resume and "Paused" is shown.
        setStatusMenuToolTipWithMessage(QString(), QStringLiteral("Paused"));
        if (mSyncLink)
            mSyncLink->send(KVMonitorSyncLink::kPauseSync, QStringLiteral("Pause Sync"));
        logged.insert(QStringLiteral("Pause"), QStringLiteral("1"));
        // Both files carry the mark: the logged details are read while running, and the sync
        // details are what enableKavoraSync copies when the logged ones are gone.
        syncDetails.insert(QStringLiteral("Pause"), QStringLiteral("1"));
    } else {
        logged.insert(QStringLiteral("Pause"), QStringLiteral("0"));
        syncDetails.insert(QStringLiteral("Pause"), QStringLiteral("0"));
    }
    writeLoggedSyncDetails(logged);
    writeUserFile(details, syncDetails);
    if (!pause) {
        // Only after "0" is on disk, or the text would be held again. With nothing held, the empty
        // text just clears the leftover "Paused".
        setStatusMenuToolTipWithMessage(QString(), syncDaemonPreviousToolTip);
        if (mSyncLink)
            mSyncLink->send(KVMonitorSyncLink::kResumeSync, QStringLiteral("Resume Sync"));
    }
    updatePauseResumeSyncMenu();
    // Sent only for a click in the menu; a toggle asked for by the engine does not reach the
    // daemon link.
    if (item && mLink)
        mLink->sendData(QStringLiteral("6000"), QStringLiteral(""));
}

void KavoraMonitorController::openKavoraSyncFolder()
{
    const QString folder = syncFolder();
    // An unknown folder opens nothing.
    if (!folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void KavoraMonitorController::recentlyModifiedItems()
{
    QAction *item = mItems.value(kTagSyncRecentItems);
    if (!item)
        return;
    // The list belongs to the user named in the logged details, which need not be mAccount.
    const QString syncUser = loggedSyncDetails().value(QStringLiteral("KavoraSync username")).toString();
    const QString list = QDir::cleanPath(TRLocalizedPath(QStringLiteral("SyncRecentlyModifiedFileInfoPath"), {mEnvironment.home, syncUser}));
    const QString folder = syncFolder();
    // Emptied before the early return too, so entries of an earlier user cannot remain. Clearing
    // also deletes the actions the menu owns, so none of them may be kept elsewhere.
    mRecentItemsMenu->clear();
    if (syncUser.isEmpty() || !QFileInfo::exists(list)) {
        item->setVisible(false);
        return;
    }
    for (const QVariant &entry : PropertyList::readFile(list).toList()) {
        const QVariantMap recent = entry.toMap();
        const QString filename = recent.value(QStringLiteral("filename")).toString();
        const QString operation = recent.value(QStringLiteral("operation")).toString();
        if (filename.isEmpty())
            continue;
        // Only a file of the sync folder is revealed, whatever the list says.
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + filename);
        QAction *file = mRecentItemsMenu->addAction(QFileInfo(filename).fileName() + operation);
        file->setToolTip(path);
        // Cleaning has resolved any ".." in the text, so with the folder /home/u/Sync the name
        // "../notes.txt" becomes /home/u/notes.txt and stays disabled. The added slash keeps
        // /home/u/Sync2 from passing as the same folder. Deleted files are listed but cannot be
        // clicked.
        if (operation.contains(QLatin1String("Delete")) || folder.isEmpty() || !path.startsWith(QDir::cleanPath(folder) + QLatin1Char('/')))
            file->setEnabled(false);
        else
            connect(file, &QAction::triggered, this, [this, path] { openRecentModifiedFile(path); });
    }
    // A list holding only entries without a file name leaves the menu empty, and the item is
    // hidden.
    item->setVisible(!mRecentItemsMenu->isEmpty());
}

void KavoraMonitorController::openRecentModifiedFile(const QString &path)
{
    // The file viewer opens the file's folder (the file itself may be gone).
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).path()));
}

void KavoraMonitorController::updateSyncMenu()
{
    recentlyModifiedItems();
    showOrHideSyncStatusMenu();
}

void KavoraMonitorController::updatePauseResumeSyncMenu()
{
    QAction *item = mItems.value(kTagSyncPause);
    const bool paused = syncPaused();
    // The label names what a click will do, not the present state. pauseResumeSync compares it
    // with the same localized "Pause", so both have to use the same key.
    item->setText(TRLocalizedString(paused ? QStringLiteral("Resume") : QStringLiteral("Pause")));
    item->setToolTip(paused ? QStringLiteral("Sync files with linked devices") : QStringLiteral("Halt the Sync operations"));
    QFont font = item->font();
    font.setBold(paused);
    item->setFont(font);
}

void KavoraMonitorController::showOrHideSyncStatusMenu()
{
    QAction *item = mItems.value(kTagSyncStatus);
    // Only the first line fits a menu item; the tool tip keeps the full text.
    const QString first = syncDaemonTooltip.section(QLatin1Char('\n'), 0, 0);
    // The item is hidden when there is no text, for the T1001 message and for "Paused".
    const bool shown = !first.isEmpty() && first != MonitorMessages::textForID(QStringLiteral("T1001")) && first != QLatin1String("Paused");
    item->setVisible(shown);
    // Up to 35 characters are shown whole. From 36 on, the first 35 and three dots are used, so a
    // text of 36 becomes 38 characters long.
    if (shown)
        item->setText(first.size() >= 36 ? first.left(35) + QStringLiteral("...") : first);
}
