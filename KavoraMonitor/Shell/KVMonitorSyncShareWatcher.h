#pragma once
#include "KavoraMonitor/SyncShare/KVSyncShareRequest.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>

// Carries out the share and open-on-the-web requests that the file
// manager's actions leave in the user's home: every few seconds it takes
// the share request, then the open-on-the-web one, deletes each and asks
// the account service for a one-time token for the item; the browser then
// opens the account's page for it signed in. A computer whose account is
// signed out and keeps no sign-in only gets the maker's public site, and
// its requests are dropped. Main thread; the service is asked without
// waiting, one token request per file.
class KVMonitorSyncShareWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 3000;

    struct Account
    {
        bool remembered = false;   // the sign-in is kept
        bool disconnected = false; // the account is signed out
    };

    // account(): the state of the kept sign-in, read at every pass.
    KVMonitorSyncShareWatcher(const QString &home, std::function<Account()> account, QObject *parent = nullptr);

    void start(int intervalMs = kPollIntervalMs);
    // One pass over the two request files.
    void shareFolderOrOpenWebsiteForsync();

signals:
    // After each request: the page opened, or nothing (an empty address)
    // when the service refused or could not be reached.
    void requestFinished(KVSyncShareRequest::Kind kind, const QUrl &opened);

private:
    void carryOut(const KVSyncShareRequest &request);

    QString mHome;
    std::function<Account()> mAccount;
    QTimer mTimer;
};
