#pragma once
#include "CommonSources/AppModels/ScriptController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// Sets up Devar Ereze for the signed-in account on this computer: asks the
// account web service for the account's sync account (creating it when the
// service does not know it yet), fetches the sync account's servers,
// chooses the Devar Ereze folder and writes the sync details, the folder
// reference and the account's sync state entry that the sync engine and
// the monitor read. One run at a time; the answer comes as one signal.
//
// The creation of the sync account and its storage details go through the
// account web-service client; the sync account's name and password come
// from the user-details script, whose item list that client does not read.
class SyncAccountSetup : public QObject, private kavora::app::ScriptControllerDelegate
{
    Q_OBJECT
public:
    // account: the signed-in account; password as typed (not scrambled).
    SyncAccountSetup(const QString &account, const QString &password, QObject *parent = nullptr);

    // Creates the sync account, then runs performSyncLogin.
    void createSyncUser();
    // Fetches the sync account and its servers and writes the files.
    void performSyncLogin();
    bool isRunning() const { return mRunning; }

    // The Devar Ereze folder of the account in the home folder: the one
    // recorded when it is there, else "Zozor-Overi" ("_<user>" appended
    // when another account's folder or another folder has that name).
    static QString syncContainerPathForUser(const QString &home, const QString &user);
    // Whether the monitor marked the account (under either form of its
    // name) in the password-change file: the engine found the sync account's
    // password changed on the web and sync stopped. The next set-up fetches
    // the new one, takes the mark away and turns sync on again.
    static bool passwordChangeMarked(const QString &account);

signals:
    // Everything is written; sync can be enabled.
    void syncDetailsWritten();
    // The service has no sync account for the account yet.
    void syncAccountMissing();
    void failed(const QString &reason);

private:
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client) override;
    void connectionError(const QString &message, kavora::app::ScriptController *client) override;
    void parsingFailedWithError(const QString &description, kavora::app::ScriptController *client) override;
    // A client for the next request; its answer goes to handler.
    kavora::app::ScriptController *newClient(void (SyncAccountSetup::*handler)(const QVariantMap &));
    void didCreateSyncAccount(const QVariantMap &reply);
    void didReceiveSyncUser(const QVariantMap &reply);
    void didReceiveSyncDetails(const QVariantMap &reply);
    bool writeSyncPlist();
    // Takes the account's marks out of the password-change file.
    void clearPasswordChangeMark() const;
    // Traces what went wrong and tells the page the reason the user reads
    // (the general failure when none is given).
    void fail(const QString &trace, const QString &reason = QString());

    QString mAccount;
    QString mPassword;
    QVariantMap syncUserDetails;
    bool mRunning = false;
    QPointer<kavora::app::ScriptController> mClient;
    void (SyncAccountSetup::*mHandler)(const QVariantMap &) = nullptr;
};
