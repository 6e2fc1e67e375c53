// The hub's side of the WebSocket flow: its channel, the registration of
// the computer and the status records in the dashboard's store.
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"

#include "KavoraDaemon/RemoteSession/DBReadWriteWebSocketConnection.h"
#include "KavoraDaemon/RemoteChannels/DashboardAlerts.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "KavoraDaemon/RemoteChannels/DashboardSocketAddress.h"
#include "KavoraDaemon/RemoteChannels/DashboardStatusRecord.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <QJsonDocument>

namespace {

// The store client's attempts of one request.
constexpr int kStoreAttempts = 3;
// The pause before each attempt after the first.
constexpr int kStorePauseMs = 2000;

QString applicationName()
{
    const QString name = TRLocalizedString(QStringLiteral("ApplicationName"));
    if (name == QLatin1String("Kavora"))
        return QString();
    return TRLocalizedString(QStringLiteral("ApplicationFullName")).remove(QLatin1Char(' ')) + QStringLiteral("forMac");
}

QVariantMap decodedReply(const QString &text)
{
    const QVariant parsed = QJsonDocument::fromJson(QByteArray::fromBase64(text.toLatin1())).toVariant();
    if (parsed.typeId() == QMetaType::QVariantMap)
        return parsed.toMap();
    // A list answers with its first element ("db record not found" and the
    // like).
    return parsed.toList().value(0).toMap();
}

} // namespace

void ConnectedChannels::startWebsocketChannel()
{
    trace(QStringLiteral("Start Websocket channel for  User: %1 Profile: %2").arg(userName(), profileName()));
    // A channel of an earlier start, connected or not, gives way: two
    // channels of one profile would each act on every command.
    if (WebSocketChannel *previous = std::exchange(mWebSocketChannel, nullptr)) {
        previous->clearWebsocketConnection();
        previous->deleteLater();
    }
    WebSocketChannel::Params params;
    {
        QMutexLocker lock(&mLock);
        params = {mUserName, mProfileName, mParentName, mServerIP, mSettings.webSocketPort, mMacID, mMachineName};
    }
    mWebSocketChannel = new WebSocketChannel(this, params);
    mWebSocketChannel->main();
}

void ConnectedChannels::startWebsocketFlowUnlessDeleted()
{
    // What the dashboard's store holds of this computer decides first: a
    // computer deleted there while the daemon did not listen is cleaned up
    // instead of registered again, and a disabled one stays quiet.
    QVariantMap read = accountIdentity();
    read.insert(QStringLiteral("operation"), QStringLiteral("pkey"));
    storeExchange(DBReadWriteWebSocketConnection::Read, QStringLiteral("userinformation"), read, [this](const QVariantMap &reply) {
        if (mStopOperation)
            return;
        const QVariantMap row = reply.value(QStringLiteral("content")).toList().value(0).toMap();
        const QString rowText = QString::fromUtf8(QJsonDocument::fromVariant(row).toJson(QJsonDocument::Compact));
        if (row.value(QStringLiteral("AddField4")).toInt() != 0) {
            trace(QStringLiteral("Computer has been deleted from the Dashboard for User:%1  Profile: %2  dic:%3").arg(userName(), profileName(), rowText));
            if (!isMachineDeleted()) {
                QVariantMap data;
                for (const char *key : {"aname", "cname", "hname", "mid", "pname"})
                    data.insert(QLatin1String(key), row.value(QLatin1String(key)).toString());
                mRemoteAccessStarted = false;
                requestMachineDelete(data);
                return;
            }
        } else {
            trace(QStringLiteral("Computer is not deleted for User:%1  Profile: %2 dic:%3").arg(userName(), profileName(), rowText));
        }
        if (!mEnabledBySwitch && (row.value(QStringLiteral("dk")).toString() == QLatin1String("1") || row.value(QStringLiteral("dk")).toBool())) {
            mDisableState = true;
            trace(QStringLiteral("Remote access not started as disable state is YES \t\t\tUser: %1 Profile: %2").arg(userName(), profileName()));
            return;
        }
        startWebsocketChannel();
        registerMacUsingWebSocketConnectionWithDictionary();
        addLogChangesToPersistentQueue();
        updateLastBackupStatusInDashboard();
        pushDeviceInfoAndPullAllSettingsOnBucketAdoption();
        sendAlertStatusOnOverInstallation();
    });
}

void ConnectedChannels::stopWebsocketChannel()
{
    if (!mWebSocketChannel)
        return;
    trace(QStringLiteral("Stop Websocket channel for  User: %1 Profile: %2").arg(userName(), profileName()));
    trace(QStringLiteral("Stopping websocket channel for user %1 profile %2\n").arg(userName(), profileName()));
    mWebSocketChannel->clearWebsocketConnection();
}

QVariantMap ConnectedChannels::accountIdentity() const
{
    QMutexLocker lock(&mLock);
    return {{QStringLiteral("cname"), mUserName.toLower()},
            {QStringLiteral("aname"), DashboardSocketAddress::accountName(mUserName, mParentName).toLower()},
            {QStringLiteral("pname"), mProfileName},
            {QStringLiteral("mid"), mMacID}};
}

void ConnectedChannels::storeExchange(int operationType, const QString &table, const QVariantMap &content,
                                      std::function<void(const QVariantMap &)> done, int attempt)
{
    if (mStopOperation)
        return;
    QString host;
    QString user;
    QString parent;
    {
        QMutexLocker lock(&mLock);
        host = mServerIP;
        user = mUserName;
        parent = mParentName;
    }
    auto *exchange = new DBReadWriteWebSocketConnection(this);
    exchange->setContent(content);
    exchange->setDbTableName(table);
    exchange->setOperationType(operationType);
    exchange->sendRequest(DashboardSocketAddress::storeUrl(host, mSettings.webSocketPort, user, parent), getServerTime(),
                          [this, operationType, table, content, done = std::move(done), attempt](const QString &reply, int code,
                                                                                                 const QString &error) {
                              const QString call = operationType == DBReadWriteWebSocketConnection::Read ? QStringLiteral("readFromDBwithURL")
                                                                                                         : QStringLiteral("writeToDBwithURL");
                              const QString where = QStringLiteral("For channel : %1 User: %2 profile:%3")
                                                        .arg(table, content.value(QStringLiteral("cname")).toString(),
                                                             content.value(QStringLiteral("pname")).toString());
                              const auto retry = [&] { nextStoreAttempt(operationType, table, content, done, attempt); };
                              if (!reply.isEmpty()
                                  && !QByteArray::fromBase64Encoding(reply.toLatin1(), QByteArray::AbortOnBase64DecodingErrors)) {
                                  trace(operationType == DBReadWriteWebSocketConnection::Read
                                            ? QStringLiteral("(readFromDBwithURL) Error parsing data %1 %2 retry %3").arg(reply, where).arg(attempt)
                                            : QStringLiteral("JSON parsing failed, response received(writeToDBwithURL) %1 %2 retry %3")
                                                  .arg(reply, where)
                                                  .arg(attempt));
                                  return retry();
                              }
                              const QVariantMap answer = decodedReply(reply);
                              const bool refused = code == 4009
                                  || answer.value(QStringLiteral("type")).toString() == QLatin1String("user authentication failed");
                              if (!reply.isEmpty() && !refused) {
                                  trace(QStringLiteral("(%1) Websocket Data : %2 \n %3 retry %4")
                                            .arg(call, QString::fromUtf8(QByteArray::fromBase64(reply.toLatin1())), where)
                                            .arg(attempt));
                                  if (done)
                                      done(answer);
                                  return;
                              }
                              trace(QStringLiteral("(%1) Websocket error : %2 \n %3")
                                        .arg(call, refused && error.isEmpty() ? QStringLiteral("user authentication failed") : error, where));
                              if (!refused)
                                  return retry();
                              // The next attempt carries the renewed token;
                              // a refusal after the first renewal gives the
                              // dashboard time first.
                              const auto renewThenRetry = [this, operationType, table, content, done, attempt] {
                                  resetServerTime([this, operationType, table, content, done, attempt] {
                                      // The new token itself is not written down.
                                      if (attempt == 0)
                                          trace(QStringLiteral("\n\n retry 1 %1 %2")
                                                    .arg(content.value(QStringLiteral("cname")).toString(),
                                                         content.value(QStringLiteral("pname")).toString()));
                                      nextStoreAttempt(operationType, table, content, done, attempt);
                                  });
                              };
                              const bool pauseFirst = operationType == DBReadWriteWebSocketConnection::Read ? attempt > 1 : attempt > 0;
                              if (pauseFirst)
                                  QTimer::singleShot(mSettings.refusedTokenPauseSeconds * 1000, this, renewThenRetry);
                              else
                                  renewThenRetry();
                          });
}

void ConnectedChannels::nextStoreAttempt(int operationType, const QString &table, const QVariantMap &content,
                                         const std::function<void(const QVariantMap &)> &done, int attempt)
{
    if (mStopOperation)
        return;
    if (attempt + 1 >= kStoreAttempts) {
        if (done)
            done({});
        return;
    }
    QTimer::singleShot(kStorePauseMs, this, [this, operationType, table, content, done, attempt] {
        storeExchange(operationType, table, content, done, attempt + 1);
    });
}

QVariantMap ConnectedChannels::registrationRecord() const
{
    QVariantMap record = accountIdentity();
    const auto [machineName, mpc] = machineAndComputerFolder();
    record.insert({{QStringLiteral("ver"), QStringLiteral("stova006")},
                   {QStringLiteral("hname"), machineName},
                   {QStringLiteral("nname"), mpc},
                   {QStringLiteral("os"), QStringLiteral("mac")},
                   {QStringLiteral("ct"), QStringLiteral("0")},
                   {QStringLiteral("alert"), QString()},
                   {QStringLiteral("la"), QString()},
                   {QStringLiteral("sf"), QString()},
                   {QStringLiteral("dk"), QString()},
                   {QStringLiteral("blc"), QString()},
                   {QStringLiteral("status"), QStringLiteral("1")},
                   {QStringLiteral("AddField4"), QStringLiteral("0")},
                   {QStringLiteral("appname"), applicationName()}});
    return record;
}

void ConnectedChannels::registerMacUsingWebSocketConnectionWithDictionary(const QVariantMap &given)
{
    const QString appName = applicationName();
    trace(QStringLiteral("Register MAC with Appname: %1").arg(appName));
    QVariantMap record = given.isEmpty() ? registrationRecord() : given;
    if (!record.contains(QStringLiteral("appver"))) {
        const QCoreApplication *application = QCoreApplication::instance();
        record.insert({{QStringLiteral("appver"), QStringLiteral("%1_%2").arg(application->applicationVersion(),
                                                                             application->property("ReleaseDate").toString())},
                       {QStringLiteral("lip"), TRUtility::getIPAddress()},
                       {QStringLiteral("hip"), QString()},
                       {QStringLiteral("AddField4"), QStringLiteral("0")},
                       {QStringLiteral("dedup"), TRUtility::isRealDedupUser(userName(), profileName()) ? QStringLiteral("yes")
                                                                                                      : QStringLiteral("no")},
                       {QStringLiteral("appname"), appName}});
    }
    storeExchange(DBReadWriteWebSocketConnection::Write, QStringLiteral("userinformation"), record, [this](const QVariantMap &) {
        removeMachineDeleteEntry();
        getAccountStatusUsingWebSocketConnection();
    });
}

void ConnectedChannels::getAccountStatusUsingWebSocketConnection()
{
    QVariantMap read = accountIdentity();
    read.insert(QStringLiteral("operation"), QStringLiteral("pkey"));
    storeExchange(DBReadWriteWebSocketConnection::Read, QStringLiteral("userinformation"), read, [this](const QVariantMap &reply) {
        trace(QStringLiteral("read from userinformation table %1")
                  .arg(QString::fromUtf8(QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact))));
        pullPropagatedSettings();
    });
}

void ConnectedChannels::updateBackupStatusInDashboard(const QString &status, int progress, bool isLastActivity)
{
    trace(QStringLiteral("Update backup status in Admin Dashboard for User:%1  : Profile  %2").arg(userName().toLower(), profileName()));
    const QString seconds = DashboardServerTime::decrtyptServerTime(getServerTime());
    QVariantMap record = accountIdentity();
    const auto [machineName, mpc] = machineAndComputerFolder();
    // Web access is on while the hub serves the profile undisabled; the
    // block is the dashboard's own order.
    const QString state = DashboardAlerts::accountStatusSuffix(!mDisableState, RemoteDaemonLink::isProfileBlocked(profileName()));
    const QString alerts = DashboardAlerts::getAlertsJsonForProfile(profileName());
    record.insert({{QStringLiteral("hname"), machineName},
                   {QStringLiteral("nname"), mpc},
                   {QStringLiteral("ver"), QStringLiteral("stova006")},
                   {QStringLiteral("os"), QStringLiteral("mac")},
                   {QStringLiteral("ct"), QStringLiteral("0")},
                   {QStringLiteral("at"), seconds + state},
                   {QStringLiteral("lbs"), status},
                   {QStringLiteral("st"), getServerTime()},
                   {QStringLiteral("alert"), alerts.isEmpty() ? QStringLiteral(" ") : alerts}});
    if (isLastActivity)
        record.insert(QStringLiteral("la"), seconds);
    storeExchange(DBReadWriteWebSocketConnection::Write, QStringLiteral("userinformation"), record,
                  [this, status, progress](const QVariantMap &reply) {
                      if (!reply.isEmpty()) {
                          if (progress == 1001)
                              trace(QStringLiteral("SuccessFully updated last backup status for user : %1").arg(userName()));
                          return;
                      }
                      if (progress == 1001) {
                          trace(QStringLiteral("error while updating last backup for user : %1").arg(userName()));
                      } else if (progress != 1) {
                          keepLastBackupStatus(status);
                          trace(QStringLiteral("Could not update Interactive backup status for remote manage"));
                      }
                  });
}

void ConnectedChannels::logOperationStatus(const QVariantMap &info)
{
    if (mStopOperation || mShouldFollowPollingFlow || !mWebSocketChannel || !mNetworkReachable)
        return;
    // Only the hub's own profile: the record written is always its own,
    // whatever account the report names.
    if (info.value(QStringLiteral("ProfileName")).toString() != profileName())
        return;
    bool lastActivity = false;
    if (!DashboardStatusRecord::logOperationStatus(profileName(), info, DashboardServerTime::decrtyptServerTime(getServerTime()),
                                                   &lastActivity))
        trace(QStringLiteral("The dashboard status record of profile %1 could not be written").arg(profileName()));
    // A backup's result is reported before its final status, which follows
    // on this thread and carries the alerts just written.
    if (info.value(QStringLiteral("Type")).toString() != QLatin1String("BackupStatus"))
        return updateBackupStatusInDashboard(QString(), 1001, lastActivity);
    // The backup's log record is written by now: a watching browser and the
    // store get the account's fresh logs.
    if (info.value(QStringLiteral("UserName")).toString().compare(userName(), Qt::CaseInsensitive) != 0)
        return;
    mWebSocketChannel->pushDataForChannel(QStringLiteral("log"), QVariant());
    addLogChangesToPersistentQueue();
}

namespace {

QString lastBackupStatusPathOf(const QString &account)
{
    const QString user = account.toLower();
    return TRUtility::isPlainName(user) ? TRLocalizedPath(QStringLiteral("LastBackupStatus"), {user}) : QString();
}

} // namespace

QString ConnectedChannels::lastBackupStatusPath() const
{
    return lastBackupStatusPathOf(userName());
}

void ConnectedChannels::keepLastBackupStatus(const QString &status) const
{
    keepLastBackupStatusForUser(userName(), status);
}

void ConnectedChannels::keepLastBackupStatusForUser(const QString &user, const QString &status)
{
    // Root's own folder of the account: made 0700 when missing.
    const QString path = lastBackupStatusPathOf(user);
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).path();
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(status.toUtf8()) >= 0 && file.commit())
        return;
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(
        QStringLiteral("Could not keep the last backup status in %1: %2").arg(path, file.errorString()), true);
}

void ConnectedChannels::updateLastBackupStatusToServer()
{
    QFile file(lastBackupStatusPath());
    if (!mShouldFollowPollingFlow || getServerTime().isEmpty() || file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QString user = userName();
    trace(QStringLiteral("Updating last backup status after network connection for user : %1").arg(user));
    const QString status = QString::fromUtf8(file.readAll());
    send(QStringLiteral("push"),
         QStringLiteral("?cname=%1&content=%2&st=%3&ps=1")
             .arg(channel(macID() + profileName() + QStringLiteral("_bkpstatus")), urlEncode::encodePerRequirement(status), getServerTime()),
         [this, user, status](int failure, const QString &, const QByteArray &reply) {
             // A newer status kept meanwhile stays for the next try.
             QFile kept(lastBackupStatusPath());
             if (failure == 0 && !reply.isEmpty()) {
                 if (kept.open(QIODevice::ReadOnly) && QString::fromUtf8(kept.readAll()) == status)
                     QFile::remove(lastBackupStatusPath());
                 trace(QStringLiteral("SuccessFully updated last backup status after network connection for user : %1").arg(user));
                 return;
             }
             trace(QStringLiteral("error while updating last backup status after network connection for user : %1").arg(user));
         });
}

void ConnectedChannels::updateLastBackupStatusInDashboard()
{
    QFile file(lastBackupStatusPath());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QString status = QString::fromUtf8(file.readAll()).trimmed();
    // The file stays: the next final status of an operation replaces it.
    if (!status.isEmpty())
        updateBackupStatusInDashboard(status, 1001, false);
}
