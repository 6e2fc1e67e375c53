// What the dashboard's store holds for a computer, pulled and applied here:
// at the start, what was propagated to this computer while it was away;
// after a device was taken over, the other computer's backup sets,
// settings and schedules (and the dashboard is told which device this
// computer now backs up).
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"

#include "KavoraDaemon/RemoteSession/DBReadWriteWebSocketConnection.h"
#include "KavoraDaemon/RemoteSession/DashboardChange.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "KavoraDaemon/RemoteChannels/DashboardSocketAddress.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"

#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTimer>

namespace {

constexpr int kNoticeAttempts = 3;
constexpr int kDevicePushAttempts = 5;
constexpr int kNoticePauseMs = 2000;
// Around the device id in the notice, so the dashboard tells it from a
// device name.
const QString kDevicePrefix = QStringLiteral("kvd1");
const QString kDeviceSuffix = QStringLiteral("1dvk");

QString deviceText(const QVariantMap &device, const char *key)
{
    return device.value(QLatin1String(key)).toString();
}

// The store's answer when it has nothing ("db record not found" and the
// like): a list whose first element names it, as the reply's content or as
// the whole reply.
QString storeErrorOutput(const QVariantMap &reply)
{
    const QVariant content = reply.value(QStringLiteral("content"));
    if (content.typeId() == QMetaType::QVariantList)
        return content.toList().value(0).toMap().value(QStringLiteral("output")).toString();
    return reply.value(QStringLiteral("output")).toString();
}

// A record of another computer's adoption is kept this long.
constexpr qint64 kDeviceRecordSeconds = 2 * 24 * 3600;

} // namespace

void ConnectedChannels::checkForDeviceInfo(const QVariantList &records)
{
    trace(QStringLiteral("Found device Info list  \t\t\tdevice Info: %1 ")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(records).toJson(QJsonDocument::Compact))));
    const QString own = getDeviceIDForUser();
    trace(QStringLiteral("Current Machine device ID is :%1 ").arg(own));
    const qint64 serverSeconds = DashboardServerTime::serverSeconds(getServerTime());
    for (const QVariant &item : records) {
        const QVariantMap record = item.toMap();
        const QString did = deviceText(record, "did");
        if (did.isEmpty())
            continue;
        if (mDeviceList.contains(did)) {
            trace(QStringLiteral("Device list :%1").arg(did));
        } else if (did == own && deviceText(record, "mid") == macID()) {
            // The record names this computer's device as it was before:
            // another computer took it over. The computer that took it over
            // has the device id too, but not the machine id, and goes on.
            trace(QStringLiteral("Found deviceID:%1 matches current deviceId :%2").arg(did, own));
            // The record goes first: the stop ends this hub's exchanges.
            removeDeviceInfo(record, [user = userName(), did] { RemoteDaemonLink::stopAllOperationOnMachineAdopt(user, did); });
        } else if (record.contains(QStringLiteral("dtime")) && serverSeconds - record.value(QStringLiteral("dtime")).toLongLong() >= kDeviceRecordSeconds) {
            removeDeviceInfo(record);
        }
    }
}

QString ConnectedChannels::getDeviceIDForUser() const
{
    const QString user = userName();
    if (!TRUtility::isPlainName(user))
        return {};
    const QString own = TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {user});
    if (QFile::exists(own))
        return PropertyList::readFile(own).toMap().value(QStringLiteral("device_id")).toString();
    return PropertyList::readFile(TRLocalizedString(QStringLiteral("RootDeviceInfoPath")))
        .toMap()
        .value(user)
        .toMap()
        .value(QStringLiteral("device_id"))
        .toString();
}

void ConnectedChannels::removeDeviceInfo(const QVariantMap &record, std::function<void()> then)
{
    const QString did = deviceText(record, "did");
    mDeviceList.insert(did);
    trace(QStringLiteral("Device Info:%1 removed  By  \t\t\tUser: %2 Profile: %3").arg(did, userName(), profileName()));
    exchange(QStringLiteral("cbpush"),
             QStringLiteral("?cname=%1&did=%2&pname=%3&mid=%4&seq=1&ps=1&st=%5&rm=1")
                 .arg(channel(QStringLiteral("_browser")), DashboardEnvelope::channelName(did),
                      DashboardEnvelope::channelName(deviceText(record, "pname")), DashboardEnvelope::channelName(deviceText(record, "mid")),
                      getServerTime()),
             QStringLiteral("Error (https)code : %1  while removing device info of  User: %2 Profile: %3 "),
             [this, did, then = std::move(then)](const DashboardReply &) {
                 mDeviceList.remove(did);
                 if (then)
                     then();
             });
}

void ConnectedChannels::pushDeviceInfo(const QVariantMap &device)
{
    QMetaObject::invokeMethod(
        this,
        [this, device] {
            if (mStopOperation)
                return;
            if (mShouldFollowPollingFlow)
                pushDeviceInfoOnMachineAdoptForDevice(device, 0);
            else
                pushDeviceInfoViaWebsocketOnMachineAdoptForDevice(device, 0);
        },
        Qt::QueuedConnection);
}

void ConnectedChannels::pullAdoptedSettings(const QString &profile, const QString &machineId)
{
    QMetaObject::invokeMethod(
        this,
        [this, profile, machineId] {
            if (mStopOperation)
                return;
            if (!mShouldFollowPollingFlow)
                return pullAllSettingsOnBucketAdoptionForProfileFromDB(profile, machineId);
            trace(QStringLiteral("Pull AllSettingsOnBucketAdoption started for User:%1  : Profile  %2").arg(userName(), profile));
            const QString computer = user() + machineId + profile;
            pullDetailsForChannelName(computer + QStringLiteral("Default BackupSet_") + profile, 0);
            pullDetailsForChannelName(computer + QStringLiteral("LocalBackupSet_") + profile, 1);
            pullDetailsForChannelName(computer + QStringLiteral("_sch"), 3);
            pullDetailsForChannelName(computer + QStringLiteral("_setting"), 2);
        },
        Qt::QueuedConnection);
}

void ConnectedChannels::pushDeviceInfoOnMachineAdoptForDevice(const QVariantMap &device, int attempt)
{
    if (mStopOperation)
        return;
    trace(QStringLiteral("Pushing Device info:%1 \nAdopted By \t\t\tUser: %2 Profile: %3")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(device).toJson(QJsonDocument::Compact)), userName(), profileName()));
    const QString did = kDevicePrefix + deviceText(device, "device_id") + kDeviceSuffix;
    const QString who = QStringLiteral("\t\t User: %1 Profile: %2 deviceID: %3 machineID: %4  adoptTime:%5")
                            .arg(userName(), profileName(), did, deviceText(device, "uid"), deviceText(device, "dtime"));
    send(QStringLiteral("cbpush"),
         QStringLiteral("?cname=%1&did=%2&pname=%3&mid=%4&dtime=%5&seq=1&ps=1&st=%6")
             .arg(channel(QStringLiteral("_browser")), DashboardEnvelope::channelName(did),
                  DashboardEnvelope::channelName(deviceText(device, "Profile")), DashboardEnvelope::channelName(deviceText(device, "uid")),
                  DashboardEnvelope::channelName(deviceText(device, "dtime")), getServerTime()),
         [this, device, attempt, who](int failure, const QString &, const QByteArray &body) {
             const DashboardReply reply = DashboardReply::fromBody(body);
             if (reply.kind != DashboardReply::NoReply) {
                 // Whatever the answer, the dashboard heard the record.
                 const bool stored = reply.object.value(QStringLiteral("870a8a4e")).toString() == QLatin1String("content stored")
                                     || reply.object.value(QStringLiteral("type")).toString() == QLatin1String("content stored");
                 trace((stored ? QStringLiteral("Pushed device info: %1") : QStringLiteral("Error (https)code : %2  while Pushing device info: %1"))
                           .arg(who)
                           .arg(failure));
                 return;
             }
             trace(QStringLiteral("Exception in pushing device info for https call is : %1 Retry Count:%2 ").arg(failure).arg(attempt + 1));
             if (attempt + 1 >= kDevicePushAttempts) {
                 trace(QStringLiteral("Exceeded retry count for pushing device info"));
                 return;
             }
             QTimer::singleShot(mSettings.adoptRetryPauseSeconds * 1000, this,
                                [this, device, attempt] { pushDeviceInfoOnMachineAdoptForDevice(device, attempt + 1); });
         });
}

void ConnectedChannels::pullDetailsForChannelName(const QString &name, int type)
{
    exchange(QStringLiteral("sub"), QStringLiteral("?cname=%1&ps=1&st=%2").arg(DashboardEnvelope::channelName(name), getServerTime()),
             QStringLiteral("Error (https)code : %1  while pulling profile specific settings on adopt bucket for User: %2 Profile: %3 channel Type=")
                 + QString::number(type),
             [this, type](const DashboardReply &reply) {
                 const QString content = reply.decodedContent();
                 if (content.isEmpty()) {
                     // A refused token is renewed; the channel is not asked
                     // again: the take-over is done once.
                     if (reply.kind == DashboardReply::Refused)
                         return resetServerTime();
                     trace(QStringLiteral("pullDetailsForChannelName channel type %1 UserName %2 data received %3")
                               .arg(type)
                               .arg(userName(), QString::fromUtf8(QJsonDocument::fromVariant(reply.object).toJson(QJsonDocument::Compact))));
                     return;
                 }
                 trace(QStringLiteral("pull setting in adopt contentFromServer %1 ").arg(content));
                 applyAdoptedChannel(type, content);
             });
}

void ConnectedChannels::applyAdoptedChannel(int type, const QString &content)
{
    const QString who = QStringLiteral("Adoption");
    if (type == 0 || type == 1) {
        DashboardChange::apply(type == 0 ? QStringLiteral("defaultbackupset") : QStringLiteral("localbackupset"),
                               DashboardChange::backupsetPaths(content), userName(), profileName(), who, this);
        return;
    }
    const QList<QVariantMap> items = DashboardItem::attributedElements(content);
    if (type == 2 && !items.isEmpty()) {
        DashboardChange::apply(QStringLiteral("settings"), DashboardChange::adoptedSettings(items.first()), userName(), profileName(), who, this);
        return;
    }
    for (const QVariantMap &item : items)
        if (type == 3)
            DashboardChange::apply(QStringLiteral("scheduler"), QVariantList{DashboardChange::adoptedSchedule(item, profileName())}, userName(),
                                   profileName(), who, this);
}

void ConnectedChannels::pushDeviceInfoViaWebsocketOnMachineAdoptForDevice(const QVariantMap &device, int attempt)
{
    if (mStopOperation || attempt >= kNoticeAttempts)
        return;
    trace(QStringLiteral("Pushing Device info Via Websockeyt:%1 \nAdopted By \t\t\tUser: %2 Profile: %3")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(device).toJson(QJsonDocument::Compact)), userName(), profileName()));
    const QString token = getServerTime();
    if (token.isEmpty())
        return;
    QString host;
    QString parent;
    {
        QMutexLocker lock(&mLock);
        host = mServerIP;
        parent = mParentName;
    }
    const QString did = kDevicePrefix + deviceText(device, "device_id") + kDeviceSuffix;
    const QString who = QStringLiteral("\t\t User: %1 Profile: %2 deviceID: %3 machineID: %4  adoptTime:%5")
                            .arg(userName(), deviceText(device, "Profile"), did, deviceText(device, "uid"), deviceText(device, "dtime"));
    auto *notice = new DBReadWriteWebSocketConnection(this);
    notice->setOperationType(DBReadWriteWebSocketConnection::Adopt);
    notice->setContent({{QStringLiteral("did"), did}, {QStringLiteral("dtime"), deviceText(device, "dtime")}});
    const QUrl url = DashboardSocketAddress::channelUrl(host, mSettings.webSocketPort, userName(), parent, deviceText(device, "uid"),
                                                        deviceText(device, "Profile"));
    trace(QStringLiteral("Adopt URL:%1").arg(url.toString()));
    notice->sendRequest(url, token, [this, device, attempt, who](const QString &, int code, const QString &error) {
        if (code == 0 || code == 1000) {
            trace(QStringLiteral("Pushed device info: %1").arg(who));
            return;
        }
        trace(QStringLiteral("Error  while Pushing device info: %1 error:%2").arg(who, error));
        QTimer::singleShot(kNoticePauseMs, this, [this, device, attempt] { pushDeviceInfoViaWebsocketOnMachineAdoptForDevice(device, attempt + 1); });
    });
}

void ConnectedChannels::pullAllSettingsOnBucketAdoptionForProfileFromDB(const QString &profile, const QString &machineId)
{
    trace(QStringLiteral("Pull AllSettingsOnBucketAdoption started for User:%1  : Profile  %2").arg(userName(), profile));
    QVariantMap request = accountIdentity();
    request.insert(QStringLiteral("pname"), profile);
    request.insert(QStringLiteral("mid"), machineId);
    request.insert(QStringLiteral("operation"), QStringLiteral("custom"));
    storeExchange(DBReadWriteWebSocketConnection::Read, QStringLiteral("all"), request, [this, profile](const QVariantMap &reply) {
        trace(QStringLiteral("Pulled AllSettingsOnBucketAdoption for User:%1  : Profile  %2 data:%3")
                  .arg(userName(), profile, QString::fromUtf8(QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact))));
        const QVariant content = reply.value(QStringLiteral("content"));
        if (content.typeId() != QMetaType::QVariantMap || content.toMap().isEmpty()) {
            trace(QStringLiteral("DB record not found for pullAllSettings On device Adoption from DB  User:%1  : Profile  %2 output %3")
                      .arg(userName(), profile, storeErrorOutput(reply)));
            return;
        }
        if (mWebSocketChannel)
            mWebSocketChannel->applyAdoptedSettings(content.toMap());
    });
}

void ConnectedChannels::pullPropagatedSettings()
{
    QVariantMap request = accountIdentity();
    request.insert(QStringLiteral("operation"), QStringLiteral("custom"));
    trace(QStringLiteral("Pull propagation data from DB  User:%1  : Profile  %2").arg(userName(), profileName()));
    storeExchange(DBReadWriteWebSocketConnection::Read, QStringLiteral("all"), request, [this](const QVariantMap &reply) {
        const QVariant content = reply.value(QStringLiteral("content"));
        if (reply.isEmpty())
            trace(QStringLiteral("data read is nil for pull propagation data from DB  User:%1  : Profile  %2").arg(userName(), profileName()));
        else if (const QString output = storeErrorOutput(reply); !output.isEmpty())
            trace(QStringLiteral("db record not found for pull propagation data from DB  User:%1  : Profile  %2 output %3")
                      .arg(userName(), profileName(), output));
        trace(QStringLiteral("Propagated settings read from the store (%1) User: %2 Profile: %3")
                  .arg(content.typeId() == QMetaType::QVariantMap ? QStringLiteral("a record") : QStringLiteral("none"), userName(),
                       profileName()));
        if (content.typeId() == QMetaType::QVariantMap && !content.toMap().isEmpty() && mWebSocketChannel) {
            QString parent;
            {
                QMutexLocker lock(&mLock);
                parent = mParentName;
            }
            mWebSocketChannel->parseWebsockPropagationData(content.toMap(),
                                                           !parent.isEmpty() && parent.compare(userName(), Qt::CaseInsensitive) != 0);
        }
        // The store shows the profile's records from the start, not only
        // after their next change; they go once what waited there is taken,
        // so that they do not hide it.
        initializePersistence();
    });
}
