#pragma once
#include "SyncView.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The Devar Ereze page of the signed-in account. The page never talks to
// the sync engine: it records whether sync is on for the account in the
// user's sync state file and posts "EnableDisableSync", which the monitor
// turns into the engine's start and stop. Sync that was never set up for
// the account (no sync state entry) cannot be set up here yet: the sync
// account's creation and sign-in are not built, and the page says so.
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

    static QString syncStatePath();
    // The Devar Ereze folder of the profile; empty when none is recorded.
    static QString syncFolderPath();

private:
    void writeSyncState(bool enabled);
    void post(const QString &operation);
    void layOut();

    QString mAccount;
    QPointer<SyncView> mView;
    State mState = Activate;
    std::function<bool(const QString &)> mConfirm;
};
