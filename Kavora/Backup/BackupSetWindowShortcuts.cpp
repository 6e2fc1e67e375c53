/*
 * Connects four link buttons to what else decides a backup. Two of them open dialogs that are
 * built on first use, hidden on close and reused; the other two first get the set window closed
 * through mMayLeave and then ask the host for another page. Exclusions are saved by their
 * controller and then announced through the host. Bandwidth limits travel as messages instead:
 * opening the dialog turns Save off and asks for the limits, and didReceiveBandwidthSettings fills
 * the page in and turns Save on again.
 */
#include "Kavora/Backup/BackupSetWindowShortcuts.h"

#include "Kavora/Controls/NSButtonHover.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include "CommonSources/SettingsPanes/NetworkViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Backup/BackupPageHost.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The row has no parent yet: the caller takes it through row() and puts it into a layout of its
// own. The host is kept as a plain pointer and must outlive this object. mayLeave must hold a
// function, because an empty std::function throws when it is called.
BackupSetWindowShortcuts::BackupSetWindowShortcuts(BackupPageHost *host, QWidget *setWindow, std::function<bool()> mayLeave,
                                                   QObject *parent)
    : QObject(parent), mHost(host), mSetWindow(setWindow), mMayLeave(std::move(mayLeave)), mRow(new QHBoxLayout)
{
    mExcludeButton = NSButtonHover::linkButton("Exclusions...", "excludeSettingsButton");
    mBandwidthButton = NSButtonHover::linkButton("Bandwidth...", "bandwidthThrottleButton");
    mScheduleButton = NSButtonHover::linkButton("Schedule...", "scheduleNowButton");
    mSettingsButton = NSButtonHover::linkButton("Settings...", "backupSettingButton");
    mRow->setContentsMargins(0, 0, 0, 0);
    for (QPushButton *button : {mExcludeButton, mBandwidthButton, mScheduleButton, mSettingsButton})
        mRow->addWidget(button);
    // The stretch takes the spare width, so the buttons stay together at the left.
    mRow->addStretch(1);
    connect(mExcludeButton, &QPushButton::clicked, this, &BackupSetWindowShortcuts::openExcludeSettings);
    connect(mBandwidthButton, &QPushButton::clicked, this, &BackupSetWindowShortcuts::openBandwidthTrottle);
    connect(mScheduleButton, &QPushButton::clicked, this, &BackupSetWindowShortcuts::scheduleNow);
    connect(mSettingsButton, &QPushButton::clicked, this, &BackupSetWindowShortcuts::backupSetting);
}

// The flag is kept as well as the buttons hidden, because the open methods are public and can be
// called without a click; they test it themselves.
void BackupSetWindowShortcuts::setDedupServer(bool dedup)
{
    mDedupServer = dedup;
    mExcludeButton->setVisible(!dedup);
    mBandwidthButton->setVisible(!dedup);
}

void BackupSetWindowShortcuts::buildExcludeWindow()
{
    // The set window owns the dialog. If it deletes the dialog, the QPointer turns null and the
    // next opening builds a new one; the plain pointers set below may be used only while
    // mExcludeWindow is not null.
    mExcludeWindow = new QDialog(mSetWindow);
    mExcludeWindow->setObjectName(QStringLiteral("excludeWindow"));
    mExcludeWindow->setWindowTitle(TRLocalizedString(QStringLiteral("Exclusions")));
    mExclude = new ExcludeViewController(mExcludeWindow);
    mExcludeStatus = new QLabel;
    mExcludeStatus->setObjectName(QStringLiteral("mExcludeStatusLabel"));
    mExcludeStatus->setWordWrap(true);
    auto *save = new QPushButton(TRLocalizedString(QStringLiteral("Save")));
    save->setObjectName(QStringLiteral("excludeSaveButton"));
    save->setDefault(true);
    auto *close = new QPushButton(TRLocalizedString(QStringLiteral("Close")));
    close->setObjectName(QStringLiteral("excludeCloseButton"));
    // Push buttons in a dialog are auto-default unless told otherwise. Without this, Enter would
    // press Close while it has the focus, instead of Save.
    close->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mExcludeStatus, 1);
    buttons->addWidget(close);
    buttons->addWidget(save);
    auto *layout = new QVBoxLayout(mExcludeWindow);
    layout->addWidget(mExclude->view(), 1);
    layout->addLayout(buttons);
    mExcludeWindow->resize(640, 480);
    // reject only hides the dialog; its widgets stay for the next opening.
    connect(close, &QPushButton::clicked, mExcludeWindow, &QDialog::reject);
    // An earlier "Saved." or error must not stand beside edits made after it.
    connect(mExclude, &ExcludeViewController::changed, mExcludeStatus, &QLabel::clear);
    connect(save, &QPushButton::clicked, this, [this] {
        QString reason;
        // A failed save shows its reason and sends nothing, so the daemon is told only of rules
        // that were stored. The window stays open either way.
        if (!mExclude->saveExcludePreference(&reason)) {
            mExcludeStatus->setText(reason);
            return;
        }
        // Continuous backup watches with the new rules at once.
        mHost->sendData({{QStringLiteral("type"), QStringLiteral("ExcludeChanged")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                              {QStringLiteral("UserName"), mHost->accountUserName()}}}});
        mExcludeStatus->setText(TRLocalizedString(QStringLiteral("Saved.")));
    });
}

void BackupSetWindowShortcuts::openExcludeSettings()
{
    if (mDedupServer)
        return;
    // An open window is only brought forward. Going through displayExcludewindow would load the
    // stored rules again over edits not yet saved.
    if (mExcludeWindow && mExcludeWindow->isVisible()) {
        mExcludeWindow->raise();
        mExcludeWindow->activateWindow();
        return;
    }
    displayExcludewindow();
}

// Loads the account's rules at each call, since the reused dialog still holds what it showed last.
// It tests neither mDedupServer nor whether the window is already visible; openExcludeSettings
// does both first.
void BackupSetWindowShortcuts::displayExcludewindow()
{
    if (!mExcludeWindow)
        buildExcludeWindow();
    mExclude->loadExcludeSet(mHost->accountUserName());
    mExcludeStatus->clear();
    mExcludeWindow->show();
    mExcludeWindow->raise();
    mExcludeWindow->activateWindow();
}

void BackupSetWindowShortcuts::buildBandwidthWindow()
{
    mBandwidthWindow = new QDialog(mSetWindow);
    mBandwidthWindow->setObjectName(QStringLiteral("bandwidthWindow"));
    mBandwidthWindow->setWindowTitle(TRLocalizedString(QStringLiteral("Bandwidth")));
    mBandwidthWindow->setWindowModality(Qt::WindowModal);
    // The controller sends through this callback and needs no knowledge of the host. The callback
    // captures this, so this object must live as long as the controller may send.
    mNetwork = new NetworkViewController([this](const QVariantMap &message) { mHost->sendData(message); }, mBandwidthWindow);
    mBandwidthStatus = new QLabel;
    mBandwidthStatus->setObjectName(QStringLiteral("mBandwidthStatusLabel"));
    mBandwidthStatus->setWordWrap(true);
    mBandwidthSave = new QPushButton(TRLocalizedString(QStringLiteral("Save")));
    mBandwidthSave->setObjectName(QStringLiteral("bandwidthSaveButton"));
    mBandwidthSave->setDefault(true);
    auto *close = new QPushButton(TRLocalizedString(QStringLiteral("Close")));
    close->setObjectName(QStringLiteral("bandwidthCloseButton"));
    close->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mBandwidthStatus, 1);
    buttons->addWidget(close);
    buttons->addWidget(mBandwidthSave);
    auto *layout = new QVBoxLayout(mBandwidthWindow);
    layout->addWidget(mNetwork->view());
    layout->addLayout(buttons);
    layout->addStretch(1);
    mBandwidthWindow->setMinimumWidth(480);
    connect(close, &QPushButton::clicked, mBandwidthWindow, &QDialog::reject);
    connect(mNetwork, &NetworkViewController::changed, mBandwidthStatus, &QLabel::clear);
    // One request is out at a time: Save waits for the stored limits (and a save for its answer).
    connect(mBandwidthSave, &QPushButton::clicked, this, [this] {
        // Turned off before the request goes out, so a second click cannot send another. The text
        // is cleared before savePreferences too, so that an outcome reported during the call is
        // not wiped.
        mBandwidthSave->setEnabled(false);
        mBandwidthStatus->clear();
        mNetwork->savePreferences();
    });
    // Only the text is set here; Save is enabled in didReceiveBandwidthSettings.
    connect(mNetwork, &NetworkViewController::saveFinished, this, [this](bool succeeded, const QString &reason) {
        mBandwidthStatus->setText(succeeded ? TRLocalizedString(QStringLiteral("Saved.")) : reason);
    });
}

void BackupSetWindowShortcuts::openBandwidthTrottle()
{
    if (mDedupServer)
        return;
    if (!mBandwidthWindow)
        buildBandwidthWindow();
    // Until the stored limits arrive, the fields may hold old values, and saving them would
    // overwrite the real ones.
    mBandwidthSave->setEnabled(false);
    mBandwidthStatus->clear();
    mNetwork->loadPrefrences();
    // The lock is looked up at each opening, for the account of that moment.
    mNetwork->lockbandWidth(BackupSetFiles::isLockedByAdministrator(mHost->accountUserName(), QStringLiteral("chk_autopause")));
    mBandwidthWindow->open();
}

bool BackupSetWindowShortcuts::didReceiveBandwidthSettings(const QVariantMap &answer)
{
    // A closed dialog still exists, so the pointer alone does not show that a window is waiting;
    // it must also be visible.
    if (!mBandwidthWindow || !mBandwidthWindow->isVisible())
        return false;
    mNetwork->didReceiveBandwidthSettings(answer);
    // Enabled only after the fields hold the received limits.
    mBandwidthSave->setEnabled(true);
    return true;
}

void BackupSetWindowShortcuts::scheduleNow()
{
    // mMayLeave closes the set window as well as answering, so it is called once, right before the
    // page changes. If the window stays open, nothing happens.
    if (mMayLeave())
        mHost->showSchedulerView(false);
}

void BackupSetWindowShortcuts::backupSetting()
{
    if (mMayLeave())
        mHost->showSettings();
}
