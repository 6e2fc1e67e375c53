// The web-service stand-in over HTTPS with its test authority.
#include "StovaHarness.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <gtest/gtest.h>

#ifdef STANDIN_SERVICE

namespace {

class ServiceStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mService.start(QStringLiteral(STANDIN_SERVICE),
                       {QStringLiteral("--config=") + h.path(QStringLiteral("etc/kavora/standins.json")),
                        QStringLiteral("--cert-dir=") + h.path(QStringLiteral("ca")),
                        QStringLiteral("--log=") + h.path(QStringLiteral("requests.jsonl"))});
        ASSERT_TRUE(mService.waitForReadyRead(10000)) << qPrintable(mService.readAllStandardError());
        mPort = mService.readLine().trimmed().toUShort();
        ASSERT_GT(mPort, 0);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(h.path(QStringLiteral("ca/ca.pem"))));
        mTls = tls;
    }

    void TearDown() override
    {
        mService.kill();
        mService.waitForFinished();
    }

    // Sends a request and waits for its reply (body, or "ERROR: ..." on failure).
    QByteArray send(const QString &path, const QByteArray &body = {}, const QByteArray &contentType =
                                                                          "application/x-www-form-urlencoded")
    {
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(mPort).arg(path)));
        request.setSslConfiguration(mTls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        QNetworkReply *reply = body.isNull() ? mNetwork.get(request) : mNetwork.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray answer = reply->error() == QNetworkReply::NoError || reply->error() >= QNetworkReply::ContentAccessDenied
            ? reply->readAll()
            : "ERROR: " + reply->errorString().toUtf8();
        reply->deleteLater();
        return answer;
    }

    QList<QJsonObject> logEntries() const
    {
        QFile log(h.path(QStringLiteral("requests.jsonl")));
        QList<QJsonObject> entries;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (!line.isEmpty())
                    entries.append(QJsonDocument::fromJson(line).object());
            }
        }
        return entries;
    }

    StovaHarness h;
    QProcess mService;
    quint16 mPort = 0;
    QSslConfiguration mTls;
    QNetworkAccessManager mNetwork;
};

TEST_F(ServiceStandInTest, UserDetailsAnswerInTheXmlItemForm)
{
    const QByteArray details = send(QStringLiteral("/cgi-bin/v1/user-details.cgi?"), "username=alice&password=pw1");
    EXPECT_TRUE(details.contains("<item message=\"SUCCESS\"")) << details.constData();
    EXPECT_TRUE(details.contains("accstat=\"Y\""));
    EXPECT_TRUE(details.contains("stovasrvr=\"storage.test\""));
    EXPECT_TRUE(details.contains("quota=\"1000000\""));
    const QByteArray wrong = send(QStringLiteral("/cgi-bin/v1/user-details.cgi?"), "username=alice&password=nope");
    EXPECT_TRUE(wrong.contains("message=\"FAILURE\"") && wrong.contains("desc=\"passwords do not match\"")) << wrong.constData();
}

TEST_F(ServiceStandInTest, AccountQuotaAndTokenReplies)
{
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/recalculate_mac.cgi"), "USER=alice&PASSWD=pw1"), QByteArray("976:0"));
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new"), "user=alice&pass=pw1"),
              QByteArray("travine:alice:pw1:1000000:Personal"));
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/get_account_status?user=carol&password=pw3")), QByteArray("Expired"));
    EXPECT_TRUE(send(QStringLiteral("/kavora/desktop/getToken"), "uid=alice&pwd=pw1&op_type=upgrade").startsWith("SUCCESS:"));
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/kavora_backup_summary.cgi"), "username=alice&password=pw1&backup_status=S"),
              QByteArray("SUCCESS"));
}

TEST_F(ServiceStandInTest, RequestLogRecordsRequestsWithoutPasswords)
{
    send(QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new"), "user=alice&pass=pw1");
    QByteArray report = "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"errorreport\"\r\n\r\n";
    const QString text = QStringLiteral("USER FEEDBACK \u00e9t\u00e9");
    report += QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    report += "\r\n--0xKhTmLbOuNdArY--\r\n";
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/Notify_unicode?EMAIL=support%40kavora.test&SUBJECT=Hi&user_email=a%40b.c"),
                   report, "multipart/form-data; boundary=0xKhTmLbOuNdArY"),
              QByteArray("SUCCESS"));

    const QList<QJsonObject> entries = logEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(entries[0].value(QStringLiteral("path")).toString(), QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new"));
    EXPECT_EQ(entries[0].value(QStringLiteral("form")).toObject().value(QStringLiteral("pass")).toString(), QStringLiteral("<matches>"));
    EXPECT_EQ(entries[0].value(QStringLiteral("reply")).toString(), QStringLiteral("travine:alice:<redacted>:1000000:Personal"));
    EXPECT_EQ(entries[1].value(QStringLiteral("query")).toObject().value(QStringLiteral("user_email")).toString(), QStringLiteral("a@b.c"));
    EXPECT_EQ(entries[1].value(QStringLiteral("parts")).toObject().value(QStringLiteral("errorreport")).toString(), text);
    QFile log(h.path(QStringLiteral("requests.jsonl")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("pw1"));
}

} // namespace

#endif
