#pragma once
// The daemon road beside the web-service stand-in: the stand-in serves the
// root's stand-in configuration and keeps its authority and request log in
// the root's "service" folder, and the daemon's preferences name its
// address and authority. Header only: most daemon road tests need no
// service.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

class ServiceRoadFixture : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        QString error;
        ASSERT_TRUE(service.start(root.filePath(QStringLiteral("etc/kavora/standins.json")),
                                  root.filePath(QStringLiteral("service")), &error, serviceArguments()))
            << qPrintable(error);
        writeDaemonPreferences(service.addressSettings());
    }

    void TearDown() override
    {
        DaemonRoadFixture::TearDown();
        tearDownBeforeService();
        service.stop();
    }

    // More arguments of the stand-in's start.
    virtual QStringList serviceArguments() const { return {}; }
    // What a test stops once the daemon is gone and while the service still
    // answers.
    virtual void tearDownBeforeService() {}

    QList<QJsonObject> requestsTo(const QString &path) const { return service.requestsTo(path); }

    ServiceStandIn service;
};
