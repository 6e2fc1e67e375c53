/*
 * Fills the settings tab from the account's files and the daemon's answers, tracks what the user
 * changed and writes it back. loadSettings reads the files at once and sends Get requests, whose
 * answers arrive later in didReceiveDaemonSetting. saveChanges writes the files, sends the daemon
 * the sections that differ from mStoredByDaemon, and ends when the bandwidth section signals
 * saveFinished. mFilling marks changes made by code, while mIsDirtyWindow and
 * mEditedDaemonSettings mark the user's own, so that a reload or a late answer does not overwrite
 * an edit. A notification from another program starts the load again.
 */
#include "Kavora/Settings/SettingsViewController.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/KVLanguageTranslator.h"
#include "CommonSources/SettingsPanes/AccountSettingsFile.h"
#include "Platform/PropertyList.h"
#include "CommonSources/AppModels/StorageToolFailure.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QTimeEdit>

#include <tuple>
#include <utility>

namespace {

// The menu's languages, in its order.
const QStringList &languageTitles()
{
    // Paired by position with languageCodes() and with the items of the language list: position 2
    // is German here and de there. The titles stay untranslated because they serve as keys for
    // indexOf; they are translated when put into the question to the user.
    static const QStringList titles = {QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("German"), QStringLiteral("Spanish")};
    return titles;
}

const QStringList &languageCodes()
{
    static const QStringList codes = {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("es")};
    return codes;
}

QString lockedText()
{
    return TRLocalizedString(QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it."));
}

} // namespace

// mNetworkViewController is given mSend, not send, which has already been moved from. Members are
// initialised in the order the class declares them, so mSend must stay declared before it.
SettingsViewController::SettingsViewController(Sender send, const QString &account, const QString &profile, QObject *parent)
    : QObject(parent), mSend(std::move(send)), mAccount(account), mProfile(profile), mView(new SettingsView),
      mGeneralView(new SettingsGeneralView), mArchiveCleanupView(new ArchiveCleanupSettingsView),
      mExcludeViewController(new ExcludeViewController(this)), mNetworkViewController(new NetworkViewController(mSend, this)),
      mAccountSection(new SettingsAccountSection(this))
{
    // The general section is shown first; a tab button shows another. The
    // sections go in the order of Section.
    mView->addSection(TRLocalizedString(QStringLiteral("General")), mGeneralView, "generalTabButton");
    mView->addSection(TRLocalizedString(QStringLiteral("Exclusions")), mExcludeViewController->view(), "excludeTabButton");
    mView->addSection(TRLocalizedString(QStringLiteral("Archive Cleanup")), mArchiveCleanupView, "archiveTabButton");
    mView->addSection(TRLocalizedString(QStringLiteral("Bandwidth")), mNetworkViewController->view(), "throttleTabButton");
    // The fifth section added, so its index is 4. kAccountSection has to match that position, or
    // the refresh below would run for another tab.
    mAccountTabButton = mView->addSection(TRLocalizedString(QStringLiteral("Account")), mAccountSection->view(), "accountTabButton");
    connect(mView, &SettingsView::sectionChosen, mAccountSection, [this](int index) {
        if (index == kAccountSection)
            mAccountSection->refresh();
    });
    // Clearing the message keeps an earlier "Changes saved." from standing beside edits that are
    // not saved yet.
    const auto dirty = [this] {
        mIsDirtyWindow = true;
        mView->mMessageLabel->clear();
    };
    connect(mExcludeViewController, &ExcludeViewController::changed, this, dirty);
    connect(mNetworkViewController, &NetworkViewController::changed, this, dirty);
    for (QCheckBox *box : mGeneralView->findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, [this, dirty] {
            // Code toggles these boxes too. Without this test, showing a daemon's answer would
            // mark the tab as edited, and loadSettings would then return without loading.
            if (!mFilling)
                dirty();
        });
    // A section the user edited keeps the edit when the daemon's answer
    // to the load comes in later.
    const auto edited = [this, dirty](const QString &type) {
        if (mFilling)
            return;
        mEditedDaemonSettings.insert(type);
        dirty();
    };
    connect(mGeneralView->cdpCheckboxBtn, &QCheckBox::toggled, this, [edited] { edited(QStringLiteral("ContinuousBackupSettings")); });
    connect(mGeneralView->cdpFrequencyPopUp, &QComboBox::currentIndexChanged, this,
            [edited] { edited(QStringLiteral("ContinuousBackupSettings")); });
    // textEdited is emitted for typing but not for setText, so showing the name the daemon sent
    // does not count as an edit.
    connect(mGeneralView->mpcNameText, &QLineEdit::textEdited, this, [edited] { edited(QStringLiteral("ComputerName")); });
    connect(mGeneralView->optimizeCPU, &QCheckBox::toggled, this, [this, edited] {
        // The edit is recorded before the question, because the answer may save or revert the tab
        // at once. In the other order, a revert would be followed by marking the tab as edited
        // again.
        edited(QStringLiteral("DeduplicationSettings"));
        enableNotification();
    });
    for (QSpinBox *number : mGeneralView->findChildren<QSpinBox *>() + QList<QSpinBox *>{mArchiveCleanupView->numberOfDayStepper,
                                                                                             mArchiveCleanupView->percentageOfFilesStepper})
        connect(number, &QSpinBox::valueChanged, this, [this, dirty] {
            if (!mFilling)
                dirty();
        });
    connect(mArchiveCleanupView->automaticSyncButtonForStova, &QCheckBox::toggled, this, [this, dirty] {
        // Stands outside the mFilling test because the lock has to follow the box when loading
        // sets it as well.
        updatePeriodicCleanupLock();
        if (!mFilling)
            dirty();
    });
    connect(mArchiveCleanupView->mCleanupBtn, &QPushButton::clicked, this, &SettingsViewController::cleanupNowAction);
    connect(mView, &SettingsView::sectionChosen, this, &SettingsViewController::sectionChosen);
    // This is the end of a save. A failure kept in mFileFailure outranks the bandwidth result: if
    // the bandwidth was stored but a file was not, all is false, the file's reason is shown, and
    // the tab stays dirty with its edit marks so that the user can save again.
    connect(mNetworkViewController, &NetworkViewController::saveFinished, this, [this](bool succeeded, const QString &reason) {
        const QString failure = !mFileFailure.isEmpty() ? mFileFailure : reason;
        const bool all = succeeded && mFileFailure.isEmpty();
        mIsDirtyWindow = !all;
        if (all)
            mEditedDaemonSettings.clear();
        mView->SaveChangesButton->setEnabled(true);
        showMessage(all ? TRLocalizedString(QStringLiteral("Changes saved.")) : failure, !all);
        emit saveFinished(all, failure);
    });
    connect(mView->SaveChangesButton, &QPushButton::clicked, this, &SettingsViewController::saveChanges);
    // A box turned on enables its number, unless that is locked.
    for (QCheckBox *box : {mGeneralView->cdpCheckboxBtn, mGeneralView->mScheduleBackupFailAlert, mGeneralView->batteryStatus,
                           mGeneralView->mStartBackupTimer})
        connect(box, &QCheckBox::toggled, this, &SettingsViewController::lockDetails);
    connect(mGeneralView->verifySelectionDatePicker, &QTimeEdit::timeChanged, this, [this, dirty] {
        if (!mFilling)
            dirty();
    });
    connect(mGeneralView->nowButton, &QPushButton::clicked, this, &SettingsViewController::verifyNow);
    for (QSpinBox *threshold : {mGeneralView->mNotifyFailureTextField, mGeneralView->mNotifySpecialFailureTextField})
        connect(threshold, &QSpinBox::valueChanged, this, &SettingsViewController::showFailureToolTips);

    // The methods below ask, tell and restart through these three members instead of opening
    // dialogs themselves. mAsk is true when displayMessage returns 1; another result counts as No.
    mAsk = [this](const QString &question) {
        AlertPaneWindowController alert(TRLocalizedString(QStringLiteral("Yes")), TRLocalizedString(QStringLiteral("No")), QString(),
                                        nullptr, mView);
        alert.setObjectName(QStringLiteral("languageQuestion"));
        return alert.displayMessage(question, TRLocalizedString(QStringLiteral("ApplicationFullName")), true) == 1;
    };
    mTell = [this](const QString &notice) {
        AlertPaneWindowController alert(TRLocalizedString(QStringLiteral("OK")), QString(), QString(), nullptr, mView);
        alert.setObjectName(QStringLiteral("settingsNotice"));
        alert.displayMessage(notice, TRLocalizedString(QStringLiteral("ApplicationFullName")), true);
    };
    mRestart = [] {
        // startDetached adds the program's path itself, so the first argument, which is that path,
        // is cut off with mid(1). The new process is started before this one is asked to quit.
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
        QCoreApplication::quit();
    };
    // The list must show the stored language before preferenceLanguage is read from it, since
    // selectLanguage compares a choice with that title. The signal used is activated, which
    // setCurrentIndex does not emit, so putting the list back from code asks no question.
    showLanguageInForce();
    preferenceLanguage = languageTitles().value(mGeneralView->languageButton->currentIndex());
    connect(mGeneralView->languageButton, &QComboBox::activated, this, &SettingsViewController::selectLanguage);
    setupArchiveCleaupWarningText(TRLocalizedString(QStringLiteral(
        "WARNING: The Archive Cleanup feature permanently deletes data from your account, by matching them one to one to the "
        "data in your current backup set. It is useful to free up space in your account as it deletes data from your account "
        "that no longer exists on your computer. Know More")));
    connect(mArchiveCleanupView->cleanupWarningTextLabel, &QLabel::linkActivated, this, &SettingsViewController::handleKnowMoreAction);
    // The handle is kept for the destructor, which has to remove the observer.
    mLoadPreferencesObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        TRLocalizedString(QStringLiteral("LoadPreferences")),
        [this](const QString &, const QString &, const QVariantMap &) { loadPrefrences(); });
}


// Call this before loadSettings: mIsStovaUser decides which sections daemonSettingsShown asks for
// and whether the deduplication controls appear. For true, optimizeCPU and
// verifyBackupSetContinerBox are left as they are, because their display also depends on the
// account: didReceiveDaemonSetting sets the first and loadVerifySelection the second.
void SettingsViewController::setIsStovaUser(bool isStovaUser)
{
    mIsStovaUser = isStovaUser;
    // The older server type keeps its accounts on servers of its own,
    // which the account service's storage-server questions do not reach.
    mAccountTabButton->setVisible(isStovaUser);
    SettingsGeneralView *v = mGeneralView;
    for (QWidget *row : {static_cast<QWidget *>(v->languageLabel), static_cast<QWidget *>(v->languageButton),
                         static_cast<QWidget *>(v->cdpCheckboxBtn), static_cast<QWidget *>(v->cdpFrequencyPopUp)})
        row->setVisible(isStovaUser);
    if (!isStovaUser) {
        v->optimizeCPU->hide();
        v->verifyBackupSetContinerBox->hide();
    }
}

// Only the first entry of AppleLanguages counts, and it must equal one of the four codes: a list
// starting with "fr" gives fr, while "fr-CA", "it" or an absent list gives en. The result can
// therefore be looked up in languageCodes() without a check for -1.
QString SettingsViewController::languageInForce()
{
    const QString first = UserDefaults(KVAppSettings::defaultsPath()).value(QStringLiteral("AppleLanguages")).toList().value(0).toString();
    return languageCodes().contains(first) ? first : QStringLiteral("en");
}

void SettingsViewController::applyLanguageInForce()
{
    TRLocalizedStringResource::setLanguage(languageInForce());
    KVLanguageTranslator::install();
}

void SettingsViewController::showLanguageInForce()
{
    mGeneralView->languageButton->setCurrentIndex(int(languageCodes().indexOf(languageInForce())));
}

// A new title is confirmed first. Picking the language already in force, or answering No, falls
// through to showLanguageInForce, which puts the list back on the stored language.
void SettingsViewController::selectLanguage(int index)
{
    const QString title = languageTitles().value(index);
    if (title != preferenceLanguage && !preferenceLanguage.isEmpty()) {
        const QString question =
            TRLocalizedString(QStringLiteral("You are changing the application language to %@. The %@ application will restart "
                                             "automatically to apply the changes. Do you want to proceed?"));
        if (mAsk(TRFormatTemplate(question, {TRLocalizedString(title), TRLocalizedString(QStringLiteral("ApplicationFullName"))}))) {
            ChangeLocalizedLanguageTo(title);
            return;
        }
    }
    showLanguageInForce();
}

// Stores the choice, tells the other programs and then restarts. languageInForce reads the
// defaults, so they must be written before mRestart runs, or the new process would find the former
// language.
void SettingsViewController::ChangeLocalizedLanguageTo(const QString &title)
{
    const qsizetype index = languageTitles().indexOf(title);
    // The same order of preference the monitor and the sync engine store
    // for the language, so every program falls back alike.
    const QStringList order = index >= 0 ? TRLocalizedStringResource::languageOrder(languageCodes().at(index)) : QStringList();
    QVariantList list;
    for (const QString &code : std::as_const(order))
        list.append(code);
    UserDefaults defaults(KVAppSettings::defaultsPath());
    QString failure;
    // A title outside the list has index -1: the stored order is then removed instead of set, the
    // shared file is left as it is, and the notice below carries no language.
    const bool stored = index >= 0 ? defaults.setValue(QStringLiteral("AppleLanguages"), list, &failure)
                                   : defaults.remove(QStringLiteral("AppleLanguages"), &failure);
    if (!stored || !defaults.setValue(QStringLiteral("defaultLanguage"), mGeneralView->languageButton->currentIndex(), &failure)) {
        // Nothing changes while the choice cannot be kept.
        showMessage(failure, true);
        showLanguageInForce();
        return;
    }
    preferenceLanguage = index >= 0 ? title : QString();
    // The file the other programs read; one that cannot be read is left alone.
    const QString languageFile = KVAppUser::homePath(QStringLiteral("ApplicationPrefLangFilePath"));
    const QVariant read = PropertyList::readFile(languageFile);
    if (index >= 0 && (!QFile::exists(languageFile) || read.typeId() == QMetaType::QVariantMap)) {
        // The other keys of an existing file are kept, since the list is added to the map that was
        // read. When there is no file, the map is empty and the new file starts with this key
        // alone.
        QVariantMap preferences = read.toMap();
        preferences.insert(QStringLiteral("AppleLanguages"), list);
        QDir().mkpath(QFileInfo(languageFile).absolutePath());
        PropertyList::writeFile(languageFile, preferences);
    }
    QVariantMap notice{{QStringLiteral("userName"), mAccount}, {QStringLiteral("profileName"), mProfile}};
    if (index >= 0)
        notice.insert(QStringLiteral("language"), languageCodes().at(index));
    DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("changeLanguage")), QString(), notice);
    showMessage(TRLocalizedString(QStringLiteral("The application restarts in the new language...")), false);
    // The two seconds let the event loop paint the message before the program quits. With this as
    // the timer's context, the restart is dropped if the controller is deleted first.
    QTimer::singleShot(2000, this, [this] { mRestart(); });
}

SettingsViewController::~SettingsViewController()
{
    // The observer's function captures this, so it must not stay registered once the controller is
    // gone: a later notification would call into a deleted object.
    DistributedNotificationCenter::defaultCenter()->removeObserver(mLoadPreferencesObserver);
}

// Does nothing while the tab has unsaved edits. Values from files are shown at once; the daemon's
// sections keep what they show until its answers come in.
void SettingsViewController::loadSettings()
{
    if (mIsDirtyWindow)
        return;
    loadGeneralSettings();
    loadArchiveCleanupPreferences();
    loadVerifySelection();
    mExcludeViewController->loadExcludeSet(mAccount);
    // Comes after the general settings are loaded, because the numbers follow the boxes just
    // filled, and because a lock must have the last word over the enabled state that
    // loadGeneralSettings set.
    lockDetails();
    mNetworkViewController->lockbandWidth(BackupSetFiles::isLockedByAdministrator(mAccount, QStringLiteral("chk_autopause")));
    for (const QString &type : daemonSettingsShown().keys())
        askDaemon(type, {{QStringLiteral("Action"), QStringLiteral("Get")}});
    mNetworkViewController->loadPrefrences();
    // Reset after the sections are filled, so that a change signalled by the filling itself does
    // not count as the user's.
    mIsDirtyWindow = false;
    mEditedDaemonSettings.clear();
    // loadGeneralSettings sets this request, and exchange takes it so that it is acted on once.
    // The block has to follow the clearing above, which would otherwise wipe the edit mark it
    // sets.
    if (std::exchange(mDelayedStartAsked, false)) {
        // Shown as an edit of the tab, so that the daemon's answer to the
        // load leaves it and the save stores it.
        mFilling = true;
        mGeneralView->cdpCheckboxBtn->setChecked(true);
        mFilling = false;
        mEditedDaemonSettings.insert(QStringLiteral("ContinuousBackupSettings"));
        mIsDirtyWindow = true;
        lockDetails();
    }
}

// With unsaved edits, the values from files are left alone and only the daemon sections the user
// has not touched are asked for again. If a new computer name has been typed, for example,
// continuous backup and deduplication are refreshed while ComputerName is not.
void SettingsViewController::loadPrefrences()
{
    KVAppTrace::log(QStringLiteral("Settings changed by another program: the settings tab loads them again"));
    if (!mIsDirtyWindow) {
        loadSettings();
        return;
    }
    for (const QString &type : daemonSettingsShown().keys()) {
        if (!mEditedDaemonSettings.contains(type))
            askDaemon(type, {{QStringLiteral("Action"), QStringLiteral("Get")}});
    }
}

// Matters only for a change by the user during a backup. Yes saves the whole tab, not just this
// box; No drops the tab's other unsaved edits too, because showStoredSettings reloads it.
void SettingsViewController::enableNotification()
{
    if (mFilling || !mBackupRunning())
        return;
    // Asked here, while the change is fresh, and not again at the save the
    // answer makes.
    if (mAsk(TRLocalizedString(QStringLiteral("Deduplication settings is changed during ongoing backup operation. Do you like to "
                                              "restart backup with existing change?")))) {
        // saveChanges takes this flag and clears it, so the agreement covers that one save and a
        // later change is asked about again.
        mDedupChangeAgreed = true;
        saveChanges();
    } else {
        showStoredSettings();
    }
}

void SettingsViewController::showStoredSettings()
{
    // Both marks are cleared first: loadSettings returns at once while the tab is dirty, and a
    // section still marked as edited would not show the daemon's Get answer.
    mIsDirtyWindow = false;
    mEditedDaemonSettings.clear();
    const QString dedup = QStringLiteral("DeduplicationSettings");
    // The last value the daemon reported is shown right away instead of after a new answer. If it
    // has not reported one yet, the box keeps its state until it does.
    if (mStoredByDaemon.contains(dedup))
        showDaemonSetting(dedup, mStoredByDaemon.value(dedup));
    loadSettings();
}

// The questions come first, then the files, then the daemon's sections, and the bandwidth last.
// The save is not over when this returns: the saveFinished handler in the constructor reports the
// result and enables the button again.
void SettingsViewController::saveChanges()
{
    // Switching deduplication restarts a running backup: only when the user
    // agrees, asked here when the change was made before the backup began.
    const QString dedup = QStringLiteral("DeduplicationSettings");
    // Without a stored value there is nothing to compare with, so a section the daemon has not
    // answered for yet is not taken as changed and raises no question.
    const bool dedupChanged = mStoredByDaemon.contains(dedup) && daemonSettingsShown().value(dedup) != mStoredByDaemon.value(dedup);
    const bool agreed = std::exchange(mDedupChangeAgreed, false);
    if (dedupChanged && mBackupRunning() && !agreed
        && !mAsk(TRLocalizedString(QStringLiteral("Backup is in progress. Click on 'Yes' if you wish to restart the ongoing backup. "
                                                  "Click 'No' otherwise.")))) {
        // Nothing is saved; the tab shows what is stored again.
        showStoredSettings();
        return;
    }
    // The daemon walks the set again under the other choice.
    if (dedupChanged && !mBackupRunning())
        mTell(TRLocalizedString(QStringLiteral("Your online backup set will be scanned and the files in the backup set will be updated "
                                               "for the backup.")));
    // Stays off until saveFinished, so the button cannot start a second save while answers to this
    // one are still pending.
    mView->SaveChangesButton->setEnabled(false);
    // Emptied for this save. A file's failure is put here, or else the first refusal from the
    // daemon, and the saveFinished handler shows it.
    mFileFailure.clear();
    // The || stops at the first failure: when the general settings cannot be written, the
    // verification file is not touched, and after either failure the exclusions are skipped.
    if (!saveGeneralSettings(&mFileFailure) || !saveVerifySelection(&mFileFailure)) {
        // Nothing more is written while the file cannot be.
    } else if (mExcludeViewController->isExcludeSettingChanged()) {
        QString reason;
        // The daemon is told only after the write succeeded, so the message does not announce
        // exclusions that were not stored.
        if (mExcludeViewController->saveExcludePreference(&reason))
            mSend({{QStringLiteral("type"), QStringLiteral("ExcludeChanged")},
                   {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), mProfile}, {QStringLiteral("UserName"), mAccount}}}});
        else
            mFileFailure = reason;
    }
    // Other programs are asked to reload only when the files were written; after a failure there
    // is no complete set of new values for them to read.
    if (mFileFailure.isEmpty()) {
        DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("ReloadPreferences")));
        announceArchiveCleanupChange();
    }
    const QHash<QString, QVariantMap> shown = daemonSettingsShown();
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        // A section neither loaded yet nor edited shows nothing to store.
        const bool known = mStoredByDaemon.contains(it.key()) || mEditedDaemonSettings.contains(it.key());
        // With the frequency changed from 30 to 60, the shown map differs from the stored one and
        // goes out with Action Save, while an unchanged name compares equal and is skipped.
        // mStoredByDaemon is not changed here; the daemon's answer updates it.
        if (!known || it.value() == mStoredByDaemon.value(it.key()))
            continue;
        QVariantMap data = it.value();
        data.insert(QStringLiteral("Action"), QStringLiteral("Save"));
        askDaemon(it.key(), data);
    }
    // Called after a file failure too, because its saveFinished is what shows the reason and
    // enables the Save button again.
    mNetworkViewController->savePreferences();
}

void SettingsViewController::loadGeneralSettings()
{
    // The file maps each account to its own settings. A missing file or account gives an empty
    // map, so the second arguments of value() below are what a new account sees: waking on, a
    // battery limit of 20 and the failure alert on.
    const QVariantMap settings = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("AppDefaultSettings"))).toMap().value(mAccount).toMap();
    SettingsGeneralView *v = mGeneralView;
    mFilling = true;
    v->wakeupFromSleepCheckboxBtn->setChecked(settings.value(QStringLiteral("SleepWakeupModeKey"), true).toBool());
    v->powerOffAfterScheduledJobPrefBtn->setChecked(settings.value(QStringLiteral("PowerAfterScheduledJob ")).toBool());
    v->batteryStatus->setChecked(settings.value(QStringLiteral("batteryButtonStatus")).toInt() == 1);
    v->batteryPercentage->setValue(settings.value(QStringLiteral("batteryPercent"), 20).toInt());
    v->batteryPercentage->setEnabled(v->batteryStatus->isChecked());
    v->mScheduleBackupFailAlert->setChecked(settings.value(QStringLiteral("ScheduleBackupFailAlert"), true).toBool());
    // An absent key reads as 0 and, like a negative number, is shown as 2 days.
    const int days = settings.value(QStringLiteral("BackupFailTextFieldValue")).toInt();
    v->mBackupFailTextField->setValue(days > 0 ? days : 2);
    v->mBackupFailTextField->setEnabled(v->mScheduleBackupFailAlert->isChecked());
    // 0 or nothing stored is the default of 5 percent.
    for (const auto &[key, field] : {std::pair{"NotifyFaiulreValue", v->mNotifyFailureTextField},
                                     std::pair{"NotifySpecialFailureValue", v->mNotifySpecialFailureTextField}}) {
        // A stored 7 stays 7, 25 is cut to 10, and 0 becomes 5.
        const int stored = settings.value(QLatin1String(key)).toInt();
        field->setValue(stored > 0 ? qMin(stored, 10) : 5);
    }
    showFailureToolTips();
    for (const auto &[key, box, absent] : generalSwitches(v))
        box->setChecked(settings.value(QLatin1String(key), absent).toBool());
    // The dashboard's delayed start, stored by the daemon, turns continuous
    // backup on for a deduplicated account once; the request is then spent.
    const bool dedup = TRUtility::isDedupServer();
    v->mStartBackupTimer->setVisible(mIsStovaUser && dedup);
    v->startBackupTimerStepper->setVisible(mIsStovaUser && dedup);
    v->startBackupTimerStepper->setValue(15);
    mFilling = false;
    // The request is spent whether or not it applies: on an account without deduplication the flag
    // is set to false, but the stored key is cleared all the same. loadSettings acts on the flag
    // later, once it has reset its edit marks.
    if (settings.value(QStringLiteral("StartBackupTimer")).toBool()) {
        mDelayedStartAsked = mIsStovaUser && dedup;
        checkforBackupTimer();
    }
}

// Loading and saving both walk this one table, so a switch added here is handled by both. A key
// must match the stored spelling exactly, including the space at the end of "ShowHiddenFilesKey ";
// a changed key would read as absent and show the default.
std::vector<SettingsViewController::GeneralSwitch> SettingsViewController::generalSwitches(SettingsGeneralView *v)
{
    // The key, its control and its value when the file has none.
    return {{"launchOnStartup", v->launchMonitorOnStartup, true},
            {"MonochromeMenuIcon", v->monochromeMenuIconButton, false},
            {"ShowHiddenFilesKey ", v->showHiddenFilesButtonForStova, false},
            {"UploadMultipleFileChunksKey", v->uploadMultipleFileChunksBtn, true},
            {"AutoUpdate", v->mEnableSoftwareUpdateCheckBox, true}};
}

// Writes false instead of removing the key, and only where the key exists, so that other accounts
// do not gain it. A failed write is logged and the load goes on; the key then stays true, and the
// next load finds the request again.
void SettingsViewController::checkforBackupTimer()
{
    QString reason;
    if (!AccountSettingsFile::update(KVAppUser::homePath(QStringLiteral("AppDefaultSettings")), mAccount,
                                     [](QVariantMap &settings) {
                                         if (settings.contains(QStringLiteral("StartBackupTimer")))
                                             settings.insert(QStringLiteral("StartBackupTimer"), false);
                                     },
                                     &reason))
        KVAppTrace::log(QStringLiteral("The delayed start could not be cleared: %1").arg(reason));
}

// Changes the account's map within one update, so that these values and those of the archive
// cleanup are written together. Returning false with a reason makes saveChanges skip the files
// that follow.
bool SettingsViewController::saveGeneralSettings(QString *reason)
{
    const SettingsGeneralView *v = mGeneralView;
    return AccountSettingsFile::update(KVAppUser::homePath(QStringLiteral("AppDefaultSettings")), mAccount, [this, v](QVariantMap &settings) {
        settings.insert(QStringLiteral("SleepWakeupModeKey"), v->wakeupFromSleepCheckboxBtn->isChecked());
        // The space at the end belongs to the key: loadGeneralSettings reads the same spelling,
        // and the two have to change together.
        settings.insert(QStringLiteral("PowerAfterScheduledJob "), v->powerOffAfterScheduledJobPrefBtn->isChecked());
        settings.insert(QStringLiteral("batteryButtonStatus"), v->batteryStatus->isChecked() ? 1 : 0);
        settings.insert(QStringLiteral("batteryPercent"), v->batteryPercentage->value());
        settings.insert(QStringLiteral("ScheduleBackupFailAlert"), v->mScheduleBackupFailAlert->isChecked());
        settings.insert(QStringLiteral("BackupFailTextFieldValue"), v->mBackupFailTextField->value());
        settings.insert(QStringLiteral("NotifyFaiulreValue"), v->mNotifyFailureTextField->value());
        settings.insert(QStringLiteral("NotifySpecialFailureValue"), v->mNotifySpecialFailureTextField->value());
        // The monitor and the daemon read these as numbers.
        for (const auto &[key, box, absent] : generalSwitches(const_cast<SettingsGeneralView *>(v))) {
            // launchOnStartup, MonochromeMenuIcon and AutoUpdate are stored as 1 or 0, the other
            // two as booleans. Loading uses toBool, which takes either form.
            const bool integer = key != QLatin1String("ShowHiddenFilesKey ") && key != QLatin1String("UploadMultipleFileChunksKey");
            settings.insert(QLatin1String(key), integer ? QVariant(box->isChecked() ? 1 : 0) : QVariant(box->isChecked()));
        }
        storeArchiveCleanupValues(settings);
    }, reason);
}

namespace {

QString verifySelectionPath()
{
    return KVAppUser::homePath(QStringLiteral("EnumerationVerifySelectionSettings"));
}

// Cuts off the milliseconds: 10:15:30.250 becomes 10:15:30.000.
QDateTime nowToTheSecond()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.addMSecs(-now.time().msec());
}

} // namespace

// Adds the keys an entry lacks and returns whether it added any, so that the caller writes the
// file only then. Values already present are kept unchecked, except for the times: if just one of
// the two is there, both are replaced by the same moment.
bool SettingsViewController::verifyEnumSelection(QVariantMap &entry)
{
    const QMap<QString, QVariant> defaults{{QStringLiteral("VerifySelection"), QStringLiteral("1")},
                                           {QStringLiteral("EnumerationFrequency"), QStringLiteral("Days")}};
    bool filled = false;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        if (!entry.contains(it.key())) {
            entry.insert(it.key(), it.value());
            filled = true;
        }
    // The two times go together: the next walk is counted from both.
    if (!entry.contains(QStringLiteral("EnumerationTime")) || !entry.contains(QStringLiteral("LastEnumeratedTime"))) {
        const QDateTime now = nowToTheSecond();
        entry.insert(QStringLiteral("EnumerationTime"), now);
        entry.insert(QStringLiteral("LastEnumeratedTime"), now);
        filled = true;
    }
    return filled;
}

// Completes the account's entry before showing it, so the fields below are filled from a full one.
// The entries of other accounts are written back as they were read.
void SettingsViewController::loadVerifySelection()
{
    SettingsGeneralView *v = mGeneralView;
    v->verifyBackupSetContinerBox->setVisible(mIsStovaUser && TRUtility::isDedupServer());
    // isHidden tells whether the box itself was hidden. isVisible would also be false while the
    // tab is not on screen, and the schedule would then not be loaded.
    if (v->verifyBackupSetContinerBox->isHidden())
        return;
    QVariantMap all = PropertyList::readFile(verifySelectionPath()).toMap();
    const bool known = all.contains(mAccount);
    QVariantMap entry = all.value(mAccount).toMap();
    if (verifyEnumSelection(entry)) {
        // An entry that lost keys is mended; a missing one is simply made.
        if (known)
            KVAppTrace::log(QStringLiteral("------ Corrupted enumeration settings changed to default values --------"));
        all.insert(mAccount, entry);
        QDir().mkpath(QFileInfo(verifySelectionPath()).absolutePath());
        PropertyList::writeFile(verifySelectionPath(), all);
    }
    mFilling = true;
    // The number is stored as text: "7" shows 7, "45" is cut to 30, and "0" or text that is no
    // number becomes 1.
    v->verifySelectionTextField->setValue(qBound(1, entry.value(QStringLiteral("VerifySelection")).toInt(), 30));
    // The picker holds a bare time of day, so a date read in another time zone is converted to
    // local time first.
    v->verifySelectionDatePicker->setTime(entry.value(QStringLiteral("EnumerationTime")).toDateTime().toLocalTime().time());
    mFilling = false;
    // What the administrator locked is shown, not changed, and says why.
    const bool locked = isVerifySelectionLocked();
    for (QWidget *control : {static_cast<QWidget *>(v->verifySelectionTextField), static_cast<QWidget *>(v->verifySelectionDatePicker),
                             static_cast<QWidget *>(v->nowButton)}) {
        control->setEnabled(!locked);
        control->setToolTip(locked ? lockedText() : QString());
    }
}

// The chained arg calls fill the lowest marker first, so the name goes to %1 and the number to %2:
// with 5 in the field the text says more than 5%. It runs again whenever either number changes,
// which keeps the tooltip in step with the field.
void SettingsViewController::showFailureToolTips()
{
    const QString name = TRLocalizedString(QStringLiteral("ApplicationName"));
    const QString failed = TRLocalizedString(QStringLiteral("%1 will notify your backup as ‘Failure’ if the number of files failed for "
                                                            "backup is more than  %2% of the total files backed up."));
    const QString missing = TRLocalizedString(QStringLiteral("On selecting this option, %1 will notify your backup as ‘Failure’ if the "
                                                             "number of files missing for backup is more than  %2% of the total files "
                                                             "backed up."));
    // A locked threshold says why it cannot change instead.
    for (const auto &[field, text, key] : {std::tuple{mGeneralView->mNotifyFailureTextField, failed, "fail_val"},
                                           std::tuple{mGeneralView->mNotifySpecialFailureTextField, missing, "notify_missing"}})
        field->setToolTip(mLocks.value(QLatin1String(key)).toBool() ? lockedText() : text.arg(name).arg(field->value()));
}

// Reads the locks again on each run, also when a box with a number beside it is toggled by code.
// With chk_cdp locked, the continuous backup box, its frequency and both delay controls are
// disabled and give the reason. Without the lock, clearing that box disables the other three and
// leaves them no tooltip.
void SettingsViewController::lockDetails()
{
    SettingsGeneralView *v = mGeneralView;
    mLocks = BackupSetFiles::readDictionary(BackupSetFiles::pathForApplicationFile(QStringLiteral("lockDetailsPath"), mAccount));
    // A control the administrator locked shows its value but cannot change
    // it, and says why; a number beside a box follows the box otherwise.
    const auto apply = [this](QWidget *control, const char *key, bool enabled) {
        const bool locked = mLocks.value(QLatin1String(key)).toBool();
        control->setEnabled(enabled && !locked);
        control->setToolTip(locked ? lockedText() : QString());
    };
    apply(v->cdpCheckboxBtn, "chk_cdp", true);
    apply(v->cdpFrequencyPopUp, "chk_cdp", v->cdpCheckboxBtn->isChecked());
    apply(v->mBackupFailTextField, "chk_7dayalert", v->mScheduleBackupFailAlert->isChecked());
    apply(v->wakeupFromSleepCheckboxBtn, "chk_wake", true);
    apply(v->powerOffAfterScheduledJobPrefBtn, "chk_pwroff", true);
    apply(v->batteryStatus, "stop_schedule_backup", true);
    apply(v->batteryPercentage, "stop_schedule_backup", v->batteryStatus->isChecked());
    apply(v->mNotifyFailureTextField, "fail_val", true);
    apply(v->mNotifySpecialFailureTextField, "notify_missing", true);
    apply(v->launchMonitorOnStartup, "chk_startMonitor", true);
    apply(v->monochromeMenuIconButton, "chk_menuBarIcon", true);
    apply(v->showHiddenFilesButtonForStova, "chk_hiddenFiles", true);
    apply(v->mStartBackupTimer, "chk_cdp", v->cdpCheckboxBtn->isChecked());
    apply(v->startBackupTimerStepper, "chk_cdp", v->cdpCheckboxBtn->isChecked() && v->mStartBackupTimer->isChecked());
    // Must follow the apply calls: they empty the tooltip of an unlocked control, which would wipe
    // the explanations of the two thresholds.
    showFailureToolTips();
    updatePeriodicCleanupLock();
}

// Asked at loading, at saving and in verifyNow. It does not rely on mLocks, which is only as fresh
// as the last lockDetails.
bool SettingsViewController::isVerifySelectionLocked() const
{
    return BackupSetFiles::isLockedByAdministrator(mAccount, QStringLiteral("verify_bkset"));
}

// Written only when it changed, so that the daemon's next walk is counted
// from the change and not from every save.
bool SettingsViewController::saveVerifySelection(QString *reason)
{
    const SettingsGeneralView *v = mGeneralView;
    // Having nothing to save counts as success; false would make saveChanges skip the exclusions
    // and stop announcing the change.
    if (v->verifyBackupSetContinerBox->isHidden() || isVerifySelectionLocked())
        return true;
    QVariantMap all = PropertyList::readFile(verifySelectionPath()).toMap();
    QVariantMap old = all.value(mAccount).toMap();
    // Left out of the comparison, since the new entry is given this time only after it is found to
    // differ.
    old.remove(QStringLiteral("LastEnumeratedTime"));
    const QTime at = v->verifySelectionDatePicker->time();
    QVariantMap entry{{QStringLiteral("EnumerationFrequency"), QStringLiteral("Days")},
                      {QStringLiteral("VerifySelection"), QString::number(v->verifySelectionTextField->value())},
                      {QStringLiteral("EnumerationTime"), QDateTime(QDate::currentDate(), QTime(at.hour(), at.minute()))}};
    // The time of day is what the user sets; the day it was set is not.
    const QTime oldAt = old.value(QStringLiteral("EnumerationTime")).toDateTime().toLocalTime().time();
    // If 09:30 was stored yesterday and the picker still says 09:30, old takes today's 09:30,
    // equals entry, and nothing is written. With the picker at 10:00 the two differ, and the entry
    // is stored with a new LastEnumeratedTime. Seconds are ignored, so a default made at 09:30:25
    // counts as 09:30.
    if (QTime(oldAt.hour(), oldAt.minute()) == QTime(at.hour(), at.minute()))
        old.insert(QStringLiteral("EnumerationTime"), entry.value(QStringLiteral("EnumerationTime")));
    if (old == entry)
        return true;
    entry.insert(QStringLiteral("LastEnumeratedTime"), nowToTheSecond());
    all.insert(mAccount, entry);
    return PropertyList::writeFile(verifySelectionPath(), all, reason);
}

// The lock is tested here although loadVerifySelection disables the button, because it may have
// been set since. The question comes before the notice and the request, so that No sends the
// daemon nothing.
void SettingsViewController::verifyNow()
{
    if (isVerifySelectionLocked()) {
        showMessage(lockedText(), true);
        return;
    }
    if (mBackupRunning()
        && !mAsk(TRLocalizedString(QStringLiteral("Backup is in progress. Click on 'Yes' if you wish to restart the ongoing backup, "
                                                  "click 'No' otherwise."))))
        return;
    mTell(TRLocalizedString(QStringLiteral("Your online backup set will be scanned and the files in the backup set will be updated for backup.")));
    // The daemon walks the account's online set again with this profile's
    // rights and records when in the file above.
    mSend({{QStringLiteral("type"), QStringLiteral("Enumeration")},
           {QStringLiteral("data"), QVariantMap{{QStringLiteral("type"), QStringLiteral("EnumerationNow")},
                                                {QStringLiteral("UserName"), mAccount},
                                                {QStringLiteral("Profile"), mProfile}}}});
    // Says that the request went out, not that the walk is finished; no answer is waited for here.
    showMessage(TRLocalizedString(QStringLiteral("The backup set is being verified.")), false);
}

// Passed on to the bandwidth section, whose saveFinished signal closes a save begun by
// saveChanges.
void SettingsViewController::didReceiveBandwidthSettings(const QVariantMap &answer)
{
    mNetworkViewController->didReceiveBandwidthSettings(answer);
}

// Wraps a request as type and data. The caller puts Get or Save under Action, and
// didReceiveDaemonSetting handles the answer by the same type.
void SettingsViewController::askDaemon(const QString &type, QVariantMap data)
{
    mSend({{QStringLiteral("type"), type}, {QStringLiteral("data"), data}});
}

// Reads the daemon's sections from the controls. Its keys also serve as the list of sections to
// ask for, so an account with mIsStovaUser false loads and saves ComputerName alone. The inner
// keys must match those didReceiveDaemonSetting builds, or an unchanged section would compare as
// different and be sent at each save.
QHash<QString, QVariantMap> SettingsViewController::daemonSettingsShown() const
{
    const SettingsGeneralView *v = mGeneralView;
    QHash<QString, QVariantMap> shown{{QStringLiteral("ComputerName"), {{QStringLiteral("Name"), v->mpcNameText->text()}}}};
    if (!mIsStovaUser)
        return shown;
    shown.insert(QStringLiteral("ContinuousBackupSettings"), {{QStringLiteral("Enabled"), v->cdpCheckboxBtn->isChecked()},
                                                              {QStringLiteral("Frequency"), v->cdpFrequencyPopUp->currentData().toInt()}});
    shown.insert(QStringLiteral("DeduplicationSettings"), {{QStringLiteral("OptimizeCpu"), v->optimizeCPU->isChecked()}});
    return shown;
}

// mFilling keeps the daemon's values from counting as edits. It is a plain flag, not a counter, so
// calling this in the middle of another fill would end that fill's protection early. A type other
// than the two named is treated as continuous backup.
void SettingsViewController::showDaemonSetting(const QString &type, const QVariantMap &values)
{
    SettingsGeneralView *v = mGeneralView;
    mFilling = true;
    if (type == QLatin1String("ComputerName")) {
        v->mpcNameText->setText(values.value(QStringLiteral("Name")).toString());
    } else if (type == QLatin1String("DeduplicationSettings")) {
        v->optimizeCPU->setChecked(values.value(QStringLiteral("OptimizeCpu")).toBool());
    } else {
        v->cdpCheckboxBtn->setChecked(values.value(QStringLiteral("Enabled")).toBool());
        const int item = v->cdpFrequencyPopUp->findData(values.value(QStringLiteral("Frequency")).toInt());
        // findData gives -1 for a frequency the list does not offer, and the first item is shown
        // instead.
        v->cdpFrequencyPopUp->setCurrentIndex(item < 0 ? 0 : item);
    }
    mFilling = false;
}

// Handles the answers to both Get and Save. A success updates mStoredByDaemon, the base that
// saveChanges compares with; a failure leaves that base alone, so an edit still differs from it
// and is sent again by the next save.
void SettingsViewController::didReceiveDaemonSetting(const QString &type, const QVariantMap &answer)
{
    if (answer.value(QStringLiteral("Status")).toString() != QLatin1String("Success")) {
        const QString reason = answer.value(QStringLiteral("Reason")).toString();
        // A new computer name the storage service could not be reached for
        // gives way to the stored one; any other refusal leaves the typed
        // name shown, to be corrected.
        if (type == QLatin1String("ComputerName") && StorageToolFailure::isNetworkFailure(reason) && mStoredByDaemon.contains(type)) {
            // Without the mark, the name counts as unedited again, and a later Get answer may
            // replace it.
            mEditedDaemonSettings.remove(type);
            showDaemonSetting(type, mStoredByDaemon.value(type));
        }
        // The save's end (the bandwidth answer, which follows) reports it.
        if (mFileFailure.isEmpty())
            mFileFailure = reason;
        return;
    }
    // The values as the section sends them, so that an unchanged section
    // compares equal and is not sent again.
    QVariantMap values;
    if (type == QLatin1String("ComputerName")) {
        values = {{QStringLiteral("Name"), answer.value(QStringLiteral("Name")).toString()}};
    } else if (type == QLatin1String("DeduplicationSettings")) {
        values = {{QStringLiteral("OptimizeCpu"), answer.value(QStringLiteral("OptimizeCpu")).toBool()}};
        // Only an account that deduplicates has the choice.
        mGeneralView->optimizeCPU->setVisible(mIsStovaUser && answer.value(QStringLiteral("Allowed")).toBool());
    } else {
        values = {{QStringLiteral("Enabled"), answer.value(QStringLiteral("Enabled")).toBool()},
                  {QStringLiteral("Frequency"), answer.value(QStringLiteral("Frequency")).toInt()}};
    }
    // Kept even when the edit stays on screen, so that the next save compares the edit with the
    // daemon's latest value.
    mStoredByDaemon.insert(type, values);
    // A Get answer must not replace what the user is editing. The answer to a Save is shown even
    // for an edited section, so the tab ends up with the values the daemon reported.
    if (mEditedDaemonSettings.contains(type) && answer.value(QStringLiteral("Action")).toString() == QLatin1String("Get"))
        return;
    showDaemonSetting(type, values);
}

// The text stays until the next message, or until an edit clears it through the constructor's
// dirty function.
void SettingsViewController::showMessage(const QString &text, bool failure)
{
    mView->mMessageLabel->setStyleSheet(failure ? QStringLiteral("color: #b00020;") : QStringLiteral("color: #2e7d32;"));
    mView->mMessageLabel->setText(text);
}
