#pragma once
#include "Kavora/DevarEreze/SyncView.h"
#include "Kavora/DevarEreze/SyncEngineState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class SelectiveSyncViewController;
class SyncAccountSetup;
class SyncLoginWindow;

// The Devar Ereze page of the signed-in account. The page never talks to
// the sync engine: it records whether sync is on for the account in the
// user's sync state file and posts "EnableDisableSync", which the monitor
// turns into the engine's start and stop. Sync that was never set up for
// the account (no sync state entry) is set up from here: the account's
// sync account is created on the account web service when needed and its
// details written (SyncAccountSetup), then sync is enabled.
// Window's thread only.
class SyncViewController : public QObject
{
    Q_OBJECT
public:
    // The page's states.
    enum State { Activate, Enabled, Disabled };

    SyncViewController(const QString &account, QObject *parent = nullptr);
    ~SyncViewController() override;

    SyncView *view() const { return mView; }
    State state() const { return mState; }

    // Reads the state and the folder and lays the page out; the host calls
    // it whenever the page comes into view.
    void syncClicked();
    // The switch: turns sync off (after the question) or on.
    void setSyncStatus();
    // The question before sync is turned off; true goes ahead (tests answer it).
    void setConfirmation(std::function<bool(const QString &question)> confirm) { mConfirm = std::move(confirm); }
    // The folder chooser (opening at start; empty when cancelled) and the
    // notice of a refusal or failure (tests answer them).
    void setFolderChooser(std::function<QString(const QString &start)> choose) { mChooseFolder = std::move(choose); }
    void setAlert(std::function<void(const QString &title, const QString &text)> alert) { mAlert = std::move(alert); }
    // Whether the account's plan keeps sync from being turned on here; the
    // host asks the user (and offers the upgrade) when it does.
    void setPlanRefusal(std::function<bool()> refuses) { mPlanRefuses = std::move(refuses); }

    // The Move button: asks where to, checks the place and moves the folder
    // there; moveFinished tells the outcome of a move that was started.
    void browseSyncHomeLocation();
    bool isMoving() const { return mMoving; }

    // The sync account's space from the sync details, as the engine last
    // counted it; hidden while nothing was counted.
    void updateSyncQuota();
    // The Recalculate button: the monitor has the engine count again and
    // says when it is done ("RecalQuotaForSyncDone").
    void calculateSyncQuota();

    // The notices check box: "Notify" "1" or "0" in the state file the
    // monitor reads before it shows a notice of sync.
    void ChangeNotificationStatus();
    static QString notifyStatePath(const QString &account);

    // The Selective Sync button: the window, made once and shown again.
    void selectiveSync();
    SelectiveSyncViewController *selectiveSyncController() const { return selectionViewController.get(); }
    // Closes and drops the window, so that its next showing starts afresh.
    void removeSSChildWindowOnDisconnect();

    // The Devar Ereze folder to make in the chosen place: "Zozor-Overi" in
    // it, with "_<user>" appended when that name is taken, or the recorded
    // folder when it already lies there.
    static QString syncContainerPathForLocation(const QString &location, const QString &user);
    // Moves the folder in one rename, or by copy and removal across file
    // systems (times kept, links copied as links). On failure the source
    // stays whole and error says why.
    static bool moveKavoraSyncFolder(const QString &source, const QString &destination, QString *error);

    static QString syncStatePath();
    // The name the folder is made with.
    static QString defaultFolderName();
    // The sync engine marks an account here when sync was unlinked on this
    // computer; sync is turned on again only after the account's password
    // was given in the sign-in window.
    static QString syncUnlinkPath();
    bool isSyncUnlinked() const;
    // The page is made at each sign-in. When the monitor stopped sync
    // because the account's password changed on the web, the sign-in with
    // the new one fetches the sync account's details again, which turns
    // sync back on (an unlinked computer still asks for the password first).
    void resumeSyncAfterPasswordChange();
    // The sign-in window while it is open.
    SyncLoginWindow *syncLoginWindow() const;
    // OK (accepted true) or Cancel of the sign-in window.
    void validateSyncUser(bool accepted);
    // The account's Devar Ereze folder, recorded under its lower-cased name
    // as the sync engine looks it up; empty when none is recorded.
    QString syncFolderPath() const;
    // The engine's state as the page shows it while sync is on, read again
    // every two seconds while the page is in view.
    SyncEngineState engineState() const;
    void showEngineState();

signals:
    void moveFinished(bool succeeded);

private:
    // Sets up the sync account (creating it first when create), then enables.
    void activateSync(bool create);
    // Turns sync on from the switch: the sign-in first when sync was
    // unlinked here, the sync details fetched again when they are gone.
    void turnSyncOn();
    void showSyncLoginWindow();
    void enableSync();
    // Puts the help text into a new Devar Ereze folder ("ReadMe.txt"),
    // never over a file of that name.
    void copySyncHelpFile() const;
    void stopSyncActivateAnimationWithError(const QString &text);
    bool syncEnabled() const;
    bool syncInProgress() const;
    // Why the chosen place cannot take the folder, or empty when it can.
    QString refusalFor(const QString &chosen, const QString &oldPath) const;
    void startMove(const QString &oldPath, const QString &newPath, bool enabled);
    // error is null when the folder moved.
    void finishMove(const QString &newPath, bool enabled, const QString &error);
    void recordSyncFolder(const QString &path) const;
    void writeSyncState(bool enabled);
    void post(const QString &operation);
    void layOut();

    QString mAccount;
    QPointer<SyncView> mView;
    State mState = Activate;
    std::function<bool(const QString &)> mConfirm;
    std::function<QString(const QString &)> mChooseFolder;
    std::function<void(const QString &, const QString &)> mAlert;
    std::function<bool()> mPlanRefuses;
    bool mMoving = false;
    bool mQuotaCounting = false;
    QList<int> mObservers;
    SyncAccountSetup *mSetup = nullptr;
    bool isSyncUserCreationInProcess = false;
    // The sync account is being made for the account: the folder it gets
    // receives the help text once sync is on.
    bool mCreatingSyncUser = false;
    std::unique_ptr<SelectiveSyncViewController> selectionViewController;
    QPointer<SyncLoginWindow> mSyncLoginWindow;
    QTimer mEngineStateTimer;
};
