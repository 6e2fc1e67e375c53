#include "StandIns/service/StandInWebService.h"

#include "StandIns/service/StandInTestAuthority.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QStringList kSecretFields = {QStringLiteral("password"), QStringLiteral("pass"), QStringLiteral("PASSWD"),
                                   QStringLiteral("pwd"), QStringLiteral("passwd"), QStringLiteral("PASSWORD"),
                                   QStringLiteral("pvtkey")};
const QStringList kUserFields = {QStringLiteral("username"), QStringLiteral("user"), QStringLiteral("USER"),
                                 QStringLiteral("uid")};

QString decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        QStringDecoder decoder(QStringDecoder::Utf16);
        return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// The parts as the log shows them; texts receives each part's text, and a
// file part's name and bytes (Base64) as "<name>.filename" and
// "<name>.base64".
QJsonObject parseMultipart(const QByteArray &contentType, const QByteArray &body, QMap<QString, QString> *texts)
{
    QJsonObject parts;
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return parts;
    const QByteArray boundary = "--" + contentType.mid(at + 9).trimmed();
    qsizetype start = body.indexOf(boundary);
    while (start >= 0) {
        const qsizetype headerStart = start + boundary.size() + 2;
        const qsizetype next = body.indexOf(boundary, headerStart);
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", headerStart);
        if (next < 0 || headerEnd < 0 || headerEnd > next)
            break;
        const QByteArray headers = body.mid(headerStart, headerEnd - headerStart);
        const qsizetype nameAt = headers.indexOf("name=\"");
        const QByteArray name = nameAt < 0 ? QByteArray("part")
                                           : headers.mid(nameAt + 6, headers.indexOf('"', nameAt + 6) - nameAt - 6);
        QByteArray content = body.mid(headerEnd + 4, next - headerEnd - 4);
        if (content.endsWith("\r\n"))
            content.chop(2);
        const qsizetype fileAt = headers.indexOf("filename=\"");
        if (fileAt >= 0) {
            const QByteArray fileName = headers.mid(fileAt + 10, headers.indexOf('"', fileAt + 10) - fileAt - 10);
            texts->insert(QString::fromUtf8(name) + QStringLiteral(".filename"), QString::fromUtf8(fileName));
            texts->insert(QString::fromUtf8(name) + QStringLiteral(".base64"), QString::fromLatin1(content.toBase64()));
            parts.insert(QString::fromUtf8(name), QStringLiteral("<%1 bytes>").arg(content.size()));
        } else {
            texts->insert(QString::fromUtf8(name), QString::fromUtf8(content));
            parts.insert(QString::fromUtf8(name), decodeText(content));
        }
        start = next;
    }
    return parts;
}

} // namespace

QMap<QString, QString> StandInWebService::parseForm(const QByteArray &body)
{
    QMap<QString, QString> form;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        form.insert(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value));
    }
    return form;
}

StandInWebService::StandInWebService(const StandInConfig &config, const QString &logPath)
    : mConfig(config),
      mReplies(config),
      mDashboard(config, mReplies, QFileInfo(logPath).absoluteDir().filePath(QStringLiteral("dashboard-store.json"))),
      mBrowserSignIn(config),
      mListingScripts(mReplies, config),
      mOlderScripts(mReplies),
      mStorageWebApi(mReplies, config),
      mSyncWebScripts(mReplies, config, &mPort),
      mLog(logPath)
{
}

bool StandInWebService::start(const StandInTestAuthority &authority, quint16 port, bool requireClientCertificate,
                              QString *error)
{
    QFile certificateFile(authority.serverCertificatePath());
    QFile keyFile(authority.serverKeyPath());
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the server certificate");
        return false;
    }
    const QSslCertificate certificate(&certificateFile, QSsl::Pem);
    const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull()) {
        *error = QStringLiteral("the server certificate or key does not load");
        return false;
    }
    if (!mLog.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open the request log %1").arg(mLog.fileName());
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    if (requireClientCertificate) {
        tls.setCaCertificates(QSslCertificate::fromPath(authority.caCertificatePath(), QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    mTls = tls;
    mServer.sslSetup(tls);
    if (!mDashboard.startSocket(tls)) {
        *error = QStringLiteral("cannot listen for the dashboard's WebSocket");
        return false;
    }
    mServer.route(QStringLiteral("/"), [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        answer(request, std::move(responder));
    });
    mServer.route(QStringLiteral("/<arg>"), [this](const QUrl &, const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        answer(request, std::move(responder));
    });
    mPort = mServer.listen(QHostAddress::LocalHost, port);
    if (mPort == 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1 port %1").arg(port);
        return false;
    }
    mBrowserSignIn.setBaseURL(QStringLiteral("https://127.0.0.1:%1").arg(mPort));
    mReplies.setListeningPort(mPort);
    return true;
}

QMap<QString, QString> StandInWebService::fields(const QHttpServerRequest &request, QJsonObject *entry) const
{
    QMap<QString, QString> all;
    for (const auto &[name, value] : QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded))
        all.insert(name, value);
    entry->insert(QStringLiteral("query"), redactedForm(all));
    const QByteArray contentType = request.value("Content-Type");
    const QByteArray body = request.body();
    if (contentType.startsWith("multipart/form-data")) {
        QMap<QString, QString> texts;
        const QJsonObject parts = parseMultipart(contentType, body, &texts);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            all.insert(it.key(), it.value());
        // The texts as decoded for reading, secrets as whether they match.
        QJsonObject logged = parts;
        const QJsonObject redacted = redactedForm(texts);
        for (const QString &secret : kSecretFields)
            if (redacted.contains(secret))
                logged.insert(secret, redacted.value(secret));
        entry->insert(QStringLiteral("parts"), logged);
    } else if (contentType.startsWith("application/x-www-form-urlencoded")) {
        const QMap<QString, QString> form = parseForm(body);
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            all.insert(it.key(), it.value());
        entry->insert(QStringLiteral("form"), redactedForm(form));
        const QJsonObject lists = repeatedFields(body);
        if (!lists.isEmpty())
            entry->insert(QStringLiteral("formLists"), lists);
    } else if (contentType.startsWith("application/json")) {
        QMap<QString, QString> object;
        // Some requests send the JSON text in Base64.
        const QJsonDocument plain = QJsonDocument::fromJson(body);
        const QJsonObject json = plain.isObject() ? plain.object() : QJsonDocument::fromJson(QByteArray::fromBase64(body)).object();
        // A list of texts (a share's paths) is logged one a line.
        for (auto it = json.constBegin(); it != json.constEnd(); ++it)
            object.insert(it.key(), it.value().isArray() ? it.value().toVariant().toStringList().join(QLatin1Char('\n'))
                                                         : it.value().toVariant().toString());
        for (auto it = object.cbegin(); it != object.cend(); ++it)
            all.insert(it.key(), it.value());
        entry->insert(QStringLiteral("json"), redactedForm(object));
    } else if (!body.isEmpty()) {
        entry->insert(QStringLiteral("body"), QString::fromUtf8(body));
    }
    return all;
}

QJsonObject StandInWebService::redactedForm(const QMap<QString, QString> &fields) const
{
    QString user;
    for (const QString &name : kUserFields)
        user = user.isEmpty() ? fields.value(name) : user;
    QJsonObject form;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!kSecretFields.contains(it.key()))
            form.insert(it.key(), it.value());
        else
            form.insert(it.key(), mReplies.authenticate(user, it.value()) ? QStringLiteral("<matches>")
                                                                           : QStringLiteral("<does not match>"));
    }
    return form;
}

QJsonObject StandInWebService::repeatedFields(const QByteArray &body)
{
    QMap<QString, QJsonArray> values;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            values[QUrl::fromPercentEncoding(pair.left(equals))].append(QUrl::fromPercentEncoding(pair.mid(equals + 1)));
    }
    QJsonObject lists;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().size() > 1 && !kSecretFields.contains(it.key()))
            lists.insert(it.key(), it.value());
    }
    return lists;
}

QString StandInWebService::redactedReply(const QByteArray &reply) const
{
    QString text = QString::fromUtf8(reply);
    for (const StandInAccount &account : mConfig.accounts()) {
        for (const std::string &secret :
             {account.password, account.encodedPassword, account.fields["travinePassword"].toString()}) {
            if (!secret.empty())
                text.replace(QString::fromStdString(secret), QStringLiteral("<redacted>"));
        }
    }
    return text;
}

void StandInWebService::answer(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const StandInReply reply = handle(request);
    if (reply.unanswered) {
        mUnanswered.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
        return;
    }
    if (reply.delayMsecs > 0) {
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        QTimer::singleShot(reply.delayMsecs, [held, reply] {
            held->write(reply.body, reply.contentType, QHttpServerResponder::StatusCode(reply.status));
        });
        return;
    }
    if (!reply.location.isEmpty()) {
        responder.write(reply.body, {{"Content-Type", reply.contentType}, {"Location", reply.location}},
                        QHttpServerResponder::StatusCode(reply.status));
        return;
    }
    responder.write(reply.body, reply.contentType, QHttpServerResponder::StatusCode(reply.status));
}

StandInReply StandInWebService::handle(const QHttpServerRequest &request)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    entry.insert(QStringLiteral("method"),
                 QString::fromLatin1(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()))).toUpper());
    entry.insert(QStringLiteral("path"), request.url().path());
    QJsonObject headers;
    for (const auto &[name, value] : request.headers()) {
        const QString lower = QString::fromLatin1(name).toLower();
        // The relay takes the account's password as a header: the log never holds it.
        headers.insert(lower, lower == QLatin1String("pwd") ? QStringLiteral("<redacted>") : QString::fromLatin1(value));
    }
    entry.insert(QStringLiteral("headers"), headers);
    const QByteArray method = entry.value(QStringLiteral("method")).toString().toLatin1();
    const QMap<QString, QString> requestFields = fields(request, &entry);
    std::optional<StandInReply> special = mDashboard.reply(request.url().path(), method, request.body());
    if (!special)
        special = mBrowserSignIn.reply(request.url().path(), method, requestFields);
    if (!special)
        special = mListingScripts.reply(request.url().path(), requestFields);
    if (!special)
        special = mOlderScripts.reply(request.url().path(), requestFields);
    if (!special)
        special = mStorageWebApi.reply(request.url().path(), requestFields);
    if (!special)
        special = mSyncWebScripts.reply(request.url().path(), requestFields);
    if (!special && request.url().path() == QLatin1String("/stova/postFile")) {
        QMap<QString, QString> named;
        for (const auto &[name, value] : request.headers())
            named.insert(QString::fromLatin1(name).toLower(), QString::fromLatin1(value));
        special = mStorageWebApi.relayUpload(named, request.body());
    }
    if (std::optional<StandInReply> fault = faultFor(request.url().path()))
        special = fault;
    const StandInReply reply = special ? *special : mReplies.reply(request.url().path(), requestFields);
    entry.insert(QStringLiteral("status"), reply.unanswered ? 0 : reply.status);
    entry.insert(QStringLiteral("reply"), reply.unanswered ? QStringLiteral("(left unanswered)") : redactedReply(reply.body));
    log(entry);
    return reply;
}

std::optional<StandInReply> StandInWebService::faultFor(const QString &path) const
{
    QFile file(QFileInfo(mLog.fileName()).absoluteDir().filePath(QStringLiteral("reply-faults.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject fault = QJsonDocument::fromJson(file.readAll()).object().value(path).toObject();
    if (fault.isEmpty())
        return std::nullopt;
    StandInReply reply;
    reply.status = fault.value(QStringLiteral("status")).toInt(200);
    reply.contentType = fault.value(QStringLiteral("contentType")).toString(QStringLiteral("text/plain; charset=utf-8")).toUtf8();
    reply.body = fault.value(QStringLiteral("body")).toString().toUtf8();
    reply.unanswered = fault.value(QStringLiteral("hold")).toBool();
    return reply;
}

void StandInWebService::log(const QJsonObject &entry)
{
    mLog.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    mLog.flush();
}
