// The web-service stand-in over HTTPS with its test authority.
#include "StandIns/common/StandInCatalog.h"
#include "tests/StandIns/StovaHarness.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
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

// Runs the service program as a process of its own for each test and talks to it over HTTPS.
// Configuration, certificates, request log and storage lie in the harness folder, which lets a
// test prepare or change files behind the running service and read its log afterwards.
class ServiceStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service is told where its files are only through these arguments. The configuration
        // path is the one that a later test rewrites while the service runs.
        mService.start(QStringLiteral(STANDIN_SERVICE),
                       {QStringLiteral("--config=") + h.path(QStringLiteral("etc/kavora/standins.json")),
                        QStringLiteral("--cert-dir=") + h.path(QStringLiteral("ca")),
                        QStringLiteral("--log=") + h.path(QStringLiteral("requests.jsonl"))});
        // The first output line is the port, and its arrival is the sign that requests can be
        // sent. Text that is no port number turns into 0, which the check after it refuses.
        ASSERT_TRUE(mService.waitForReadyRead(10000)) << qPrintable(mService.readAllStandardError());
        mPort = mService.readLine().trimmed().toUShort();
        ASSERT_GT(mPort, 0);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the default authorities for these requests, so a connection succeeds only if
        // the service's certificate comes from the test authority. An unreadable ca.pem gives an
        // empty list, and the handshakes then fail.
        tls.setCaCertificates(QSslCertificate::fromPath(h.path(QStringLiteral("ca/ca.pem"))));
        mTls = tls;
    }

    void TearDown() override
    {
        // Waits after the kill so that the process is gone before the members, the harness among
        // them, are destroyed.
        mService.kill();
        mService.waitForFinished();
    }

    // Sends a request and waits for its reply (body, or "ERROR: ..." on failure).
    QByteArray send(const QString &path, const QByteArray &body = {}, const QByteArray &contentType =
                                                                          "application/x-www-form-urlencoded")
    {
        // The path is filled in last on purpose: it may contain sequences such as %40, which a
        // later arg() call would take for a place marker.
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(mPort).arg(path)));
        request.setSslConfiguration(mTls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        // A null body, the default, means GET. An empty body that is not null is still sent as a
        // POST, so the two must not be confused when adding calls.
        QNetworkReply *reply = body.isNull() ? mNetwork.get(request) : mNetwork.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait after ten seconds, so a service that never answers cannot hang the test
        // run.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        // Qt numbers the errors of the connection itself below ContentAccessDenied and those that
        // come from an HTTP status from there upwards. A 404 therefore still returns the service's
        // body, while a refused connection returns the ERROR text.
        const QByteArray answer = reply->error() == QNetworkReply::NoError || reply->error() >= QNetworkReply::ContentAccessDenied
            ? reply->readAll()
            : "ERROR: " + reply->errorString().toUtf8();
        // The reply belongs to the caller, and deleteLater leaves its deletion to the event loop,
        // so events still queued for it do no harm.
        reply->deleteLater();
        return answer;
    }

    // Reads the log as one JSON object per line. The closing newline leaves an empty last piece,
    // which is skipped; a log that cannot be opened gives an empty list, so callers must check the
    // size before they index.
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

    // Declared first and so destroyed last, after the process and the network manager that use its
    // files.
    StovaHarness h;
    QProcess mService;
    quint16 mPort = 0;
    QSslConfiguration mTls;
    QNetworkAccessManager mNetwork;
};

TEST_F(ServiceStandInTest, UserDetailsAnswerInTheXmlItemForm)
{
    // The path ends in a bare question mark with nothing after it; the account data travels in the
    // POST body.
    const QByteArray details = send(QStringLiteral("/cgi-bin/v1/user-details.cgi?"), "username=alice&password=pw1");
    EXPECT_TRUE(details.contains("<item message=\"SUCCESS\"")) << details.constData();
    EXPECT_TRUE(details.contains("accstat=\"Y\""));
    EXPECT_TRUE(details.contains("stovasrvr=\"storage.test\""));
    EXPECT_TRUE(details.contains("quota=\"1000000\""));
    // A wrong password is answered in the same item form, with the reason in desc, so a client
    // reads both outcomes in one way.
    const QByteArray wrong = send(QStringLiteral("/cgi-bin/v1/user-details.cgi?"), "username=alice&password=nope");
    EXPECT_TRUE(wrong.contains("message=\"FAILURE\"") && wrong.contains("desc=\"passwords do not match\"")) << wrong.constData();
}

TEST_F(ServiceStandInTest, AccountQuotaAndTokenReplies)
{
    // The quota of 1000000 bytes appears as 976, which is 1000000 / 1024 without its fraction, and
    // 0 is in use.
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/recalculate_mac.cgi"), "USER=alice&PASSWD=pw1"), QByteArray("976:0"));
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new"), "user=alice&pass=pw1"),
              QByteArray("travine:alice:pw1:1000000:Personal"));
    // This call has no body and so goes out as a GET with the credentials in the query.
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/get_account_status?user=carol&password=pw3")), QByteArray("Expired"));
    // Only the start is compared, because the token after the colon is not a fixed value.
    EXPECT_TRUE(send(QStringLiteral("/kavora/desktop/getToken"), "uid=alice&pwd=pw1&op_type=upgrade").startsWith("SUCCESS:"));
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/kavora_backup_summary.cgi"), "username=alice&password=pw1&backup_status=S"),
              QByteArray("SUCCESS"));
}

TEST_F(ServiceStandInTest, RequestLogRecordsRequestsWithoutPasswords)
{
    send(QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new"), "user=alice&pass=pw1");
    // The multipart body is put together by hand: CRLF ends each line, an empty line parts the
    // headers from the content, and the closing boundary has two more dashes.
    QByteArray report = "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"errorreport\"\r\n\r\n";
    const QString text = QStringLiteral("USER FEEDBACK \u00e9t\u00e9");
    // The text goes out as UTF-16 behind the mark FF FE for little-endian order, which matches
    // utf16() on a little-endian machine. The length is given in bytes, 17 characters making 34,
    // because the zero bytes in the ASCII letters would otherwise end the string early.
    report += QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    report += "\r\n--0xKhTmLbOuNdArY--\r\n";
    EXPECT_EQ(send(QStringLiteral("/cgi-bin/Notify_unicode?EMAIL=support%40kavora.test&SUBJECT=Hi&user_email=a%40b.c"),
                   report, "multipart/form-data; boundary=0xKhTmLbOuNdArY"),
              QByteArray("SUCCESS"));

    const QList<QJsonObject> entries = logEntries();
    // Must be an ASSERT, since the checks below index both entries. It also shows that each
    // request is in the log by the time its reply has arrived.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(entries[0].value(QStringLiteral("path")).toString(), QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new"));
    // The log says that the password was right without holding it, and the same password echoed in
    // the reply is blanked as well.
    EXPECT_EQ(entries[0].value(QStringLiteral("form")).toObject().value(QStringLiteral("pass")).toString(), QStringLiteral("<matches>"));
    EXPECT_EQ(entries[0].value(QStringLiteral("reply")).toString(), QStringLiteral("travine:alice:<redacted>:1000000:Personal"));
    // The query value was sent percent-encoded and is logged decoded.
    EXPECT_EQ(entries[1].value(QStringLiteral("query")).toObject().value(QStringLiteral("user_email")).toString(), QStringLiteral("a@b.c"));
    EXPECT_EQ(entries[1].value(QStringLiteral("parts")).toObject().value(QStringLiteral("errorreport")).toString(), text);
    // Searches the raw file too, so a password in a field that the checks above do not look at is
    // found as well.
    QFile log(h.path(QStringLiteral("requests.jsonl")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("pw1"));
}

// The storage web server's listing and quota answer from what the catalog
// holds: the children of a folder (a folder once, however deep its files),
// a device's folder for a device id, the folder as it stood at a moment,
// and the account's used bytes; wrong credentials, a wrong key, an unknown
// device, a missing folder and a folder climbing out of its device are
// errors, and neither password nor key reaches the log.
TEST_F(ServiceStandInTest, StorageWebServerListsAndCountsTheCatalogsContent)
{
    StandInCatalog catalog;
    std::string error;
    // Fills the account's catalogue directly instead of through the storage tool, which gives
    // exact control over versions and times. The service is already running and reads these rows
    // when the requests come.
    ASSERT_TRUE(QDir().mkpath(h.storage() + QStringLiteral("/alice")));
    ASSERT_TRUE(catalog.open((h.storage() + QStringLiteral("/alice")).toStdString(), StandInCatalog::Place::ServiceAccount, &error)) << error;
    // 2024-01-02 03:04:05 UTC is 2024-01-01 19:04:05 in US Pacific time.
    const int64_t stored = 1704164645;
    // Each entry gets the same mtime and only storedAt differs. The listings therefore show one
    // date throughout, while the snapshots choose by the time of storing.
    const auto put = [&](const char *path, int64_t size, int64_t version, int64_t storedAt) {
        StandInEntry entry;
        entry.path = path;
        entry.size = size;
        entry.version = version;
        entry.mtime = stored;
        entry.storedAt = storedAt;
        return entry;
    };
    // The current version 2 is the entry itself, and the older version 1 goes in through
    // putVersion with a size and storing time of its own, so a listing shows which of the two it
    // took.
    ASSERT_TRUE(catalog.putEntry(put("/docs/a.txt", 5, 2, stored + 100)));
    ASSERT_TRUE(catalog.putVersion(put("/docs/a.txt", 3, 1, stored)));
    ASSERT_TRUE(catalog.putEntry(put("/docs/deep/down/b.txt", 7, 1, stored)));
    ASSERT_TRUE(catalog.putEntry(put("/docs/late.txt", 9, 1, stored + 200)));
    ASSERT_TRUE(catalog.putEntry(put("/mac/Users/x.txt", 11, 1, stored)));
    // The device's root is /mac, so a listing of "/" for DEV1 shows Users and not mac.
    ASSERT_TRUE(catalog.addDevice({.id = "DEV1", .nickName = "mac", .serverRoot = "/mac"}));

    // Turns a JSON reply into one comparable string: the message, a colon, then the entries joined
    // by bars, such as "a.txt F v2 5 2024/01/01 19:04:05". Without entries the desc follows the
    // colon, which is where the error reasons show up.
    const auto contents = [this](const QString &path, const QByteArray &form) {
        const QJsonObject reply = QJsonDocument::fromJson(send(path, form)).object();
        QStringList seen;
        for (const QJsonValue &entry : reply.value(QStringLiteral("contents")).toArray()) {
            const QJsonObject item = entry.toObject();
            seen << QStringLiteral("%1 %2 v%3 %4 %5")
                        .arg(item.value(QStringLiteral("name")).toString(), item.value(QStringLiteral("is_dir")).toBool() ? "D" : "F")
                        .arg(item.value(QStringLiteral("ver")).toInteger())
                        .arg(item.value(QStringLiteral("size")).toInteger())
                        .arg(item.value(QStringLiteral("lmd")).toString());
        }
        return reply.value(QStringLiteral("message")).toString() + QLatin1Char(':')
               + (seen.isEmpty() ? reply.value(QStringLiteral("desc")).toString() : seen.join(QLatin1Char('|')));
    };
    const QString browse = QStringLiteral("/sc/stova/browseFolder");
    // The upper-case ALICE shows that account names ignore case. From the root /mac, "/../docs"
    // would reach the existing folder /docs, so its error comes from the climb and not from a
    // missing folder. The snapshot ending at stored + 150 takes version 2, stored at + 100, and
    // leaves out late.txt, stored at + 200; the one ending at stored still finds version 1 with 3
    // bytes.
    const struct
    {
        QString path;
        QByteArray form;
        QString expected;
    } cases[] = {
        {browse, "uid=ALICE&pwd=pw1&json=yes&p=%2Fdocs",
         "SUCCESS:a.txt F v2 5 2024/01/01 19:04:05|deep D v0 0 2024/01/01 19:04:05|late.txt F v1 9 2024/01/01 19:04:05"},
        {browse, "uid=alice&pwd=pw1&json=yes&p=/", "SUCCESS:docs D v0 0 2024/01/01 19:04:05|mac D v0 0 2024/01/01 19:04:05"},
        {browse, "uid=alice&pwd=pw1&pvtkey=&device_id=DEV1&json=yes&p=/", "SUCCESS:Users D v0 0 2024/01/01 19:04:05"},
        {browse, "uid=alice&pwd=pw1&pvtkey=&device_id=DEV1&json=yes&p=/../docs", "ERROR:Path not Found"},
        {browse, "uid=alice&pwd=pw1&pvtkey=&device_id=NOPE&json=yes&p=/", "ERROR:Invalid device id"},
        {browse, "uid=alice&pwd=nope&json=yes&p=/docs", "ERROR:Invalid username or password"},
        {browse, "uid=alice&pwd=pw1&json=yes&p=/nothing", "ERROR:Path not Found"},
        {QStringLiteral("/sc/stova/snapshot"),
         "uid=alice&pwd=pw1&start_date=0&end_date=" + QByteArray::number(stored + 150) + "&json=yes&p=/docs",
         "SUCCESS:a.txt F v2 5 2024/01/01 19:04:05|deep D v0 0 2024/01/01 19:04:05"},
        {QStringLiteral("/sc/stova/snapshot"), "uid=alice&pwd=pw1&start_date=0&end_date=" + QByteArray::number(stored) + "&json=yes&p=/docs",
         "SUCCESS:a.txt F v1 3 2024/01/01 19:04:05|deep D v0 0 2024/01/01 19:04:05"},
        {browse, "uid=dave&pwd=pw2&pvtkey=wrong&device_id=DEV1&json=yes&p=/", "ERROR:encryption verification failed"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(contents(c.path, c.form), c.expected) << qPrintable(c.path) << ' ' << c.form.constData();

    const QByteArray quota = send(QStringLiteral("/stova/getAccountQuota"), "uid=alice&pwd=pw1");
    // The used bytes count the older version too: 5 + 3 + 7 + 9 + 11 = 35.
    EXPECT_TRUE(quota.contains("totalquota=\"1000000\" usedquota=\"35\"")) << quota.constData();
    EXPECT_TRUE(send(QStringLiteral("/stova/getAccountQuota"), "uid=alice&pwd=no").contains("message=\"FAILURE\""));
    // Without json=yes the folder is the sync account's XML listing, as before.
    EXPECT_TRUE(send(browse, "uid=alice&pwd=pw1&p=/docs").startsWith("<?xml"));

    QFile log(h.path(QStringLiteral("requests.jsonl")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    // The wrong key is searched for together with its field name, as the word alone could occur in
    // other text.
    EXPECT_FALSE(written.contains("pw1") || written.contains("pw2") || written.contains("pvtkey\":\"wrong")) << written.constData();
}

// The storage web server knows the accounts as the storage does now, as
// the storage tool does at each run: an account cancelled after the service
// started is refused by the listing at once, while the account service
// still answers from what it read at its start. A configuration that cannot
// be read refuses the listing with the reason instead of listing anything.
TEST_F(ServiceStandInTest, StorageWebServerSeesAnAccountCancelledSinceTheServiceStarted)
{
    const QString browse = QStringLiteral("/sc/stova/browseFolder");
    const QByteArray form = "uid=alice&pwd=pw1&json=yes&p=/";
    // Reduces a reply to message and desc, as a std::string so that GoogleTest prints it readably
    // when a comparison fails.
    const auto message = [](const QByteArray &reply) {
        const QJsonObject object = QJsonDocument::fromJson(reply).object();
        return (object.value(QStringLiteral("message")).toString() + QLatin1Char(':') + object.value(QStringLiteral("desc")).toString())
            .toStdString();
    };
    // Establishes that the account is accepted before the change; otherwise the later refusal
    // would prove nothing.
    ASSERT_EQ(message(send(browse, form)), "SUCCESS:");

    const QString configPath = h.path(QStringLiteral("etc/kavora/standins.json"));
    QFile file(configPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // value() returns copies, so the changed account has to be put back into accounts and accounts
    // into config. Leaving out either insert would write the file unchanged.
    QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
    QJsonObject alice = accounts.value(QStringLiteral("alice")).toObject();
    alice.insert(QStringLiteral("status"), QStringLiteral("C"));
    accounts.insert(QStringLiteral("alice"), alice);
    config.insert(QStringLiteral("accounts"), accounts);
    // Overwrites the very file the service was started with; the service gets no signal and is not
    // restarted.
    h.write(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());

    EXPECT_EQ(message(send(browse, form)), "ERROR:YOU ARE TRYING TO ACCESS A CANCELED ACCOUNT");
    // The account service still reports status Y for the same account, so the two answers differ
    // on purpose.
    EXPECT_TRUE(send(QStringLiteral("/cgi-bin/v1/user-details.cgi?"), "username=alice&password=pw1").contains("accstat=\"Y\""));

    // An object that breaks off after its first key cannot be parsed, which stands for a
    // configuration that is damaged while the service runs.
    h.write(QStringLiteral("etc/kavora/standins.json"), "{\"accounts\": ");
    const std::string unreadable = message(send(browse, form));
    // Only the start is fixed; the rest of the message is left out of the comparison and printed
    // on failure.
    EXPECT_TRUE(unreadable.starts_with("ERROR:the stand-in configuration ")) << unreadable;
    // The quota request of the storage web server fails on the unreadable file as well, with its
    // own XML form of failure.
    EXPECT_TRUE(send(QStringLiteral("/stova/getAccountQuota"), "uid=alice&pwd=pw1").contains("message=\"FAILURE\""));
}

} // namespace

#endif
