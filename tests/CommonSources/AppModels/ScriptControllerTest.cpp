// The application's account web-service client against the web-service
// stand-in over verified TLS: each operation's path and form, the three
// reply forms (XML attributes, JSON, the key=value words of a "root"
// reply), failures, the operations that wait for their answer, the
// multipart upload, and that no password reaches a URL or the trace.
#include "CommonSources/AppModels/ScriptController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Platform/AtomicFile.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using kavora::app::ScriptController;
using kavora::app::ScriptControllerDelegate;

namespace {

// Keeps the reports of a ScriptController in separate lists by kind, so a test can tell a reply
// that was read, a connection failure and a reply that could not be parsed apart, and can see when
// one call gives more than one of them. The raw bytes of a reply are recorded beside these.
class ScriptReplies : public ScriptControllerDelegate
{
public:
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, ScriptController *client) override
    {
        replies << reply;
        clients << client;
    }
    void connectionError(const QString &message, ScriptController *) override { errors << message; }
    void parsingFailedWithError(const QString &description, ScriptController *) override { parseErrors << description; }
    void didReceiveReply(const QByteArray &reply, ScriptController *) override
    {
        rawReplies << reply;
        // Stores the number of parsed reports at this moment; 0 proves that the raw text was
        // delivered before the result of its parsing.
        reportsBeforeRaw << reports();
    }
    // Raw replies are not counted, so a wait on this number ends only when a reply has been parsed
    // or has failed.
    int reports() const { return int(replies.size() + errors.size() + parseErrors.size()); }

    QVariantList replies;
    QList<ScriptController *> clients;
    QStringList errors;
    QStringList parseErrors;
    // Each reply as it came, and how many parsed reports were made before it.
    QList<QByteArray> rawReplies;
    QList<int> reportsBeforeRaw;
};

// Runs the client against a service of its own. Storage operations go to a named server, which the
// settings map to this same service, so every request ends up in one log. As with the recorder,
// tests read what was sent from that log and what came back from the delegate.
class ScriptControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The two accounts differ on purpose: alice has a password that needs escaping, an address
        // and a signed request for the social sign-in, while karl has a private key.
        ASSERT_TRUE(env.startService({{QStringLiteral("alice"), storageServiceAccount(password, {{QStringLiteral("quotaBytes"), 1048576},
                                                                                                 {QStringLiteral("email"), QStringLiteral("alice@example.test")},
                                                                                                 {QStringLiteral("signedRequest"), QStringLiteral("sig+/=")}})},
                                      {QStringLiteral("karl"), storageServiceAccount("pw2", {{QStringLiteral("quotaBytes"), 1048576},
                                                                                             {QStringLiteral("privateKey"), QStringLiteral("k3y")}})}},
                                     &error))
            << qPrintable(error);
        // The account's storage server is this service.
        env.writeSettings({{QStringLiteral("ScriptHostAddresses"),
                            QJsonObject{{QStringLiteral("storage.kavora.test"), QStringLiteral("127.0.0.1:%1").arg(env.servicePort())}}}});
        // The client is given the address of the member, which stays the same when run() assigns a
        // new recorder to it.
        client.setDelegate(&recorder);
    }

    // Runs the operation and waits for the reports it gives (1 unless said).
    void run(const std::function<void()> &operation, int reports = 1)
    {
        // Emptied before the operation starts, so the counts belong to this operation. A caller
        // that expects two reports must say so: the second would otherwise arrive after run() has
        // returned and could land in the next operation's recorder.
        recorder = ScriptReplies();
        operation();
        ASSERT_TRUE(spinUntil([&] { return recorder.reports() >= reports; }, 20000)) << "no report";
    }
    // Goes through the whole log and keeps the latest match, since a test may call one path
    // several times. An empty object means the path was never requested, which callers use as
    // their check.
    QJsonObject lastRequestTo(const QString &path) const
    {
        QJsonObject last;
        for (const QJsonObject &request : env.serviceRequests())
            if (request.value(QStringLiteral("path")).toString() == path)
                last = request;
        return last;
    }
    // An empty map stands for no reply, so a comparison fails with a plain message and does not
    // read past the end of an empty list.
    QVariantMap lastReply() const { return recorder.replies.isEmpty() ? QVariantMap() : recorder.replies.last().toMap(); }
    // Where the service keeps alice's files on disk. Tests put files here directly and look for
    // the stored ones here, without going through the client.
    QString storageFolder() const { return env.root.filePath(QStringLiteral("etc/kavora/storage/alice/home")); }

    // The characters &, = and % all have a meaning in a form body. If one were sent unescaped, the
    // service would split or change the field and the password would no longer match.
    const QString password = QStringLiteral("p&w=1%2");
    AppTestEnvironment env;
    ScriptReplies recorder;
    ScriptController client;
};

} // namespace

TEST_F(ScriptControllerTest, EachOperationPostsItsFormToItsPathAndReportsTheReply)
{
    const QString server = QStringLiteral("storage.kavora.test");
    // Each row gives the path, the call, the complete form and one key and value of the reply. The
    // forms are compared as whole objects, so an extra, missing or renamed field fails the row.
    // "desk & co" checks that escaping covers ordinary fields as well as passwords.
    const struct
    {
        const char *path;
        std::function<void(ScriptController &)> call;
        QJsonObject form; // the logged form: passwords as whether they match
        const char *key;
        const char *value;
    } cases[] = {
        {"/stova/getServerAddress", [&](ScriptController &c) { c.getServerAddress(QStringLiteral("alice"), password); },
         {{"uid", "alice"}, {"pwd", "<matches>"}}, "server", "storage.kavora.test"},
        {"/stova/validateAccount", [&](ScriptController &c) { c.validateAccount(server, QStringLiteral("alice"), password); },
         {{"uid", "alice"}, {"pwd", "<matches>"}}, "enctype", "DEFAULT"},
        {"/stova/getUsedQuota", [&](ScriptController &c) { c.DisplayQuota(server, QStringLiteral("alice"), password); },
         {{"uid", "alice"}, {"pwd", "<matches>"}}, "totalquota", "1048576"},
        {"/stova/getAccountQuota", [&](ScriptController &c) { c.getAccountQuota(server, QStringLiteral("alice"), password); },
         {{"uid", "alice"}, {"pwd", "<matches>"}}, "totalquota", "1048576"},
        {"/stova/validatePvtKey", [&](ScriptController &c) { c.validateEncryptionKey(server, QStringLiteral("karl"), QStringLiteral("pw2"), QStringLiteral("k3y")); },
         {{"uid", "karl"}, {"pwd", "<matches>"}, {"pvtkey", "<does not match>"}}, "message", "SUCCESS"},
        {"/login/appLogin", [&](ScriptController &c) { c.getAllURLs(QStringLiteral("alice"), password, QStringLiteral("Y")); },
         {{"username", "alice"}, {"password", "<matches>"}, {"access_token", "Y"}}, "message", "SUCCESS"},
        {"/devices/link", [&](ScriptController &c) { c.linkComputer(QStringLiteral("alice"), password, QStringLiteral("desk & co"), QStringLiteral("M-1")); },
         {{"username", "alice"}, {"password", "<matches>"}, {"name", "desk & co"}, {"type", "1"}, {"id", "M-1"}}, "device_status", "Y"},
        {"/devices/unlink", [&](ScriptController &c) { c.unlinkComputer(QStringLiteral("alice"), password, QStringLiteral("desk & co"), QStringLiteral("M-1")); },
         {{"username", "alice"}, {"password", "<matches>"}, {"name", "desk & co"}, {"type", "1"}, {"id", "M-1"}}, "device_status", "N"},
        {"/forgotpwd", [&](ScriptController &c) { c.forgotPassword(QStringLiteral("alice@example.test")); },
         {{"email", "alice@example.test"}}, "message", "SUCCESS"},
        {"/login", [&](ScriptController &c) { c.changePassword(QStringLiteral("alice"), password); },
         {{"username", "alice"}, {"password", "<matches>"}, {"access_token", "Y"}}, "message", "SUCCESS"},
        {"/facebook/login", [&](ScriptController &c) { c.loginFBClient(QStringLiteral("sig+/=")); },
         {{"signed_request", "sig+/="}}, "username", "alice"},
        {"/facebook/linkFBAccount", [&](ScriptController &c) { c.linkFBAccount(QStringLiteral("other"), QStringLiteral("karl"), QStringLiteral("pw2")); },
         {{"signed_request", "other"}, {"username", "karl"}, {"password", "<matches>"}}, "username", "karl"},
        {"/sc/cgi-bin/get_kvsync_stova_details_xml_ip.cgi", [&](ScriptController &c) { c.getAccountDetails(QStringLiteral("alice"), password); },
         {{"username", "alice"}, {"password", "<matches>"}}, "stovasrvr", "storage.kavora.test"},
    };
    for (const auto &c : cases) {
        // The XML replies of a "root" come twice: its words, then its element.
        const bool rootReply = QByteArray(c.path).startsWith("/stova/");
        run([&] { c.call(client); }, rootReply ? 2 : 1);
        const QJsonObject request = lastRequestTo(QLatin1String(c.path));
        ASSERT_FALSE(request.isEmpty()) << c.path;
        EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST")) << c.path;
        EXPECT_EQ(request.value(QStringLiteral("form")).toObject(), c.form) << c.path << " "
            << qPrintable(QJsonDocument(request.value(QStringLiteral("form")).toObject()).toJson());
        // Fields must travel in the body only, because URLs are written to logs along the way.
        EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty()) << c.path;
        EXPECT_TRUE(recorder.errors.isEmpty() && recorder.parseErrors.isEmpty()) << c.path;
        if (c.key) {
            ASSERT_FALSE(recorder.replies.isEmpty()) << c.path;
            // For the "root" replies the first report is the dictionary of words, and this is the
            // one holding the attributes by name.
            EXPECT_EQ(recorder.replies.first().toMap().value(QLatin1String(c.key)).toString(), QLatin1String(c.value)) << c.path;
        }
        // value(0) gives a null pointer when there was no report, so the row fails without an
        // index error. The delegate must be told which client is speaking.
        EXPECT_EQ(recorder.clients.value(0), &client) << c.path;
    }
    // Neither the password nor its escaped form reached a trace line.
    QFile trace(KVAppTrace::path());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    // The two positive checks show that the trace was really written for these calls; without them
    // the checks for the password would also pass on an empty file.
    EXPECT_TRUE(traced.contains("devices/link called for user : alice"));
    EXPECT_TRUE(traced.contains("forgotpwd called for user : alice@example.test"));
    EXPECT_FALSE(traced.contains("p&w=1%2"));
    // The form encoding of the password: & becomes %26, = becomes %3D and % becomes %25, so "1%2"
    // ends as "1%252".
    EXPECT_FALSE(traced.contains("p%26w%3D1%252"));
}

TEST_F(ScriptControllerTest, TheSyncAccountFormsFollowTheKey)
{
    // The key decides the form: "default" is sent as the enctype alone, while any real key, as in
    // the second call, is sent as enctype "private" with the key in pvtkey.
    run([&] { client.CreateKavoraSyncAccount(QStringLiteral("alice"), password, QStringLiteral("default")); });
    EXPECT_EQ(lastRequestTo(QStringLiteral("/kavoraweb/appjsp/KVWebSyncAccountConfigure.jsp")).value(QStringLiteral("form")).toObject(),
              (QJsonObject{{"username", "alice"}, {"password", "<matches>"}, {"enctype", "default"}}));
    // The reply element's attributes: this account has no sync in its plan.
    EXPECT_EQ(lastReply().value(QStringLiteral("res")).toString(), QStringLiteral("FAILURE"));
    EXPECT_TRUE(lastReply().value(QStringLiteral("desc")).toString().contains(QStringLiteral("NOT AVAILABLE")));
    run([&] { client.GetKavorasyncAccountUsernameAndPassword(QStringLiteral("karl"), QStringLiteral("pw2"), QStringLiteral("a&b")); });
    EXPECT_EQ(lastRequestTo(QStringLiteral("/cgi-bin/v1/user-details.cgi")).value(QStringLiteral("form")).toObject(),
              (QJsonObject{{"username", "karl"}, {"password", "<matches>"}, {"enctype", "private"}, {"pvtkey", "<does not match>"}}));
}

TEST_F(ScriptControllerTest, FailuresComeAsTheirReports)
{
    // Wrong credentials: the service's own failure, parsed.
    run([&] { client.linkComputer(QStringLiteral("alice"), QStringLiteral("wrong"), QStringLiteral("desk"), QStringLiteral("M-1")); });
    // The request itself worked, so the service's FAILURE comes as an ordinary reply and not as a
    // connection or parsing error.
    EXPECT_EQ(lastReply().value(QStringLiteral("message")).toString(), QStringLiteral("FAILURE"));
    run([&] { client.forgotPassword(QStringLiteral("nobody@example.test")); });
    EXPECT_EQ(lastReply().value(QStringLiteral("message")).toString(), QStringLiteral("FAILURE"));
    // A path the service does not know answers with text that is no XML.
    run([&] { client.validateAccount(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), QStringLiteral("wrong")); }, 2);
    EXPECT_EQ(recorder.replies.first().toMap().value(QStringLiteral("message")).toString(), QStringLiteral("FAILURE"));
    // A reply that is no XML: the parse failure.
    run([&] { client.configureAccountASDefault(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password); });
    EXPECT_EQ(lastRequestTo(QStringLiteral("/sc/stova/configureAccount")).value(QStringLiteral("form")).toObject(),
              (QJsonObject{{"uid", "alice"}, {"pwd", "<matches>"}, {"enctype", "default"}}));
    EXPECT_EQ(recorder.parseErrors.size(), 1);
    // Its text still reaches the caller as it came, before any parsing.
    ASSERT_EQ(recorder.rawReplies.size(), 1);
    EXPECT_TRUE(recorder.rawReplies.first().contains("YOUR ACCOUNT IS ALREADY CONFIGURED")) << recorder.rawReplies.first().constData();
    // A single 0 means one raw reply, delivered when no parsed report had been made yet.
    EXPECT_EQ(recorder.reportsBeforeRaw, QList<int>{0});
    // No service: the connection failure text, once.
    env.stopService();
    run([&] { client.forgotPassword(QStringLiteral("alice@example.test")); });
    // The whole list is compared, so the failure must be reported exactly once and with the
    // client's own constant text.
    EXPECT_EQ(recorder.errors, QStringList{ScriptController::kConnectionFailureMessage});
}

TEST_F(ScriptControllerTest, TheWaitingOperationsHandTheirAnswerToTheCallback)
{
    // Asks for one device's state and waits for the callback. EXPECT is used because a fatal
    // assertion cannot stand in a function that returns a value; without an answer the result is
    // an empty string, which matches neither "Y" nor "N".
    auto status = [&](const QString &id) {
        // An optional keeps "not answered yet" apart from "answered with an empty dictionary",
        // which is a real answer for these operations.
        std::optional<QVariantMap> answer;
        client.getComputerStatus(QStringLiteral("alice"), password, id, [&](const QVariantMap &result) { answer = result; });
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }, 20000));
        return answer.value_or(QVariantMap()).value(QStringLiteral("device_status")).toString();
    };
    // The state is read before and after linking, so the "Y" is shown to come from the link and
    // not to be the service's fixed reply.
    EXPECT_EQ(status(QStringLiteral("M-2")), QStringLiteral("N"));
    run([&] { client.linkComputer(QStringLiteral("alice"), password, QStringLiteral("desk"), QStringLiteral("M-2")); });
    EXPECT_EQ(status(QStringLiteral("M-2")), QStringLiteral("Y"));

    std::optional<QVariantMap> link;
    client.getPublicLink(QStringLiteral("alice"), password, QStringLiteral("/Docs/a b.txt"), QStringLiteral("file"),
                         [&](const QVariantMap &result) { link = result; });
    ASSERT_TRUE(spinUntil([&] { return link.has_value(); }, 20000));
    // Only the start is checked, since the rest of the link is the service's choice.
    EXPECT_TRUE(link->value(QStringLiteral("public_link")).toString().startsWith(QStringLiteral("https://127.0.0.1:")));
    EXPECT_EQ(lastRequestTo(QStringLiteral("/share/getPublicLink")).value(QStringLiteral("form")).toObject().value(QStringLiteral("path")).toString(),
              QStringLiteral("/Docs/a b.txt"));

    // No answer at all: an empty dictionary.
    env.stopService();
    std::optional<QVariantMap> share;
    client.shareFile(QStringLiteral("alice"), password, QStringLiteral("/Docs"), [&](const QVariantMap &result) { share = result; });
    ASSERT_TRUE(spinUntil([&] { return share.has_value(); }, 20000));
    // has_value() has already shown that the callback ran; being empty is how it tells the caller
    // that the service gave no answer.
    EXPECT_TRUE(share->isEmpty());
}

// A reply the client cannot read still ends the request: each call kind
// (an XML reply, a JSON reply, a callback) answers once, with the clear
// failure (an empty answer for a callback); the trace names the reply's size
// and status, never its text.
TEST_F(ScriptControllerTest, EveryCallAnswersOnceToAReplyItCannotRead)
{
    const QString server = QStringLiteral("storage.kavora.test");
    // The rows cover wrong kinds of text, cut text and no text at all, under matching and
    // misleading content types. A JSON text alone is valid JSON but no object, and the <error>
    // document is valid XML but of a kind the client does not know. All rows with a body worth
    // hiding contain "secret-in-page", which the trace is searched for.
    const struct
    {
        const char *name;
        int status;
        const char *contentType;
        const char *body;
    } replies[] = {
        {"a proxy's error page", 502, "text/html", "<html><body><h1>502 Bad Gateway</h1><p>secret-in-page</p></body></html>"},
        {"an empty reply", 200, "text/plain", ""},
        {"a cut JSON object", 200, "application/json", "{\"message\":\"SUCCESS\",\"web_url\":\"https://secret-in-page"},
        {"plain text", 200, "text/plain", "secret-in-page service unavailable"},
        {"a JSON text alone", 200, "application/json", "\"SUCCESS\""},
        {"an XML document of another kind", 200, "text/xml", "<error code=\"secret-in-page\">down</error>"},
        {"a cut XML document", 200, "text/xml", "<tree><item name=\"secret-in-page\""},
    };
    // One call for each way a reply is read. An empty function selects the branch for
    // getPublicLink(), which answers through its callback and not through the delegate, so run()
    // could not wait for it.
    const struct
    {
        const char *path;
        std::function<void(ScriptController &)> call; // null: the callback form
    } calls[] = {
        {"/stova/validateAccount", [&](ScriptController &c) { c.validateAccount(server, QStringLiteral("alice"), password); }},
        {"/sc/stova/configureAccount", [&](ScriptController &c) { c.configureAccountASDefault(server, QStringLiteral("alice"), password); }},
        {"/login/appLogin", [&](ScriptController &c) { c.getAllURLs(QStringLiteral("alice"), password, QStringLiteral("Y")); }},
        {"/devices/link", [&](ScriptController &c) { c.linkComputer(QStringLiteral("alice"), password, QStringLiteral("desk"), QStringLiteral("M-1")); }},
        {"/share/getPublicLink", nullptr},
    };
    for (const auto &reply : replies) {
        for (const auto &call : calls) {
            const QString what = QStringLiteral("%1 to %2").arg(QLatin1String(reply.name), QLatin1String(call.path));
            // Replaces the service's normal answer for this path with the row's status, type and
            // body. The request is otherwise sent and logged as usual.
            ASSERT_TRUE(env.service.setReplyFaults(QJsonObject{
                {QLatin1String(call.path), QJsonObject{{QStringLiteral("status"), reply.status},
                                                       {QStringLiteral("contentType"), QLatin1String(reply.contentType)},
                                                       {QStringLiteral("body"), QLatin1String(reply.body)}}}}));
            if (call.call) {
                run([&] { call.call(client); });
                // Nothing more comes after the first report.
                spinUntil([&] { return recorder.reports() > 1; }, 300);
                EXPECT_TRUE(recorder.replies.isEmpty()) << qPrintable(what);
                // Every kind of unreadable reply ends in the same text, including the 502 page,
                // because the service was reached and did answer. It must not appear as a
                // connection error.
                EXPECT_EQ(recorder.parseErrors, QStringList{ScriptController::unreadableReplyMessage()}) << qPrintable(what);
                EXPECT_TRUE(recorder.errors.isEmpty()) << qPrintable(what);
            } else {
                int answers = 0;
                QVariantMap answer;
                client.getPublicLink(QStringLiteral("alice"), password, QStringLiteral("/Docs"), QStringLiteral("folder"),
                                     [&](const QVariantMap &result) {
                                         ++answers;
                                         answer = result;
                                     });
                ASSERT_TRUE(spinUntil([&] { return answers > 0; }, 20000)) << qPrintable(what);
                // The same short wait for an answer too many as in the delegate branch.
                spinUntil([&] { return answers > 1; }, 300);
                EXPECT_EQ(answers, 1) << qPrintable(what);
                EXPECT_TRUE(answer.isEmpty()) << qPrintable(what);
            }
            QFile trace(KVAppTrace::path());
            ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
            const QByteArray traced = trace.readAll();
            // The line names the size of the body, not its content: the plain text row has 34
            // characters and is traced as "<34 bytes>", the empty one as "<0 bytes>". The status
            // stays visible, so a 502 from a proxy can be told from a damaged 200.
            EXPECT_TRUE(traced.contains(QStringLiteral("Parsing failed. For Data : <%1 bytes> from https://127.0.0.1:%2%3 (HTTP status %4)")
                                            .arg(qstrlen(reply.body))
                                            .arg(env.servicePort())
                                            .arg(QLatin1String(call.path))
                                            .arg(reply.status)
                                            .toUtf8()))
                << qPrintable(what);
            EXPECT_FALSE(traced.contains("secret-in-page")) << qPrintable(what);
        }
    }
}

// A request cut off before its answer (the service went away holding it)
// ends as a connection failure, once.
TEST_F(ScriptControllerTest, ARequestCutOffUnansweredEndsAsAConnectionFailure)
{
    // The service takes these two requests in but holds back its answer. The first path is the one
    // shareFile() asks first, so one call of each kind, callback and delegate, is left waiting.
    ASSERT_TRUE(env.service.setReplyFaults(
        QJsonObject{{QStringLiteral("/login/appLogin"), QJsonObject{{QStringLiteral("hold"), true}}},
                    {QStringLiteral("/stova/validateAccount"), QJsonObject{{QStringLiteral("hold"), true}}}}));
    int answers = 0;
    client.shareFile(QStringLiteral("alice"), password, QStringLiteral("/"), [&](const QVariantMap &result) {
        ++answers;
        EXPECT_TRUE(result.isEmpty());
    });
    recorder = ScriptReplies();
    client.validateAccount(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password);
    // Both requests must have arrived before the service is stopped. Stopping earlier would test a
    // refused connection and not one that is cut off while waiting.
    ASSERT_TRUE(spinUntil([&] { return env.service.requestsTo(QStringLiteral("/stova/validateAccount")).size() == 1
                                       && env.service.requestsTo(QStringLiteral("/login/appLogin")).size() == 1; }, 20000));
    env.stopService();
    ASSERT_TRUE(spinUntil([&] { return answers > 0 && recorder.reports() > 0; }, 20000));
    // Leaves time for a second answer from either call, which the counts below would then show.
    spinUntil([&] { return answers > 1 || recorder.reports() > 1; }, 300);
    EXPECT_EQ(answers, 1);
    // A "root" operation normally gives two reports, but a lost connection has to give only the
    // one error.
    EXPECT_EQ(recorder.errors, QStringList{ScriptController::kConnectionFailureMessage});
    EXPECT_TRUE(recorder.replies.isEmpty() && recorder.parseErrors.isEmpty());
}

TEST_F(ScriptControllerTest, AnUploadStoresTheFileInItsParentFolder)
{
    const QString folder = env.root.filePath(QStringLiteral("home/alice/Docs"));
    QDir().mkpath(folder);
    // Line breaks and a line starting with "--" are what a multipart body uses to separate its
    // parts, so a file containing them shows whether the content is kept apart from the frame
    // around it.
    const QByteArray content("uploaded bytes\r\n--AaB03x not a boundary\r\n");
    QFile file(folder + QStringLiteral("/note.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    // With a key the form also carries the folder field "p". Without one the file would be stored
    // at the top of the account, as the next test shows.
    client.setPrivateKey(QStringLiteral("k"));
    client.upload(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, file.fileName());
    // The stand-in logs the request once it has stored the file; the file's
    // name is there before its bytes are.
    ASSERT_TRUE(spinUntil([&] { return !lastRequestTo(QStringLiteral("/stova/uploadFile")).isEmpty(); }, 20000));
    // The account mirrors the local path, so the stored file is found at the storage folder,
    // followed by the full path of the local folder and then the name.
    const QString stored = storageFolder() + QFileInfo(folder).absoluteFilePath() + QStringLiteral("/note.txt");
    QFile copy(stored);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << qPrintable(stored);
    // Compared byte for byte, so an added line break at the end or a cut at the boundary-like line
    // would fail.
    EXPECT_EQ(copy.readAll(), content);
    const QJsonObject parts = lastRequestTo(QStringLiteral("/stova/uploadFile")).value(QStringLiteral("parts")).toObject();
    EXPECT_EQ(parts.value(QStringLiteral("pwd")).toString(), QStringLiteral("<matches>"));
    EXPECT_EQ(parts.value(QStringLiteral("p")).toString(), QFileInfo(folder).absoluteFilePath());
}

// The upload's answer reaches the delegate: the server's word that the file
// is stored, or its refusal; a file that cannot be read is said so and
// nothing is sent.
TEST_F(ScriptControllerTest, AnUploadSaysWhatTheServerAnswered)
{
    const QString local = env.root.filePath(QStringLiteral("home/alice/sent.txt"));
    QDir().mkpath(QFileInfo(local).path());
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("sent") == 4);
    file.close();
    // No key is set on this new client, so the upload sends just its first fields and no folder.
    run([&] { client.upload(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, local); });
    EXPECT_EQ(recorder.replies.value(0).toMap().value(QStringLiteral("message")).toString(), QStringLiteral("SUCCESS"));
    EXPECT_TRUE(recorder.errors.isEmpty() && recorder.parseErrors.isEmpty());
    // Without a key the fields end before the folder: the file is at the top.
    EXPECT_EQ(ScriptController::uploadedPath(QStringLiteral("alice"), password, QString(), local), QStringLiteral("/sent.txt"));
    // Looks at the service's disk to confirm that uploadedPath() predicted the real place, and the
    // same is done below for the path with a key.
    EXPECT_TRUE(QFileInfo::exists(storageFolder() + QStringLiteral("/sent.txt")));
    client.setPrivateKey(QStringLiteral("k"));
    run([&] { client.upload(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, local); });
    // With a key the folder is sent, so the path in the account is the same as the local one.
    EXPECT_EQ(ScriptController::uploadedPath(QStringLiteral("alice"), password, QStringLiteral("k"), local), local);
    EXPECT_TRUE(QFileInfo::exists(storageFolder() + local));

    run([&] { client.upload(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), QStringLiteral("wrong"), local); });
    // The refusal comes as a reply with its reason in "desc", even though the client sent the
    // whole file.
    EXPECT_EQ(recorder.replies.value(0).toMap().value(QStringLiteral("desc")).toString(), QStringLiteral("Invalid username or password"));

    // Counted just before the call, because the three uploads above are already in the log.
    const qsizetype sent = env.service.requestsTo(QStringLiteral("/stova/uploadFile")).size();
    run([&] { client.upload(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, local + QStringLiteral(".gone")); });
    ASSERT_EQ(recorder.parseErrors.size(), 1);
    EXPECT_TRUE(recorder.parseErrors.first().startsWith(QLatin1String("The file could not be read: ")));
    // The count has not moved, so the missing file was noticed before a request was made.
    EXPECT_EQ(env.service.requestsTo(QStringLiteral("/stova/uploadFile")).size(), sent);
}

// The rename moves the account's file and answers in a "root" reply; the
// download into a folder writes the file the server sends there, whole,
// under its own name or a free one, with the mode of a file she saves, and
// leaves nothing behind when the server refuses.
TEST_F(ScriptControllerTest, TheStorageServersRenameAndDownloadActOnOneFileOfTheAccount)
{
    // The length is given because the text contains a zero byte: 16 bytes before it, the zero
    // itself and 8 after it make 25. Without the length the array would end after the first 16,
    // and a download cut at the zero would go unnoticed.
    const QByteArray content("the file's bytes\0and more", 25);
    QDir().mkpath(storageFolder() + QStringLiteral("/Docs"));
    QFile stored(storageFolder() + QStringLiteral("/Docs/a&b.txt"));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly) && stored.write(content) == content.size());
    stored.close();

    run([&] { client.rename(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, QStringLiteral("/Docs/a&b.txt"),
                            QStringLiteral("/Docs/c d.txt")); }, 2);
    EXPECT_EQ(recorder.replies.value(0).toMap().value(QStringLiteral("message")).toString(), QStringLiteral("SUCCESS"));
    EXPECT_TRUE(QFileInfo::exists(storageFolder() + QStringLiteral("/Docs/c d.txt")));
    const QJsonObject form = lastRequestTo(QStringLiteral("/stova/renameFileFolder")).value(QStringLiteral("form")).toObject();
    // The old name holds an "&" and the new one a space, and both must reach the service unchanged
    // by the form encoding.
    EXPECT_EQ(form.value(QStringLiteral("oldpath")).toString(), QStringLiteral("/Docs/a&b.txt"));
    EXPECT_EQ(form.value(QStringLiteral("newpath")).toString(), QStringLiteral("/Docs/c d.txt"));
    EXPECT_EQ(form.value(QStringLiteral("pwd")).toString(), QStringLiteral("<matches>"));

    const QString folder = env.root.filePath(QStringLiteral("home/alice/Downloads"));
    QDir().mkpath(folder);
    // The file is the program's own, not given to the folder's owner (a
    // folder of another owner needs root to make).
    const uid_t folderOwner = ::getuid() + 4242;
    // Only root may give a folder to another user; for anyone else this part of the check is left
    // out and the rest still runs.
    const bool otherOwner = ::geteuid() == 0;
    if (otherOwner)
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), folderOwner, ::getgid()), 0);
    client.setDownloadFolder(folder);
    // The same path is downloaded twice. The first time "c d.txt" is free; the second time it is
    // taken, so the file has to land as "c d (2).txt" and leave the first one alone.
    for (const char *expected : {"c d.txt", "c d (2).txt"}) {
        run([&] { client.download(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, QStringLiteral("/Docs/c d.txt")); });
        ASSERT_TRUE(recorder.errors.isEmpty() && recorder.parseErrors.isEmpty()) << qPrintable(recorder.parseErrors.join(QLatin1Char(' ')));
        const QVariantMap answer = recorder.replies.value(0).toMap();
        const QString written = QDir(folder).filePath(QLatin1String(expected));
        // The reply names the path that was really written, which the caller could not work out
        // itself once a number has been added.
        EXPECT_EQ(answer.value(QStringLiteral("file")).toString(), written);
        EXPECT_EQ(answer.value(QStringLiteral("size")).toLongLong(), content.size());
        QFile copy(written);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << expected;
        EXPECT_EQ(copy.readAll(), content);
        struct stat status{};
        ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &status), 0);
        // The usual mode of a new file: with a creation mask of 022, 0666 becomes 0644. A
        // temporary file is normally created as 0600, so the mode has to be widened before the
        // file is handed over.
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~AtomicFile::fileCreationMask()) << expected;
        EXPECT_EQ(status.st_uid, ::getuid());
        if (otherOwner)
            EXPECT_NE(status.st_uid, folderOwner);
    }
    // A download's temporary a crash left an hour ago is swept by the next
    // download into the folder; one written a moment ago may be another
    // download's and stays.
    const QString leftover = QDir(folder).filePath(QString::fromLatin1(ScriptController::kDownloadTemporary) + QStringLiteral("AbC123"));
    const QString running = QDir(folder).filePath(QString::fromLatin1(ScriptController::kDownloadTemporary) + QStringLiteral("XyZ789"));
    for (const QString &temporary : {leftover, running})
        ASSERT_TRUE(QFile(temporary).open(QIODevice::WriteOnly)) << qPrintable(temporary);
    // Access and modification times, in that order, both set one minute past the limit so that the
    // file counts as stale without the test having to wait.
    const timeval stale[2] = {{::time(nullptr) - ScriptController::kStaleDownloadSeconds - 60, 0},
                              {::time(nullptr) - ScriptController::kStaleDownloadSeconds - 60, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(leftover).constData(), stale), 0);
    // A path the server does not have: its refusal, and no file.
    run([&] { client.download(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, QStringLiteral("/Docs/none.txt")); });
    EXPECT_EQ(recorder.replies.value(0).toMap().value(QStringLiteral("desc")).toString(), QStringLiteral("Path not Found"));
    // The sweep takes place even though this download is refused, so it does not depend on a file
    // being written.
    EXPECT_FALSE(QFileInfo::exists(leftover));
    // remove() succeeds only if the file is still there, so this also checks that the recent
    // temporary was kept. It has to go before the count below.
    ASSERT_TRUE(QFile::remove(running));
    // The two files left are "c d.txt" and "c d (2).txt". Hidden files are listed too, so a
    // temporary left by the refused download would be counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2) << qPrintable(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' '));
    // A path that names no file asks nothing.
    const qsizetype asked = env.service.requestsTo(QStringLiteral("/stova/downloadFile")).size();
    run([&] { client.download(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, QStringLiteral("/Docs/..")); });
    run([&] { client.download(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, QStringLiteral("/")); });
    // run() empties the recorder each time, so this is the report for "/" alone; the one for
    // "/Docs/.." was only waited for.
    EXPECT_EQ(recorder.parseErrors, QStringList{QStringLiteral("The path names no file of the account.")});
    // Neither path reached the service: the name is checked before anything is asked.
    EXPECT_EQ(env.service.requestsTo(QStringLiteral("/stova/downloadFile")).size(), asked);
}

// A file of hers that is XML, sent as XML, is her file: only a reply the
// service's rules read as a refusal is one.
TEST_F(ScriptControllerTest, AnXmlFileIsWrittenAsTheFile)
{
    const QString folder = env.root.filePath(QStringLiteral("home/alice/Downloads"));
    QDir().mkpath(folder);
    // Well-formed XML with an element other than "root", so a client that took any XML reply for a
    // message of the service would lose the file.
    const QByteArray content = R"(<?xml version="1.0"?><settings theme="dark"/>)";
    ASSERT_TRUE(env.service.setReplyFaults(QJsonObject{
        {QStringLiteral("/stova/downloadFile"), QJsonObject{{QStringLiteral("status"), 200},
                                                             {QStringLiteral("contentType"), QStringLiteral("application/xml")},
                                                             {QStringLiteral("body"), QString::fromUtf8(content)}}}}));
    client.setDownloadFolder(folder);
    run([&] { client.download(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, QStringLiteral("/settings.xml")); });
    ASSERT_TRUE(recorder.parseErrors.isEmpty()) << qPrintable(recorder.parseErrors.join(QLatin1Char(' ')));
    EXPECT_EQ(recorder.replies.value(0).toMap().value(QStringLiteral("file")).toString(), folder + QStringLiteral("/settings.xml"));
    QFile written(folder + QStringLiteral("/settings.xml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The bytes must be the ones that were sent, not a parsed and rewritten document.
    EXPECT_EQ(written.readAll(), content);
}

TEST(ScriptControllerForms, ADownloadsRefusalIsTheServicesRootElementWithAMessageOtherThanSuccess)
{
    // A refusal needs all of it: a complete document, "root" as its outer element, and a message
    // that is present and not SUCCESS. The second row has the reason itself as the message, so it
    // is not enough to look for FAILURE. Anything that falls short of this counts as the content
    // of a file.
    const struct
    {
        const char *reply;
        bool refusal;
    } cases[] = {
        {R"(<?xml version="1.0"?><root><login message="FAILURE" desc="Path not Found"></login></root>)", true},
        {R"(<root><login message="Path not Found"/></root>)", true},
        {R"(<root><login message="SUCCESS"/></root>)", false},
        {R"(<root><login desc="no message"/></root>)", false},
        {R"(<?xml version="1.0"?><settings message="FAILURE"/>)", false}, // a file of hers
        {R"(<root>)", false},
        {"plain bytes", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScriptController::isServiceRefusal(c.reply), c.refusal) << c.reply;
}

TEST(ScriptControllerForms, ADownloadLandsUnderItsOwnNameOrAFreeOne)
{
    const QTemporaryDir folder;
    // These names are only created, not filled, because the search for a free name depends on
    // whether a file exists and not on what it holds.
    for (const char *taken : {"a.txt", "a (2).txt", "archive.tar.gz", ".hidden", "noext"})
        QFile(folder.filePath(QLatin1String(taken))).open(QIODevice::WriteOnly);
    // For "a.txt" both the name and "a (2).txt" are taken, so the next number gives "a (3).txt".
    // The number goes before the last suffix, as in "archive.tar (2).gz", but the leading dot of
    // ".hidden" starts no suffix and the number goes to the end. Dots and slashes are resolved
    // first: "/x/../y.txt" is "y.txt" and "/x/." is "x".
    const struct
    {
        const char *path;
        const char *target; // "" for none
    } cases[] = {
        {"/Docs/a.txt", "a (3).txt"},        {"/b.txt", "b.txt"},          {"archive.tar.gz", "archive.tar (2).gz"},
        {"/x/.hidden", ".hidden (2)"},        {"/x/noext", "noext (2)"},    {"/x/../y.txt", "y.txt"},
        {"/Docs/", "Docs"},                   {"/", ""},                   {"", ""},
        {"/..", ""},                          {"/x/.", "x"},
    };
    for (const auto &c : cases) {
        const QString target = ScriptController::downloadTarget(folder.path(), QLatin1String(c.path));
        // An empty target in the table means that no path may be given at all; joining it to the
        // folder would name the folder itself.
        EXPECT_EQ(target, *c.target ? folder.filePath(QLatin1String(c.target)) : QString()) << c.path;
    }
    // With no folder set there is no place to write, and the answer is the same empty path as for
    // a bad name.
    EXPECT_TRUE(ScriptController::downloadTarget(QString(), QStringLiteral("/a.txt")).isEmpty());
}

TEST(ScriptControllerForms, UploadFieldsAndFolder)
{
    // Without a key the list stops after the password, although the folder can still be worked
    // out, as the third row shows. A file directly under "/" and a bare name both have an empty
    // folder.
    const struct
    {
        const char *path;
        const char *key;
        QStringList names;
        const char *folder;
    } cases[] = {{"/home/a/b.txt", "k", {"uid", "pwd", "pvtkey", "uploadfile", "p"}, "/home/a"},
                 {"/b.txt", "k", {"uid", "pwd", "pvtkey", "uploadfile", "p"}, ""},
                 {"/home/a/b.txt", "", {"uid", "pwd"}, "/home/a"},
                 {"b.txt", "k", {"uid", "pwd", "pvtkey", "uploadfile", "p"}, ""}};
    for (const auto &c : cases) {
        QStringList names;
        // Only the names and their order are compared; the order matters because it is the order
        // of the parts in the upload.
        for (const auto &field : ScriptController::uploadFields(QStringLiteral("u"), QStringLiteral("p"), QLatin1String(c.key), QLatin1String(c.path)))
            names << field.first;
        EXPECT_EQ(names, c.names) << c.path;
        EXPECT_EQ(ScriptController::uploadFolderField(QLatin1String(c.path)), QLatin1String(c.folder)) << c.path;
    }
}

TEST(ScriptControllerForms, AStorageServerNamedWithItsPortKeepsIt)
{
    // The port must stay a port of the URL and not be lost or escaped as part of the host name.
    EXPECT_EQ(ScriptController::serverURL(QStringLiteral("web.kavora.test:8443"), QStringLiteral("/stova/validateAccount")).toString(),
              QStringLiteral("https://web.kavora.test:8443/stova/validateAccount"));
    EXPECT_EQ(ScriptController::serviceURL(QStringLiteral("/forgotpwd")).scheme(), QStringLiteral("https"));
}

TEST(ScriptControllerForms, RootWordsBecomeADictionary)
{
    // Each row is one rule of the reader, from the plain attributes of a login element to loose
    // words without quotes. In "k=a=b k=c" the first word gives k the value "a", and the second
    // then replaces it with "c". The message is filled in as SUCCESS only when the text brings
    // none of its own.
    const struct
    {
        const char *text;
        QVariantMap expected;
    } cases[] = {
        {"<root><login acctype=\"TRSYNC\" message=\"FAILURE\"></login></root>",
         {{"message", "FAILURE"}, {"acctype", "TRSYNC"}}},
        // Without a message the reply reads as a success.
        {"<root><login a=\"1\"></login></root>", {{"message", "SUCCESS"}, {"a", "1"}}},
        // The last attribute before the closing tags.
        {"<root><login server=\"s1\"></login></root>", {{"message", "SUCCESS"}, {"server", "s1"}}},
        // Past a second "=" the word is cut; a later word replaces an earlier.
        {"<root> k=a=b k=c </root>", {{"message", "SUCCESS"}, {"k", "c"}}},
        // "</login>" without the mark: the value ends where the tags start.
        {"<root> v=x</login>", {{"message", "SUCCESS"}, {"v", "x"}}},
        // A quoted value is whole: its spaces and its "=" are its own.
        {"<root><login message=\"FAILURE\" desc=\"Invalid username or password\"></login></root>",
         {{"message", "FAILURE"}, {"desc", "Invalid username or password"}}},
        {"<root><login desc=\"a=b c\" server=\"s1\"></login></root>", {{"message", "SUCCESS"}, {"desc", "a=b c"}, {"server", "s1"}}},
    };
    for (const auto &c : cases) {
        const QVariantMap words = ScriptController::keyValueWords(QLatin1String(c.text));
        // The maps sort their keys, so this compares which words were found and not their order.
        // An extra word, such as one made from a piece of a tag, fails here, before the values are
        // looked at.
        EXPECT_EQ(words.keys(), c.expected.keys()) << c.text;
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(words.value(it.key()).toString(), it.value().toString()) << c.text << " " << qPrintable(it.key());
    }
}

// Downloads of one path that end together each land under a name of their own: the free name is
// taken on the pool, so two may pick the same one and the later must look again.
TEST_F(ScriptControllerTest, DownloadsOfOnePathEndingTogetherEachLandUnderANameOfTheirOwn)
{
    const QByteArray content("bytes", 5);
    QDir().mkpath(storageFolder() + QStringLiteral("/Docs"));
    QFile stored(storageFolder() + QStringLiteral("/Docs/r.txt"));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly) && stored.write(content) == content.size());
    stored.close();
    const QString folder = env.root.filePath(QStringLiteral("home/alice/Downloads"));
    QDir().mkpath(folder);
    client.setDownloadFolder(folder);
    // Enough downloads at once to make it likely that several look for a free name at the same
    // moment.
    constexpr int kMany = 12;
    // All are started inside one operation, before the event loop runs again, so none can finish
    // before the last has been asked for. run() then waits for as many reports.
    run([&] {
        for (int i = 0; i < kMany; ++i)
            client.download(QStringLiteral("storage.kavora.test"), QStringLiteral("alice"), password, QStringLiteral("/Docs/r.txt"));
    }, kMany);
    EXPECT_EQ(recorder.replies.size(), kMany) << qPrintable(recorder.parseErrors.join(QLatin1Char('\n')));
    EXPECT_TRUE(recorder.parseErrors.isEmpty()) << qPrintable(recorder.parseErrors.join(QLatin1Char('\n')));
    // As many files as downloads means that none was written over another. A success report alone
    // would not show that, since two replies could name the same file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), kMany) << qPrintable(QDir(folder).entryList(QDir::Files).join(' '));
}
