/*
 * Each control call is one blocking curl run against the loopback server; the other methods go
 * through call() and pick one number out of its JSON reply, except frameText(), which only
 * encodes.
 */
#include "tests/e2e/Support/DashboardControl.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

QByteArray DashboardControl::call(const QString &what, const QString &form) const
{
    // With --fail an HTTP error status becomes a non-zero exit code, which the check below
    // catches.
    QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"), mCa};
    // Null, not empty, decides: an empty but non-null form still makes a POST.
    if (!form.isNull())
        arguments << QStringLiteral("--data") << form;
    arguments << QStringLiteral("https://127.0.0.1:%1/dashboard/control/%2").arg(mPort).arg(what);
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    EXPECT_TRUE(curl.waitForFinished(20000));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    return curl.readAllStandardOutput();
}

int DashboardControl::socketPort() const
{
    // A reply that is no JSON object, or has no "port", gives 0, which daemonSettings() reports as
    // a failure.
    return QJsonDocument::fromJson(call(QStringLiteral("ws/port"))).object().value(QStringLiteral("port")).toInt();
}

QVariantMap DashboardControl::daemonSettings() const
{
    const int port = socketPort();
    EXPECT_GT(port, 0);
    return {{QStringLiteral("RemoteManagePort"), mPort},
            {QStringLiteral("RemoteWebSocketPort"), port},
            {QStringLiteral("RemoteBrowserPollSeconds"), 1},
            {QStringLiteral("RemoteRestartPauseSeconds"), 0},
            {QStringLiteral("RemoteTokenRetryPauseSeconds"), 1}};
}

int DashboardControl::send(const QString &user, const QString &profile, const QString &text) const
{
    // Base64 text may hold "+", which a form decodes as a space, so it travels as "%2B"; the
    // single arg() call fills all places at once and never takes that "%2" for a marker.
    const QByteArray reached = call(QStringLiteral("ws/send"), QStringLiteral("user=%1&profile=%2&frame=%3")
                                                                   .arg(user, profile, QString::fromLatin1(QUrl::toPercentEncoding(text))));
    return QJsonDocument::fromJson(reached).object().value(QStringLiteral("reached")).toInt();
}

QString DashboardControl::frameText(const QJsonObject &frame)
{
    return QString::fromLatin1(QJsonDocument(frame).toJson(QJsonDocument::Compact).toBase64());
}
