#pragma once
// A core-operation road of the older account type: the built daemon as
// DaemonRoadFixture starts it, a real rsync daemon behind a real stunnel
// server (OlderAccountServer) and the account service stand-in, with the
// account "acc" signed in as the application leaves an older account.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/LoopbackServer.h"
#include "tests/e2e/Support/OlderAccountServer.h"

#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QString>
#include <QVariantMap>

#include <memory>

class OlderAccountRoad : public DaemonRoadFixture
{
protected:
    static const QString kPassword;

    void SetUp() override;
    void TearDown() override;
    // The account fields a fixture's tests all need, there from the
    // service's first start: a start again on the same port can find the
    // port taken.
    virtual QJsonObject accountFields() const { return {}; }

    // The account web service: the account is of the rsync type, on the
    // test's loopback storage server; extra fields replace those of the
    // account, and a port other than 0 is kept.
    void startAccountService(const QJsonObject &extra = {}, quint16 port = 0);
    // Starts the account web service again on its port, with these fields.
    void restartAccountService(const QJsonObject &extra);
    // A further account of the service, from its next start on.
    void addServiceAccount(const QString &name, const QJsonObject &fields) { otherAccounts.insert(name, fields); }
    // Every transfer of the rsync-style client takes at most this many
    // bytes a second from now on, so that a run lasts on any machine.
    void capTransferRate(qint64 bytesPerSecond);
    // The daemon preferences: the tunnel trusts the server's test
    // certificate and listens on ports of this test's own, the account
    // service is the stand-in; extra holds "SKeyL" when a test sets it.
    void choosePreferences(const QVariantMap &extra);
    QVariantMap preferences() const;
    // The account's login details as the application writes them at
    // sign-in, on the server's address unless a name is given.
    void signInOlder(QString serverName = {});
    QVariantMap loginDetails() const;
    QString loginDetailsPath() const;

    QVariantMap olderBackupRequest() const;
    // Backs data() up and answers the completion status.
    int backUpOlder();
    // A "BackupRestore" request of the classic driver for the account's
    // online backup ("Start", "Stop").
    QVariantMap classicRequest(const char *state) const;
    // Waits for the n-th end line of a classic run in the daemon trace and
    // answers it ("Backup ... (files backed up ...)").
    QString waitForClassicEnd(int n);
    // Puts a listener that takes the engines' connections and never answers
    // in place of the server's tunnel, starts the daemon and the account's
    // classic backup, and waits until engine 1 has started: the run holds
    // there until it is stopped.
    void startClassicBackupHeldAtItsEngine();

    std::unique_ptr<OlderAccountServer> server;
    std::unique_ptr<QTcpServer> silentTunnel;
    QProcess service;
    QString serviceURL;
    const quint16 backupPort = freeLoopbackPort();
    const quint16 restorePort = freeLoopbackPort();
    const quint16 loginPort = freeLoopbackPort();

private:
    // The stand-ins' configuration: the account and the rate cap; answers
    // its path.
    QString writeStandInConfig();

    QJsonObject serviceAccount;
    QJsonObject otherAccounts;
    qint64 rateCap = 0;
};
