#include "StandInDevices.h"

#include "StandInLines.h"

#include <QDateTime>

int StandInDevices::connect(const QString &operation)
{
    return mSession.connect(mSession.arguments().positionals().constLast(), operation);
}

QString StandInDevices::option(const char *name) const
{
    return mSession.arguments().value(QLatin1String(name));
}

int StandInDevices::list()
{
    const int connected = connect(QStringLiteral("list-device"));
    if (connected != StandInSession::Ok)
        return connected;
    const QList<StandInDevice> devices = mSession.store().catalog().devices();
    if (devices.isEmpty())
        mSession.report().output(QStringLiteral("No devices found"));
    for (const StandInDevice &device : devices) {
        StandInAttributes attributes = {{QStringLiteral("device_id"), device.id},
                                        {QStringLiteral("nick_name"), device.nickName},
                                        {QStringLiteral("server_root"), device.serverRoot},
                                        {QStringLiteral("uid"), device.uid},
                                        {QStringLiteral("os"), device.os},
                                        {QStringLiteral("bucket_type"), device.bucketType},
                                        {QStringLiteral("bucket_ctime"), QString::number(device.createdAt)}};
        if (!device.location.isEmpty())
            attributes.push_back({QStringLiteral("loc"), device.location});
        mSession.report().output(StandInLines::xmlItem(attributes));
    }
    return StandInSession::Ok;
}

int StandInDevices::create()
{
    const int connected = connect(QStringLiteral("create-bucket"));
    if (connected != StandInSession::Ok)
        return connected;
    const QString nickName = option("--nick-name");
    if (nickName.isEmpty())
        return mSession.fail(QStringLiteral("kvstova error: syntax or usage error: --create-bucket needs --nick-name"),
                             StandInSession::Usage);
    StandInCatalog &catalog = mSession.store().catalog();
    const QList<StandInDevice> devices = catalog.devices();
    QStringList ids;
    for (const StandInDevice &device : devices) {
        if (device.nickName.compare(nickName, Qt::CaseInsensitive) == 0)
            return mSession.fail(QStringLiteral("@ERROR: bucket exists with same nick name"), StandInSession::Refused);
        ids << device.id;
    }
    int number = int(devices.size()) + 1;
    while (ids.contains(QStringLiteral("device-%1").arg(number)))
        ++number;
    const QString id = QStringLiteral("device-%1").arg(number);
    const StandInDevice made{id,
                             nickName,
                             QLatin1Char('/') + id,
                             option("--uid"),
                             option("--os"),
                             option("--location"),
                             option("--bucket-type").isEmpty() ? QStringLiteral("D") : option("--bucket-type"),
                             QDateTime::currentSecsSinceEpoch()};
    if (!catalog.saveDevice(made))
        return mSession.fail(QStringLiteral("kvstova error: the device could not be recorded"), StandInSession::Refused);
    mSession.report().output(StandInLines::xmlItem({{QStringLiteral("device_id"), made.id},
                                                    {QStringLiteral("server_root"), made.serverRoot},
                                                    {QStringLiteral("nick_name"), made.nickName}}));
    return StandInSession::Ok;
}

int StandInDevices::link()
{
    // The session refuses an unknown "--device-id" while connecting.
    const int connected = connect(QStringLiteral("link-bucket"));
    if (connected != StandInSession::Ok)
        return connected;
    StandInCatalog &catalog = mSession.store().catalog();
    for (StandInDevice device : catalog.devices()) {
        if (device.id != mSession.deviceId())
            continue;
        device.uid = option("--uid");
        if (!option("--nick-name").isEmpty())
            device.nickName = option("--nick-name");
        device.os = option("--os");
        device.location = option("--location");
        if (!catalog.saveDevice(device))
            return mSession.fail(QStringLiteral("kvstova error: the device could not be recorded"), StandInSession::Refused);
        mSession.report().output(StandInLines::xmlItem({{QStringLiteral("device_id"), device.id},
                                                        {QStringLiteral("nick_name"), device.nickName}}));
        return StandInSession::Ok;
    }
    return mSession.fail(QStringLiteral("@ERROR: Invalid device id"), StandInSession::Refused);
}
