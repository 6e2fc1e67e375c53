#include "Kavora/Restore/StovaRESTListingController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/AppModels/StovaWebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

const QString kServerTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

QString detail(const QVariantMap &details, const char *key)
{
    return details.value(QLatin1String(key)).toString();
}

// A JSON value as the text the server sent (numbers without a fraction
// keep none).
QString valueText(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

// The record of one entry; it ends at the first value the entry lacks.
QVariantMap recordOf(const QJsonObject &entry, const QString &rootPath)
{
    QVariantMap record{{QStringLiteral("FileName"), rootPath + QLatin1Char('/') + entry.value(QStringLiteral("name")).toString()}};
    const QString date = StovaRESTListingController::localTimeOfServerTime(entry.value(QStringLiteral("lmd")).toString());
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("VersionInfo"), entry.contains(QStringLiteral("ver")) ? valueText(entry.value(QStringLiteral("ver"))) : QString()},
        {QStringLiteral("FileSize"), entry.contains(QStringLiteral("size")) ? valueText(entry.value(QStringLiteral("size"))) : QString()},
        {QStringLiteral("FileType"), entry.contains(QStringLiteral("is_dir"))
                                         ? (entry.value(QStringLiteral("is_dir")).toBool() ? QStringLiteral("D") : QStringLiteral("F"))
                                         : QString()},
        {QStringLiteral("FileModificationDate"), date},
        {QStringLiteral("ThumbnailStatus"),
         entry.contains(QStringLiteral("thumb_exists")) ? valueText(entry.value(QStringLiteral("thumb_exists"))) : QString()}};
    for (const auto &[key, value] : fields) {
        if (value.isNull())
            break;
        record.insert(key, value);
    }
    return record;
}

} // namespace

StovaRESTListingController::StovaRESTListingController(const QVariantMap &loginDetails, QObject *parent)
    : QObject(parent), mLoginDetails(loginDetails)
{
}

StovaRESTListingController::~StovaRESTListingController()
{
    letConnectionGo();
}

StovaRESTListingController::Request StovaRESTListingController::request() const
{
    const QString user = detail(mLoginDetails, "KavoraUsername").toLower();
    const QString password = KVStringExtensions::decryptedString(detail(mLoginDetails, "KavoraPassword"));
    const QString folder = QLatin1Char('/') + mRootPath;
    if (!isDedup)
        return {StovaWebServer::server(mLoginDetails), QStringLiteral("/sc/stova/browseFolder"),
                {{QStringLiteral("uid"), user}, {QStringLiteral("pwd"), password}, {QStringLiteral("json"), QStringLiteral("yes")},
                 {QStringLiteral("p"), folder}}};
    const QString key = KVStringExtensions::decryptedString(detail(mLoginDetails, "pvtkey"));
    Request dedup{StovaWebServer::webServerAddress(mLoginDetails), QStringLiteral("/sc/stova/browseFolder"),
                  {{QStringLiteral("uid"), user}, {QStringLiteral("pwd"), password}, {QStringLiteral("pvtkey"), key}}};
    if (isSnapshot) {
        dedup.path = QStringLiteral("/sc/stova/snapshot");
        dedup.form.append({{QStringLiteral("start_date"), QStringLiteral("0")}, {QStringLiteral("end_date"), snapshotEndDate}});
    }
    dedup.form.append({{QStringLiteral("device_id"), deviceId}, {QStringLiteral("json"), QStringLiteral("yes")},
                       {QStringLiteral("p"), folder}});
    return dedup;
}

bool StovaRESTListingController::startListing()
{
    // A deduplicating account is listed a device at a time.
    if (isDedup && deviceId.isEmpty()) {
        KVAppTrace::log(QStringLiteral("====bypass , no device id================== ======================"));
        return false;
    }
    mRunning = true;
    mIsAccountCancelledError = false;
    const Request asked = request();
    const QNetworkRequest first = ScriptURLConnection::formRequest(StovaWebServer::url(asked.server, asked.path));
    const QNetworkRequest retry =
        ScriptURLConnection::formRequest(StovaWebServer::url(StovaWebServer::webServerAddressIP(mLoginDetails), asked.path));
    letConnectionGo();
    auto *connection = new ScriptURLConnection(first, KVWebRequest::formBody(asked.form), retry, this);
    mConnection = connection;
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this,
            [this](const QByteArray &data, int status) {
                if (status == 200)
                    received(data);
                else
                    failed(QStringLiteral("The storage server answered %1").arg(status));
            });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [this, server = asked.server](const QString &error, int) {
        KVAppTrace::log(QStringLiteral("Connection : %1 , error %2 ").arg(server, error));
        failed(error);
    });
    connection->startLoading();
    emit fileListingDidStart(this);
    return true;
}

void StovaRESTListingController::cancelListing()
{
    letConnectionGo();
}

void StovaRESTListingController::letConnectionGo()
{
    if (ScriptURLConnection *connection = std::exchange(mConnection, nullptr)) {
        connection->disconnect(this);
        connection->deleteLater();
    }
}

void StovaRESTListingController::received(const QByteArray &data)
{
    Reply reply = parseReply(data, mRootPath);
    mFileList = std::move(reply.records);
    mIsAccountCancelledError = reply.accountCancelled;
    mRunning = false;
    letConnectionGo();
    if (reply.error.isEmpty())
        emit fileListingDidFinishSuccessfully(this);
    else
        emit fileListingDidFailWithError(reply.error, this);
}

void StovaRESTListingController::failed(const QString &error)
{
    mRunning = false;
    letConnectionGo();
    emit fileListingDidFailWithError(error, this);
}

StovaRESTListingController::Reply StovaRESTListingController::parseReply(const QByteArray &data, const QString &rootPath)
{
    Reply reply;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // An unreadable reply is not an empty folder: the user would take a
    // folder with files for one without.
    if (!document.isObject()) {
        reply.error = QStringLiteral("The storage server's listing could not be read: %1")
                          .arg(parseError.error == QJsonParseError::NoError ? QStringLiteral("not an object") : parseError.errorString());
        return reply;
    }
    const QJsonObject object = document.object();
    const QJsonValue contents = object.value(QStringLiteral("contents"));
    if (!contents.isUndefined() && !contents.isArray()) {
        reply.error = QStringLiteral("The storage server's listing could not be read: its contents are not a list");
        return reply;
    }
    for (const QJsonValue &entry : contents.toArray()) {
        // A nameless entry would stand for the folder itself.
        if (entry.isObject() && !entry.toObject().value(QStringLiteral("name")).toString().isEmpty())
            reply.records.append(recordOf(entry.toObject(), rootPath));
    }
    if (object.value(QStringLiteral("message")).toString() == QLatin1String("ERROR")) {
        const QString desc = object.value(QStringLiteral("desc")).toString();
        reply.accountCancelled = desc.contains(cancelledAccountText());
        reply.error = reply.accountCancelled ? cancelledAccountText()
                                             : (desc.isEmpty() ? QStringLiteral("The storage server refused the listing") : desc);
    }
    return reply;
}

QString StovaRESTListingController::localTimeOfServerTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, kServerTimeFormat);
    if (!time.isValid())
        return QString();
    time.setTimeZone(QTimeZone("America/Los_Angeles"));
    return time.toLocalTime().toString(kServerTimeFormat);
}
