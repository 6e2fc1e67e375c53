#pragma once
// What the end-to-end tests of the application share: the daemon road with
// the account made a storage-service account on the web-service stand-in,
// whose address and authority are in alice's settings, and alice as the
// application's desktop user. Header only: the daemon road tests that do
// not run the application need none of it.
#include "AppTestEnvironment.h"
#include "DaemonRoadFixture.h"
#include "KVAppUser.h"

#include <QJsonDocument>
#include <QJsonObject>

class ApplicationRoadFixture : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        account.insert(QStringLiteral("accountType"), QStringLiteral("TRSYNC"));
        configureAccount(account);
        accounts.insert(kAccount, account);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
        QString error;
        ASSERT_TRUE(service.start(configPath, root.filePath(QStringLiteral("service")), &error)) << qPrintable(error);
        writeAppSettings(home(), service.port(), service.caCertificate());
        KVAppUser::set(kProfile, home());
    }

    void TearDown() override
    {
        KVAppUser::set(QString(), QString());
        DaemonRoadFixture::TearDown();
    }

    // Further fields of the account on the web services.
    virtual void configureAccount(QJsonObject &) {}

    ServiceStandIn service;
};
