#pragma once
#include "Kavora/Settings/ArchiveCleanupSettingsView.h"
#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include "CommonSources/SettingsPanes/NetworkViewController.h"
#include "Kavora/Settings/SettingsAccountSection.h"
#include "Kavora/Settings/SettingsGeneralView.h"
#include "Kavora/Settings/SettingsView.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <vector>

class QCheckBox;
class QPushButton;

// The settings tab of the signed-in account: its sections (general,
// exclusions, archive cleanup and bandwidth) load when the page comes into view and save
// together with the tab's Save button; the account section shows what the
// account service says of the account and saves nothing. The continuous backup choice and
// the bandwidth limits are the daemon's and go to it; the daemon answers
// in the order asked, so the bandwidth answer ends the save. The general settings and the
// exclusions are the account's entry in the user's own settings file,
// which the daemon reads when it acts for the profile; they are written
// here, then the daemon ("ExcludeChanged") and the monitor
// ("ReloadPreferences") are told. The bandwidth limits are the daemon's and
// go to it. Every edit sets the changed flag; a save
// clears it. Window's thread only.
class SettingsViewController : public QObject
{
    Q_OBJECT
public:
    using Sender = std::function<void(const QVariantMap &message)>;

    SettingsViewController(Sender send, const QString &account, const QString &profile, QObject *parent = nullptr);
    ~SettingsViewController() override;

    SettingsView *view() const { return mView; }
    // The sections, by their place under the tab buttons.
    enum Section { kGeneralSection = 0, kExclusionsSection = 1, kArchiveCleanupSection = 2, kBandwidthSection = 3, kAccountSection = 4 };
    // What the account service says of the account, asked each time the
    // section is shown; it saves nothing.
    SettingsAccountSection *accountSection() const { return mAccountSection; }
    SettingsGeneralView *generalView() const { return mGeneralView; }
    ArchiveCleanupSettingsView *archiveCleanupView() const { return mArchiveCleanupView; }
    ExcludeViewController *excludeViewController() const { return mExcludeViewController; }
    NetworkViewController *networkViewController() const { return mNetworkViewController; }
    bool isDirtyWindow() const { return mIsDirtyWindow; }

    void loadSettings();
    // Another program changed the settings (the monitor's continuous
    // backup item): an untouched tab loads again; one with edits keeps
    // them, and only the daemon's settings the user left alone are asked
    // for again.
    void loadPrefrences();
    void saveChanges();
    // The language menu's choice (menu index): asks, then switches the
    // application to it; the language in force stays when the user says no.
    void selectLanguage(int index);
    // Stores the language of the title ("English", "French", "German",
    // "Spanish"), tells the other programs ("changeLanguage") and starts
    // the application again in it, two seconds later.
    void ChangeLocalizedLanguageTo(const QString &title);
    // The code of the language the user chose ("en" when none), from the
    // application's preferences; the application applies it at start.
    static QString languageInForce();
    static void applyLanguageInForce();
    // Ends the application and starts it again; a test may watch instead.
    void setRestart(std::function<void()> restart) { mRestart = std::move(restart); }
    void setAsk(std::function<bool(const QString &question)> ask) { mAsk = std::move(ask); }
    // Tells the user something that needs no answer; a modal alert with
    // "OK" by default.
    void setTell(std::function<void(const QString &notice)> tell) { mTell = std::move(tell); }
    // An account of the older server type has no continuous backup,
    // deduplication, verification or language choice: their rows go and
    // the daemon is neither asked for them nor sent them.
    void setIsStovaUser(bool isStovaUser);
    // Whether a backup runs that a change of the deduplication choice
    // would restart (the backup page knows; none by default).
    void setBackupRunning(std::function<bool()> running) { mBackupRunning = std::move(running); }

    // Starts a cleanup now of the share given (percent of the backup set)
    // on the backup page; false when the page refused (an empty set, a
    // backup underway), having told the user why.
    void setCleanupCalled(std::function<bool(int percentage)> cleanupCalled) { mCleanupCalled = std::move(cleanupCalled); }
    // The Cleanup Now button of the archive-cleanup section.
    void cleanupNowAction();
    // The backup page's cleanup ended, or its list of files is shown.
    void stopCleanupProgressInd();

    // The daemon's answer to a bandwidth request.
    void didReceiveBandwidthSettings(const QVariantMap &answer);
    // The daemon's answer to a request of a setting it keeps
    // ("ContinuousBackupSettings", "ComputerName", "DeduplicationSettings").
    void didReceiveDaemonSetting(const QString &type, const QVariantMap &answer);

signals:
    // The save ended (the daemon answered the bandwidth part); with the
    // reason of the first part that failed.
    void saveFinished(bool succeeded, const QString &reason);

private:
    void showMessage(const QString &text, bool failure);
    // The deduplication choice changed: while a backup runs, the user says
    // at once whether the tab is saved (restarting the backup) or the
    // stored values come back.
    void enableNotification();
    // Drops the tab's edits and shows the stored values again.
    void showStoredSettings();
    void loadGeneralSettings();
    // The general switches the other programs read from the account's
    // entry of the settings file.
    struct GeneralSwitch {
        const char *key;
        QCheckBox *box;
        bool absent;
    };
    static std::vector<GeneralSwitch> generalSwitches(SettingsGeneralView *v);
    // Spends the dashboard's delayed-start request: "StartBackupTimer"
    // false in the account's entry, when the entry has one.
    void checkforBackupTimer();
    // False with *reason when the settings file could not be read or written.
    bool saveGeneralSettings(QString *reason);
    void askDaemon(const QString &type, QVariantMap data);
    // The values of the general section the daemon keeps, by request type.
    QHash<QString, QVariantMap> daemonSettingsShown() const;
    void showDaemonSetting(const QString &type, const QVariantMap &values);
    // The verify selection of a deduplicated account, the user's own file
    // the daemon reads; a missing entry gets the defaults (every day, at
    // the time it was made).
    void loadVerifySelection();
    // Fills what an entry of the verify selection lacks with the defaults;
    // true when anything was filled.
    static bool verifyEnumSelection(QVariantMap &entry);
    bool saveVerifySelection(QString *reason);
    // The failure thresholds say what they do in their tool tips.
    void showFailureToolTips();
    // The general section's controls the administrator locked cannot be
    // changed and say why; read again at every load.
    void lockDetails();
    // The administrator locked the verify selection and Verify Now.
    bool isVerifySelectionLocked() const;
    void verifyNow();

    void showLanguageInForce();

    // The archive-cleanup section: the periodic cleanup's values are the
    // account's entry in the settings file, saved with the tab; the share
    // of a cleanup now holds for that cleanup only, so 100 is what stays.
    void loadArchiveCleanupPreferences();
    void storeArchiveCleanupValues(QVariantMap &settings) const;
    // Stores the cleanup-now share as 100; false with *reason when the
    // settings file could not be written.
    bool saveArchiveCleanupPreferences(QString *reason);
    // The cleanup-now field shows the stored share again.
    void revertArchiveCleanupValueToDefault();
    // The switch and its numbers follow the administrator's lock
    // ("arch_cleanup") and, unlocked, the numbers follow the switch.
    void updatePeriodicCleanupLock();
    // After a save: the dashboard hears of a changed periodic cleanup.
    void announceArchiveCleanupChange();
    // The section's warning, whose closing words "Know More" are a link to
    // the help page of archive cleanup; the rest of the text opens nothing.
    void setupArchiveCleaupWarningText(const QString &text);
    void handleKnowMoreAction(const QString &link);
    void knowMoreButtonAction();
    void sectionChosen(int index);

    Sender mSend;
    std::function<void()> mRestart;
    std::function<bool(const QString &question)> mAsk;
    std::function<void(const QString &notice)> mTell;
    bool mIsStovaUser = true;
    std::function<bool()> mBackupRunning = [] { return false; };
    // The title of the language in force when the tab was made.
    QString preferenceLanguage;
    QString mAccount;
    QString mProfile;
    QPointer<SettingsView> mView;
    SettingsGeneralView *mGeneralView;
    ArchiveCleanupSettingsView *mArchiveCleanupView;
    std::function<bool(int percentage)> mCleanupCalled;
    // The periodic cleanup as last loaded or saved.
    QVariantMap mStoredCleanup;
    // Choosing the archive-cleanup section from another one shows the
    // stored cleanup-now share again.
    bool shouldUpdateACValue = true;
    ExcludeViewController *mExcludeViewController;
    NetworkViewController *mNetworkViewController;
    SettingsAccountSection *mAccountSection;
    QPushButton *mAccountTabButton;
    bool mIsDirtyWindow = false;
    bool mFilling = false;
    // The dashboard's delayed start switched continuous backup on at the
    // last load: the next save stores it with the daemon.
    bool mDelayedStartAsked = false;
    // The user agreed to restart the running backup for the deduplication
    // change; the save it starts does not ask again.
    bool mDedupChangeAgreed = false;
    QString mFileFailure;
    // The settings the daemon keeps, by request type, as it last answered.
    QHash<QString, QVariantMap> mStoredByDaemon;
    // The administrator's locks of the account, as last read.
    QVariantMap mLocks;
    // Request types whose section the user edited since the last load or save.
    QSet<QString> mEditedDaemonSettings;
    int mLoadPreferencesObserver = 0;
};
