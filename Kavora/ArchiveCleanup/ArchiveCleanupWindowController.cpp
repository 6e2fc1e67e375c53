/*
 * Runs an archive cleanup from its settings window to the deletion of the files the user leaves
 * ticked. Control goes from continueSync to a listing, made by the daemon or from the account
 * itself, then through decide, which holds the counts against the allowed share, to the list
 * window, sync and deletionFinished. Storage accounts and older accounts are listed and deleted by
 * different routes that meet again in decide and deletionFinished. The file at cleanupListPath
 * carries the paths between the steps, while mPreparing, mAwaitingFetch and
 * mIsArchiveCleanupRunning tell which answers still belong to the present run.
 */
#include "Kavora/ArchiveCleanup/ArchiveCleanupWindowController.h"

#include "CommonSources/SettingsPanes/AccountSettingsFile.h"

#include "Kavora/ArchiveCleanup/ArchiveCleanupLists.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "Kavora/ArchiveCleanup/RSyncCleanupListing.h"
#include "Kavora/Restore/RSyncDeleteController.h"
#include "Kavora/Restore/StovaDeleteController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Login/WidgetParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace {

using WidgetParts::buttonRow;
using WidgetParts::named;
using WidgetParts::busyIndicator;

QLabel *wrapped(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// The translated text is escaped before it goes between the tags, so a "<" or "&" in a translation
// shows as itself.
QString heading(const char *text)
{
    return QStringLiteral("<b>%1</b>").arg(TRLocalizedString(QLatin1String(text)).toHtmlEscaped());
}

} // namespace

const QString ArchiveCleanupWindowController::kCutOffText = QStringLiteral(
    "\u2018Cleanup Now\u2019 operation has been aborted because we prevent the cleanup process when the number of files considered "
    "for cleanup is more than a certain percentage of the total number of files in your backup set. This is to avoid inadvertent "
    "data loss in case of an unexpected event on your computer. For \u2018Cleanup Now\u2019, this percentage is set to 100% by default.");

ArchiveCleanupWindowController::ArchiveCleanupWindowController(Host host, QWidget *mainWindow, QObject *parent)
    : QObject(parent), mHost(std::move(host))
{
    buildOptionsWindow(mainWindow);
    buildListWindow(mainWindow);
}

// Both dialogs are children of mainWindow, not of this object, so Qt would not delete them along
// with the controller.
ArchiveCleanupWindowController::~ArchiveCleanupWindowController()
{
    delete otlSyncMsgWindow;
    delete otlSyncDeleteListWindow;
}

void ArchiveCleanupWindowController::buildOptionsWindow(QWidget *mainWindow)
{
    otlSyncMsgWindow = named(new QDialog(mainWindow), "otlSyncMsgWindow");
    otlSyncMsgWindow->setWindowTitle(TRLocalizedString(QStringLiteral("Archive Cleanup")));
    automaticSyncButtonForVIZ = named(new QCheckBox(TRLocalizedString(QStringLiteral("Clean up the account automatically"))), "automaticSyncButtonForVIZ");
    numberOfDayStepper = named(new QSpinBox, "numberOfDayStepper");
    // The lowest value is 1, which lets loadPrefrences read a stored 0 as "not set".
    numberOfDayStepper->setRange(1, 365);
    numberOfDayStepper->setSuffix(TRLocalizedString(QStringLiteral(" days")));
    percentageOfFilesStepper = named(new QSpinBox, "percentageOfFilesStepper");
    percentageOfFilesStepper->setRange(1, 100);
    percentageOfFilesStepper->setSuffix(TRLocalizedString(QStringLiteral(" % of the backup set")));
    mTotalPercentageStepper = named(new QSpinBox, "selectiveArchiveCleanupTextField");
    mTotalPercentageStepper->setRange(1, 100);
    mTotalPercentageStepper->setSuffix(TRLocalizedString(QStringLiteral(" % of the backup set")));
    periodicCleanupLock = named(new QLabel(TRLocalizedString(QStringLiteral("Locked by your administrator"))), "periodicCleanupLock");
    periodicCleanupLock->hide();
    otlPrepareSyncList = named(new QLabel(TRLocalizedString(QStringLiteral("Preparing the list of files…"))), "otlPrepareSyncList");
    otlPrepareSyncList->hide();
    otlPrepareSelSyncList = named(new QLabel, "otlPrepareSelSyncList");
    otlPrepareSelSyncList->setWordWrap(true);
    otlPrepareSelSyncList->hide();
    preparingFileListIndicator = busyIndicator("preparingFileListIndicator");
    mCleanupNowButton = named(new QPushButton(TRLocalizedString(QStringLiteral("Cleanup Now"))), "mCleanupNowButton");
    mCleanupNowButton->setDefault(true);
    auto *close = named(new QPushButton(TRLocalizedString(QStringLiteral("Close"))), "mCloseCleanupButton");

    auto *periodic = new QFormLayout;
    periodic->addRow(automaticSyncButtonForVIZ);
    periodic->addRow(named(new QLabel(TRLocalizedString(QStringLiteral("Every"))), "mAtmcDaysText"), numberOfDayStepper);
    periodic->addRow(named(new QLabel(TRLocalizedString(QStringLiteral("At most"))), "mAtmcPerText"), percentageOfFilesStepper);
    periodic->addRow(periodicCleanupLock);
    auto *now = new QFormLayout;
    now->addRow(TRLocalizedString(QStringLiteral("At most")), mTotalPercentageStepper);
    QHBoxLayout *buttons = buttonRow(close, mCleanupNowButton);
    auto *layout = new QVBoxLayout(otlSyncMsgWindow);
    layout->addWidget(wrapped(TRLocalizedString(QStringLiteral(
        "Archive cleanup deletes from your account the backed-up files that are no longer on this computer. A cleanup stops "
        "when the files to delete are more than the share of the backup set given below."))));
    layout->addSpacing(8);
    layout->addWidget(wrapped(heading("Periodic cleanup")));
    layout->addLayout(periodic);
    layout->addSpacing(8);
    layout->addWidget(wrapped(heading("Cleanup now")));
    layout->addLayout(now);
    layout->addWidget(otlPrepareSelSyncList);
    layout->addWidget(otlPrepareSyncList);
    layout->addWidget(preparingFileListIndicator);
    layout->addLayout(buttons);
    otlSyncMsgWindow->setMinimumWidth(460);

    // The signals are connected after the ranges are set: setRange moves a new spin box from 0 to
    // 1, and with the handlers in place that would already save settings.
    connect(mCleanupNowButton, &QPushButton::clicked, this, &ArchiveCleanupWindowController::continueSync);
    connect(close, &QPushButton::clicked, otlSyncMsgWindow, &QDialog::reject);
    connect(automaticSyncButtonForVIZ, &QCheckBox::toggled, this, [this](bool on) {
        // The steppers follow the tick even while settings are loading; announce then returns
        // early because of mLoading.
        numberOfDayStepper->setEnabled(on);
        percentageOfFilesStepper->setEnabled(on);
        announce();
    });
    for (QSpinBox *stepper : {numberOfDayStepper, percentageOfFilesStepper})
        connect(stepper, &QSpinBox::valueChanged, this, &ArchiveCleanupWindowController::announce);
    // The Cleanup Now share holds for this cleanup only: every save stores 100.
    connect(mTotalPercentageStepper, &QSpinBox::valueChanged, this, [this](int value) {
        // The member, not the stored setting, is what decide compares with. The save that follows
        // writes 100 whatever the value here.
        mTotalPercentageOfFiles = value;
        if (!mLoading)
            savePreferences();
    });
    // Closing the window does not cancel a listing under way: while mIsArchiveCleanupRunning is
    // set, mPreparing stays set and the answer is still taken.
    connect(otlSyncMsgWindow, &QDialog::finished, this, [this] { mPreparing = mPreparing && mIsArchiveCleanupRunning; });
}

void ArchiveCleanupWindowController::buildListWindow(QWidget *mainWindow)
{
    otlSyncDeleteListWindow = named(new QDialog(mainWindow), "otlSyncDeleteListWindow");
    otlSyncDeleteListWindow->setWindowTitle(TRLocalizedString(QStringLiteral("Archive Cleanup")));
    otlSyncListforDelete = named(new QListWidget, "otlSyncListforDelete");
    otlSyncDeleting = named(new QLabel(TRLocalizedString(QStringLiteral("Deleting the files from your account…"))), "otlSyncDeleting");
    otlSyncDeleting->hide();
    mArchieveCleanUpIndicator = busyIndicator("mArchieveCleanUpIndicator");
    archiveCleanupDeleteButton = named(new QPushButton(TRLocalizedString(QStringLiteral("Delete"))), "archiveCleanupDeleteButton");
    auto *cancel = named(new QPushButton(TRLocalizedString(QStringLiteral("Cancel"))), "mCancelCleanupListButton");
    QHBoxLayout *buttons = buttonRow(cancel, archiveCleanupDeleteButton);
    auto *layout = new QVBoxLayout(otlSyncDeleteListWindow);
    layout->addWidget(wrapped(TRLocalizedString(QStringLiteral(
        "These files are no longer on this computer. The ticked ones are deleted from your account; untick the ones to keep."))));
    layout->addWidget(otlSyncListforDelete);
    layout->addWidget(otlSyncDeleting);
    layout->addWidget(mArchieveCleanUpIndicator);
    layout->addLayout(buttons);
    otlSyncDeleteListWindow->resize(620, 420);
    connect(archiveCleanupDeleteButton, &QPushButton::clicked, this, &ArchiveCleanupWindowController::sync);
    connect(cancel, &QPushButton::clicked, otlSyncDeleteListWindow, &QDialog::reject);
    // A closed list is never deleted later by mistake: a new cleanup makes a new one.
    connect(otlSyncDeleteListWindow, &QDialog::finished, this, [this] {
        // While a deletion runs, closing the window only hides it. The list file and the running
        // flag are then left to deletionFinished.
        if (!mDeleteController) {
            QFile::remove(cleanupListPath());
            mIsArchiveCleanupRunning = false;
        }
    });
}

QString ArchiveCleanupWindowController::cleanupListPath() const
{
    return ArchiveCleanupLists::path("CleanupPlist", mHost.accountUserName());
}

// Common end of the changes a user makes to the periodic settings: they are saved first, then the
// host is told. The values set by loadPrefrences do not come through, as mLoading is set
// meanwhile.
void ArchiveCleanupWindowController::announce()
{
    if (mLoading)
        return;
    savePreferences();
    mHost.updateDetailsServer(QStringLiteral("archivecleanup"));
}

// ================= settings

void ArchiveCleanupWindowController::loadPrefrences()
{
    const QVariantMap settings =
        PropertyList::readFile(KVAppUser::homePath(QStringLiteral("AppDefaultSettings"))).toMap().value(mHost.accountUserName()).toMap();
    // Without this flag each widget set below would save and announce as if the user had changed
    // it, the first one while the steppers still hold their former values.
    mLoading = true;
    const bool on = settings.value(QStringLiteral("AutomaticSync")).toBool();
    automaticSyncButtonForVIZ->setChecked(on);
    const int days = settings.value(QStringLiteral("mNumberOfDays")).toInt();
    const int share = settings.value(QStringLiteral("mPercentageOfFiles")).toInt();
    const int now = settings.value(QStringLiteral("mTotalPercentageOfFiles")).toInt();
    // A missing key reads as 0, so an account without stored settings gets the defaults.
    numberOfDayStepper->setValue(days > 0 ? days : kDefaultDays);
    percentageOfFilesStepper->setValue(share > 0 ? share : kDefaultPercentage);
    // Set directly as well as through the stepper, since valueChanged is not emitted when the
    // stepper already shows the value.
    mTotalPercentageOfFiles = now > 0 ? now : 100;
    mTotalPercentageStepper->setValue(int(mTotalPercentageOfFiles));
    mLoading = false;
    // Writes the defaults just filled in back to the file. This goes past announce, so opening the
    // window does not notify the host.
    savePreferences();
    updatePeriodicCleanupLock();
}

// Takes the periodic values from the widgets, not from members, so a call before loadPrefrences
// would store whatever the widgets were built with. The update touches four keys of the account's
// own settings; a failure is traced and the window goes on.
void ArchiveCleanupWindowController::savePreferences()
{
    const QString path = KVAppUser::homePath(QStringLiteral("AppDefaultSettings"));
    const bool automatic = automaticSyncButtonForVIZ->isChecked();
    const int days = numberOfDayStepper->value();
    const int percentage = percentageOfFilesStepper->value();
    QString error;
    if (!AccountSettingsFile::update(path, mHost.accountUserName(), [&](QVariantMap &settings) {
            settings.insert(QStringLiteral("AutomaticSync"), automatic);
            settings.insert(QStringLiteral("mNumberOfDays"), days);
            settings.insert(QStringLiteral("mPercentageOfFiles"), percentage);
            settings.insert(QStringLiteral("mTotalPercentageOfFiles"), 100);
        }, &error))
        KVAppTrace::log(QStringLiteral("The archive cleanup settings could not be saved: %1").arg(error));
}

// Needs the checkbox in its loaded state, as the steppers are enabled when there is no lock and
// the box is ticked. A lock covers the periodic settings alone: Cleanup Now and its share stay
// usable.
void ArchiveCleanupWindowController::updatePeriodicCleanupLock()
{
    const bool locked = BackupSetFiles::isLockedByAdministrator(mHost.accountUserName(), QStringLiteral("arch_cleanup"));
    automaticSyncButtonForVIZ->setEnabled(!locked);
    numberOfDayStepper->setEnabled(!locked && automaticSyncButtonForVIZ->isChecked());
    percentageOfFilesStepper->setEnabled(!locked && automaticSyncButtonForVIZ->isChecked());
    periodicCleanupLock->setVisible(locked);
}

// ================= preparing the list

void ArchiveCleanupWindowController::openOptionsWindow(const QStringList &entries)
{
    // A window already open is brought forward and nothing is reloaded; loading again would reset
    // the share and the chosen items under the user's hands.
    if (otlSyncDeleteListWindow->isVisible()) {
        otlSyncDeleteListWindow->raise();
        return;
    }
    if (otlSyncMsgWindow->isVisible()) {
        otlSyncMsgWindow->raise();
        return;
    }
    if (!mayStartCleanup())
        return;
    // Loading also puts the share back to the stored value, so one typed or passed in for an
    // earlier cleanup does not carry over.
    loadPrefrences();
    mSelectedEntries.clear();
    // A folder entry is named without its closing "/", as the daemon
    // matches the set's entries either way.
    for (const QString &entry : entries)
        mSelectedEntries << (entry.size() > 1 && entry.endsWith(QLatin1Char('/')) ? entry.chopped(1) : entry);
    // The label gets its text even with nothing chosen, but is shown only when the cleanup is
    // limited to some items.
    otlPrepareSelSyncList->setText(TRLocalizedString(QStringLiteral("Only the chosen items are cleaned up: %1"))
                                       .arg(mSelectedEntries.join(QStringLiteral(", "))));
    otlPrepareSelSyncList->setVisible(!mSelectedEntries.isEmpty());
    otlSyncMsgWindow->show();
    otlSyncMsgWindow->raise();
    otlSyncMsgWindow->activateWindow();
}

// Shows the alert itself, so callers just return on false. The host is asked anew at each call, as
// a backup may have begun since the last one.
bool ArchiveCleanupWindowController::mayStartCleanup() const
{
    if (mHost.backupSet().isEmpty()) {
        mHost.alert(TRLocalizedString(QStringLiteral("Unable to proceed as your backup set is empty")));
        return false;
    }
    if (mHost.backupUnderway()) {
        mHost.alert(TRLocalizedString(QStringLiteral("Backup is underway. Try later.")));
        return false;
    }
    return true;
}

// Starts a cleanup of the whole backup set without the settings window. True means that the
// listing has begun, not that anything was deleted: the outcome comes later, through the signals.
// mayStartCleanup stands last in the test so that its alert does not appear when a cleanup is
// already being prepared or shown.
bool ArchiveCleanupWindowController::cleanupCalled(int percentage)
{
    if (mPreparing || otlSyncDeleteListWindow->isVisible() || !mayStartCleanup())
        return false;
    mSelectedEntries.clear();
    otlPrepareSelSyncList->hide();
    // The share holds for this cleanup only; the stored one stays 100.
    mLoading = true;
    // With mLoading set the stepper's handler does not save. A save here could overwrite the
    // stored periodic settings with widget values that have not been loaded yet.
    mTotalPercentageStepper->setValue(percentage);
    mLoading = false;
    // The stepper holds its value within 1 to 100, and the member takes the number as given: a
    // percentage of 0 shows as 1 but compares as 0, which stops a cleanup with a share of 1 or
    // more.
    mTotalPercentageOfFiles = percentage;
    continueSync();
    return true;
}

// Start of the listing for both the button and cleanupCalled. mPreparing covers the time until the
// list is ready and keeps a second start out; mIsArchiveCleanupRunning goes on until the list is
// dismissed or its deletion has ended.
void ArchiveCleanupWindowController::continueSync()
{
    if (mPreparing)
        return;
    mPreparing = true;
    KVAppTrace::log(QStringLiteral("Archive cleanup start"));
    mIsArchiveCleanupRunning = true;
    otlPrepareSyncList->show();
    preparingFileListIndicator->show();
    mCleanupNowButton->setEnabled(false);
    if (!mHost.isStorageAccount()) {
        listOlderAccount();
        return;
    }
    // The daemon writes the lists from its file database and from the old
    // listing the account may keep, with the user's rights, and reports
    // "FetchComplete" (or "Error", or "Refused" while another run of the
    // profile goes). The merged lists of a former cleanup go first, so the
    // merge sees only this run's lists.
    ArchiveCleanupLists::removeExistingFileList(mHost.accountUserName());
    QVariantMap start{{QStringLiteral("Profile"), KVAppUser::profileName()},
                      {QStringLiteral("UserName"), mHost.accountUserName()},
                      {QStringLiteral("state"), QStringLiteral("start")}};
    if (!mSelectedEntries.isEmpty())
        start.insert(QStringLiteral("selectiveCleanup"), mSelectedEntries);
    // Set before the message goes out, so that a refusal or a lost link that follows finds the
    // flag and ends the wait.
    mAwaitingFetch = true;
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("ArchiveCleanup")}, {QStringLiteral("data"), start}});
}

// An older account's files are those its listing database holds, which
// the daemon reads and tests against this computer with the user's rights,
// writing the list where the merge puts a storage account's. An account
// that keeps no listing is listed from the account itself.
void ArchiveCleanupWindowController::listOlderAccount()
{
    const QStringList set = mHost.backupSet();
    QStringList entries;
    for (const QString &entry : mSelectedEntries.isEmpty() ? set : mSelectedEntries) {
        const QString bare = entry.size() > 1 && entry.endsWith(QLatin1Char('/')) ? entry.chopped(1) : entry;
        // The closing "/" is brought back for entries the backup set holds as folders, since
        // openOptionsWindow took it off: with "/home/a/Docs/" in the set, a chosen "/home/a/Docs"
        // becomes "/home/a/Docs/" again.
        entries << (set.contains(bare + QLatin1Char('/')) || entry.endsWith(QLatin1Char('/')) ? bare + QLatin1Char('/') : bare);
    }
    // "/home/a/Docs" and "/home/a/Docs/" may both have been given and are now the same text.
    entries.removeDuplicates();
    // The callback is optional. A host that does not set it is taken as connected, and the daemon
    // is asked.
    if (mHost.daemonConnected && !mHost.daemonConnected()) {
        listOlderAccountFromServer(entries);
        return;
    }
    // The kept entries serve two ends: being non-empty marks that an answer is awaited, and they
    // are at hand if the listing has to come from the account instead.
    mOlderListingEntries = entries;
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("ArchiveCleanupListing")},
                    {QStringLiteral("data"), QVariantMap{{QStringLiteral("Entries"), entries}}}});
}

// Takes one answer for each question. The exchange empties mOlderListingEntries, so a second
// answer, or one that comes after the link was lost, returns at the first test.
void ArchiveCleanupWindowController::didReceiveOlderAccountListing(const QVariantMap &answer)
{
    if (!mPreparing || mOlderListingEntries.isEmpty())
        return;
    const QStringList entries = std::exchange(mOlderListingEntries, {});
    const QString status = answer.value(QStringLiteral("Status")).toString();
    if (status == QLatin1String("NoListing")) {
        listOlderAccountFromServer(entries);
        return;
    }
    if (status != QLatin1String("Success")) {
        listingFailed(answer.value(QStringLiteral("Reason")).toString());
        return;
    }
    const qint64 considered = answer.value(QStringLiteral("Considered")).toLongLong();
    KVAppTrace::log(QStringLiteral("Total Files considered for cleanup is: %1").arg(considered));
    // The daemon has written the list file itself and sends both counts, so no merge or line count
    // is needed on this route.
    decide(considered, answer.value(QStringLiteral("Listed")).toLongLong());
}

// What happens depends on who is being waited for. An older account's listing is made from the
// account instead; a storage account's cannot be, so its preparation ends without an alert. When
// neither answer is awaited, the merge or the account listing at work does not need the daemon and
// goes on.
void ArchiveCleanupWindowController::daemonLinkLost()
{
    if (!mPreparing)
        return;
    if (!mOlderListingEntries.isEmpty()) {
        listOlderAccountFromServer(std::exchange(mOlderListingEntries, {}));
        return;
    }
    if (std::exchange(mAwaitingFetch, false)) {
        mIsArchiveCleanupRunning = false;
        orderOutFirstWindow();
    }
}

// Ends the run before the alert is shown, so the settings window is already hidden and its button
// usable again when the user reads the reason.
void ArchiveCleanupWindowController::listingFailed(const QString &reason)
{
    mIsArchiveCleanupRunning = false;
    orderOutFirstWindow();
    mHost.alert(TRLocalizedString(QStringLiteral("The files of the account could not be listed: %1")).arg(reason));
}

void ArchiveCleanupWindowController::listOlderAccountFromServer(const QStringList &entries)
{
    auto *listing = new RSyncCleanupListing(mHost.userDetails(), TRUtility::mpcName(), this);
    connect(listing, &RSyncCleanupListing::finished, this,
            [this, listing](qint64 considered, const QStringList &gone, const QString &error) {
                // deleteLater, because the object is still in the midst of emitting the signal
                // that brought control here.
                listing->deleteLater();
                KVAppTrace::log(QStringLiteral("Total Files considered for cleanup is: %1").arg(considered));
                QFile list(cleanupListPath());
                // A listing that ended with an error writes nothing, so a partial answer cannot be
                // taken for the files to delete.
                const bool written = error.isEmpty() && list.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                     && list.write((gone.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) >= 0;
                list.close();
                if (!written) {
                    listingFailed(error.isEmpty() ? list.errorString() : error);
                    return;
                }
                // The count comes from the list in memory, not from the file: an empty result
                // still writes one line feed, which would count as one file.
                decide(considered, gone.size());
            });
    listing->start(entries);
}

// "FetchComplete" counts only while this window prepares a list, and "Refused" only while it
// awaits the answer to its own start, since both may concern another window's run. A refusal shows
// its reason; "Error" ends the preparation without an alert.
void ArchiveCleanupWindowController::didReceiveArchiveCleanupState(const QString &state, const QString &reason)
{
    if (state == QLatin1String("FetchComplete") && mIsArchiveCleanupRunning && mPreparing) {
        mAwaitingFetch = false;
        fetchFilesAndDisplayForArchiveCleanup();
    } else if (state == QLatin1String("Refused")) {
        // The daemon lists one cleanup of a profile at a time; the run that
        // goes is another window's.
        if (std::exchange(mAwaitingFetch, false))
            listingFailed(reason);
    } else if (state == QLatin1String("Error")) {
        mAwaitingFetch = false;
        mIsArchiveCleanupRunning = false;
        orderOutFirstWindow();
    }
}

void ArchiveCleanupWindowController::fetchFilesAndDisplayForArchiveCleanup()
{
    KVAppTrace::log(QStringLiteral("Start Archive cleanup"));
    const QString account = mHost.accountUserName();
    // The merge runs on a pool thread to keep the window responsive. The account name is copied
    // beforehand so that the worker does not touch mHost, and the QPointer tells later whether the
    // controller still exists.
    QPointer<ArchiveCleanupWindowController> self(this);
    (void)QtConcurrent::run([self, account] {
        const qint64 considered = ArchiveCleanupLists::getConsideredFilesAndCompareDeletedFilesList(account);
        KVAppTrace::log(QStringLiteral("Total Files considered for cleanup is: %1").arg(considered));
        const QString list = ArchiveCleanupLists::path("CleanupPlist", account);
        const qint64 toDelete = ArchiveCleanupLists::calculateCountOfLinesInFile(list);
        // The list becomes read-only, for its owner too. It can still be removed later, as removal
        // depends on the rights of the folder.
        if (QFile::exists(list))
            QFile::setPermissions(list, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        KVAppTrace::log(QStringLiteral("Preparing File List completed successfully and coutn of deleted files is: %1").arg(toDelete));
        // Queued to qApp, which outlives the controller, so the test of self and the call of
        // decide both happen on the GUI thread, with no chance of the controller going in between.
        QMetaObject::invokeMethod(
            qApp, [self, considered, toDelete] {
                if (self)
                    self->decide(considered, toDelete);
            },
            Qt::QueuedConnection);
    });
}

// Meeting point of the listing routes. The settings window is put away first, so that an alert or
// the file list does not appear beside it.
void ArchiveCleanupWindowController::decide(qint64 considered, qint64 toDelete)
{
    orderOutFirstWindow();
    if (toDelete == 0) {
        mIsArchiveCleanupRunning = false;
        mHost.alert(TRLocalizedString(QStringLiteral("There are no items to delete.")));
        return;
    }
    // The division drops the fraction: 7 files of 40 give 17, not 17.5. With nothing considered
    // the share is set to 0 to avoid dividing by zero.
    const int share = considered == 0 ? 0 : int(toDelete * 100 / considered);
    KVAppTrace::log(QStringLiteral("Delete percentage is %1").arg(share));
    // A share equal to the limit passes: with 17 percent to delete, a limit of 17 goes on to the
    // list and a limit of 10 stops here.
    if (share <= 100 && mTotalPercentageOfFiles < share) {
        mIsArchiveCleanupRunning = false;
        // No list window will open for this run, so its closing handler cannot remove the file.
        QFile::remove(cleanupListPath());
        mHost.alert(QStringLiteral("%1\n\nTotal files in your backup set: %2\nTotal files listed for deletion: %3")
                        .arg(TRLocalizedString(kCutOffText))
                        .arg(considered)
                        .arg(toDelete));
        KVAppTrace::log(QStringLiteral("Delete oepration aborted as deletePer: %1 is more than totalPercentage of files : %2")
                            .arg(share)
                            .arg(mTotalPercentageOfFiles));
        return;
    }
    performArchiveCleanup();
}

// Ends the preparation, whether it brought a list or failed, and readies the button for the next
// one. hide does not emit the dialog's finished signal, so the handler connected there does not
// run. preparationEnded is sent even when the settings window was never shown, as after
// cleanupCalled.
void ArchiveCleanupWindowController::orderOutFirstWindow()
{
    mPreparing = false;
    mCleanupNowButton->setEnabled(true);
    otlPrepareSyncList->hide();
    preparingFileListIndicator->hide();
    otlSyncMsgWindow->hide();
    emit preparationEnded();
}

// ================= the list and its deletion

void ArchiveCleanupWindowController::performArchiveCleanup()
{
    const QString list = cleanupListPath();
    KVAppTrace::log(QStringLiteral("Listed files to delete at path: %1 ").arg(list));
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly)) {
        KVAppTrace::log(QStringLiteral("Listed file doesnt exit at path%1 ").arg(list));
        mIsArchiveCleanupRunning = false;
        return;
    }
    otlSyncListforDelete->clear();
    // Skipping empty parts drops the piece after the last line feed, which would otherwise show as
    // a blank row.
    for (const QString &path : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        auto *item = new QListWidgetItem(path, otlSyncListforDelete);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    // The list window is reused, so what an earlier deletion changed in it is put back before it
    // is shown.
    archiveCleanupDeleteButton->setEnabled(true);
    otlSyncDeleting->hide();
    mArchieveCleanUpIndicator->hide();
    otlSyncDeleteListWindow->show();
    otlSyncDeleteListWindow->raise();
    otlSyncDeleteListWindow->activateWindow();
    archiveCleanupDeleteButton->setFocus();
    emit listShown();
}

// The result has no leading "/". For a device "/home/a/x.txt" becomes "home/a/x.txt"; for a plain
// account whose computer folder is "/PC" it becomes "PC/home/a/x.txt".
QString ArchiveCleanupWindowController::accountPathOf(const QString &localPath) const
{
    // A device holds its computer's files under their own paths; a plain
    // account keeps them below the computer's folder name.
    if (!mHost.deviceId().isEmpty())
        return localPath.startsWith(QLatin1Char('/')) ? localPath.mid(1) : localPath;
    const QString folder = TRUtility::mpcName();
    QString item = (folder.size() > 1 ? folder : QString()) + (localPath.startsWith(QLatin1Char('/')) ? localPath : QLatin1Char('/') + localPath);
    return item.mid(1);
}

// Opens and closes the log for each line, so what was written is in the file even if the program
// ends during a deletion. Once mSessionLogClosed is set, later lines are dropped.
void ArchiveCleanupWindowController::writeSession(const QString &line)
{
    if (mSessionLogClosed)
        return;
    QFile session(mArchiveCleanupSessionFilePath);
    if (session.open(QIODevice::Append))
        session.write((line + QStringLiteral(" \n")).toUtf8());
}

void ArchiveCleanupWindowController::sync()
{
    // One deletion at a time: the member stays set until deletionFinished.
    if (mDeleteController)
        return;
    QStringList items;
    // Maps each account path back to the local path shown in the list. deletionFinished needs it
    // to name the files in the log and to find those that were not deleted.
    mItemsToLocal.clear();
    for (int row = 0; row < otlSyncListforDelete->count(); ++row) {
        const QListWidgetItem *entry = otlSyncListforDelete->item(row);
        if (entry->checkState() != Qt::Checked)
            continue;
        const QString item = accountPathOf(entry->text());
        items << item;
        mItemsToLocal.insert(item, entry->text());
    }
    // With nothing ticked the window closes as if cancelled, and its finished handler removes the
    // list file and clears the running flag.
    if (items.isEmpty()) {
        otlSyncDeleteListWindow->reject();
        return;
    }
    mArchieveCleanUpIndicator->show();
    archiveCleanupDeleteButton->setEnabled(false);
    otlSyncDeleting->show();
    const QString folder = KVAppUser::homePath(QStringLiteral("SessionLogsNewFolderPath")) + QStringLiteral("/Archive Cleanup");
    QDir().mkpath(folder);
    mArchiveCleanupSessionFilePath = TRUtility::freeLogPath(folder);
    // Must come before the first line, as the log of an earlier deletion may have been closed by
    // logDeletionAsCutOff.
    mSessionLogClosed = false;
    writeSession(QStringLiteral("%1 Version: %2").arg(TRLocalizedString(QStringLiteral("ApplicationName")), QStringLiteral(KAVORA_VERSION)));
    writeSession(QStringLiteral("Username: %1\n").arg(mHost.accountUserName()));
    writeSession(QStringLiteral("Start Time: %1\n").arg(TRUtility::getSessionLogTime()));
    mACTotalFileCount = items.size();
    KVAppTrace::log(QStringLiteral("Archive cleanup total files considered : %1").arg(mACTotalFileCount));
    KVAppTrace::log(QStringLiteral("Delete Operation for files: %1").arg(items.size()));
    if (!mHost.isStorageAccount()) {
        deleteFromOlderAccount(items);
        return;
    }
    auto *deletion = new StovaDeleteController(mHost.userDetails(), this);
    // Set before the start, because deletionFinished works on this member and stopDeletion needs
    // it to reach the running deletion.
    mDeleteController = deletion;
    deletion->setDeviceId(mHost.deviceId());
    connect(deletion, &StovaDeleteController::deletionFinished, this,
            [this](const QStringList &deleted, const QString &failure) { deletionFinished(deleted, failure); });
    deletion->startDeletion(items);
}

// Asks the deletion to cancel, once. mDeleteController is left in place for deletionFinished to
// clear, and mDeletionGivenUp makes that method keep the failure to itself instead of showing an
// alert.
void ArchiveCleanupWindowController::stopDeletion()
{
    if (!mDeleteController || mDeletionGivenUp)
        return;
    mDeletionGivenUp = true;
    KVAppTrace::log(QStringLiteral("The archive cleanup's deletion is given up"));
    if (auto *online = qobject_cast<StovaDeleteController *>(mDeleteController))
        online->cancelDelete();
    else if (auto *older = qobject_cast<RSyncDeleteController *>(mDeleteController))
        older->cancelDelete();
}

// Gives the session log a proper end when the program closes before the deletion has reported. If
// the report still comes, writeSession drops its lines, so the log does not get a second end time.
void ArchiveCleanupWindowController::logDeletionAsCutOff()
{
    if (!mDeleteController || mSessionLogClosed)
        return;
    writeSession(QStringLiteral("\nDelete operation failed with error: %1").arg(tr("The deletion was stopped at close before it had ended.")));
    writeSession(QStringLiteral("\nEnd Time: %1").arg(TRUtility::getSessionLogTime()));
    mSessionLogClosed = true;
}

// The web host's delete script takes an older account's files for good,
// in batches, and names each file it took.
void ArchiveCleanupWindowController::deleteFromOlderAccount(const QStringList &items)
{
    auto *deletion = new RSyncDeleteController(mHost.userDetails(), this);
    mDeleteController = deletion;
    // The names arrive in batches, and the three handlers share this list. A failure after some
    // batches therefore still reports the files already taken.
    auto deleted = std::make_shared<QStringList>();
    connect(deletion, &RSyncDeleteController::deleteDidReceiveData, this, [deleted](const QVariantList &records) {
        // The leading "/" is cut off to match the keys of mItemsToLocal: "/PC/home/a/x.txt"
        // becomes "PC/home/a/x.txt".
        for (const QVariant &record : records)
            *deleted << record.toMap().value(QStringLiteral("FilePath")).toString().mid(1);
    });
    connect(deletion, &RSyncDeleteController::deleteDidFinishSuccessfully, this,
            [this, deleted] { deletionFinished(*deleted, QString()); });
    connect(deletion, &RSyncDeleteController::deleteDidFailWithError, this,
            [this, deleted](const QString &message) { deletionFinished(*deleted, message); });
    deletion->startDelete(items);
}

// Common end of both deletion routes: writes the log, tells the daemon which files are gone and
// resets the state for the next cleanup. deleted may hold names even when failure is set, and
// these are still logged and passed on.
void ArchiveCleanupWindowController::deletionFinished(const QStringList &deleted, const QString &failure)
{
    const bool givenUp = std::exchange(mDeletionGivenUp, false);
    // The controller may be emitting the signal that led here, so it is deleted later; clearing
    // the member lets a new deletion start.
    mDeleteController->deleteLater();
    mDeleteController = nullptr;
    const QString time = TRUtility::getSessionLogTime().toUpper();
    QStringList gone;
    for (const QString &item : deleted) {
        // A name is looked up as given and then without its first character, so one reported with
        // a leading "/" is found too. Names that match neither way are left out.
        const QString local = mItemsToLocal.value(item, mItemsToLocal.value(item.mid(1)));
        if (local.isEmpty())
            continue;
        gone << local;
        writeSession(QStringLiteral("Deleted [%1] File: %2").arg(time, local));
    }
    // Whatever was asked for and not named as deleted is logged as failed, including files not
    // reached before a failure or a cancel.
    for (auto it = mItemsToLocal.cbegin(); it != mItemsToLocal.cend(); ++it) {
        if (!gone.contains(it.value()))
            writeSession(QStringLiteral("\nFailed deleting file: %1").arg(it.value()));
    }
    if (!failure.isEmpty())
        writeSession(QStringLiteral("\nDelete operation failed with error: %1").arg(failure));
    writeSession(QStringLiteral("\nEnd Time: %1").arg(TRUtility::getSessionLogTime()));
    const bool success = failure.isEmpty();
    if (success) {
        writeSession(QStringLiteral("\nDeleted successfully"));
        writeSession(QStringLiteral("--------------------------------------------------\n"));
    }
    // The daemon's cleanup table forgets the files that left the account;
    // it reads them from its own list file, in the user's folder. An older
    // account's list is made afresh from the account each time.
    if (!gone.isEmpty() && mHost.isStorageAccount()) {
        // The same file is a source of the merge, which has already removed it in this run, so it
        // is free to carry the deleted paths back to the daemon.
        const QString batch = ArchiveCleanupLists::path("ArchiveCleanupNewDBDeletedFileList", mHost.accountUserName());
        QFile list(batch);
        if (list.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            list.write((gone.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
            list.close();
            KVAppTrace::log(QStringLiteral("Sending delete msg for file: %1").arg(batch));
            mHost.sendData({{QStringLiteral("type"), QStringLiteral("ArchiveCleanup")},
                            {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                                 {QStringLiteral("UserName"), mHost.accountUserName()},
                                                                 {QStringLiteral("state"), QStringLiteral("deleted")},
                                                                 {QStringLiteral("filePath"), batch}}}});
        }
    }
    KVAppTrace::log(success ? QStringLiteral("deleteDidFinishSuccessfully") : QStringLiteral("deleteDidFailWithError = %1\n").arg(failure));
    mIsArchiveCleanupRunning = false;
    // Done here because the window's finished handler leaves the file alone while a deletion runs,
    // and the hide below does not emit that signal.
    QFile::remove(cleanupListPath());
    mArchieveCleanUpIndicator->hide();
    otlSyncDeleting->hide();
    archiveCleanupDeleteButton->setEnabled(true);
    otlSyncDeleteListWindow->hide();
    // Given up, it is nobody's to be told of: the window or the account
    // has gone.
    if (!success && !givenUp)
        mHost.alert(failure);
    // Sent last, when flags, list file and window are reset, so a receiver may start the next
    // cleanup at once.
    emit cleanupEnded(success);
}
