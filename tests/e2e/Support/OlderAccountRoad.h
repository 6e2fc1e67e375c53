#pragma once
// A core-operation road of the older account type: the built daemon as
// DaemonRoadFixture starts it, a real rsync daemon behind a real stunnel
// server (OlderAccountServer) and the account service stand-in, with the
// account "acc" signed in as the application leaves an older account.
#include "DaemonRoadFixture.h"
#include "OlderAccountServer.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <memory>

class OlderAccountRoad : public DaemonRoadFixture
{
protected:
    static const QString kPassword;

    void SetUp() override;
    void TearDown() override;

    // The account web service: the account is of the rsync type, on the
    // storage server 127.0.0.1; extra fields replace those of the account,
    // and a port other than 0 is kept.
    void startAccountService(const QJsonObject &extra = {}, quint16 port = 0);
    // The daemon preferences: the tunnel trusts the server's test
    // certificate, the account service is the stand-in; extra holds
    // "SKeyL" when a test sets it.
    void choosePreferences(const QVariantMap &extra);
    QVariantMap preferences() const;
    // The account's login details as the application writes them at sign-in.
    void signInOlder(const QString &serverName = QStringLiteral("127.0.0.1"));
    QVariantMap loginDetails() const;
    QString loginDetailsPath() const;

    QVariantMap olderBackupRequest() const;
    // Backs data() up and answers the completion status.
    int backUpOlder();

    std::unique_ptr<OlderAccountServer> server;
    QProcess service;
    QString serviceURL;
};
