#include "Platform/DistributedNotificationCenter.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QDateTime>

namespace {

QVariant fromArgument(const QDBusArgument &argument);

QVariantMap mapFromArgument(const QDBusArgument &argument)
{
    QVariantMap map;
    argument.beginMap();
    while (!argument.atEnd()) {
        argument.beginMapEntry();
        const QVariant key = argument.asVariant();
        const QVariant value = argument.asVariant();
        argument.endMapEntry();
        map.insert(DistributedNotificationCenter::fromDBus(key).toString(),
                   DistributedNotificationCenter::fromDBus(value));
    }
    argument.endMap();
    return map;
}

QVariantList listFromArgument(const QDBusArgument &argument)
{
    QVariantList list;
    argument.beginArray();
    while (!argument.atEnd()) {
        list.append(DistributedNotificationCenter::fromDBus(argument.asVariant()));
    }
    argument.endArray();
    return list;
}

QVariant fromArgument(const QDBusArgument &argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::MapType:
        return mapFromArgument(argument);
    case QDBusArgument::ArrayType:
        return listFromArgument(argument);
    case QDBusArgument::VariantType:
        return DistributedNotificationCenter::fromDBus(QVariant::fromValue(qdbus_cast<QDBusVariant>(argument)));
    default:
        return argument.asVariant();
    }
}

// Dates travel as ISO text with this marker in front, since the bus has no date type.
const QString kDateMarker = QStringLiteral("kavora-date:");

} // namespace

QVariant DistributedNotificationCenter::toDBus(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return kDateMarker + value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = toDBus(it.value());
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = toDBus(element);
        return list;
    }
    default:
        return value;
    }
}

DistributedNotificationCenter *DistributedNotificationCenter::defaultCenter()
{
    static DistributedNotificationCenter center;
    return &center;
}

bool DistributedNotificationCenter::postNotificationName(const QString &name, const QString &object,
                                                         const QVariantMap &userInfo)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), interfaceName(), QStringLiteral("notification"));
    signal << name << object << toDBus(userInfo).toMap();
    return bus.send(signal);
}

int DistributedNotificationCenter::addObserver(const QString &name, Observer observer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    auto receiver = std::make_unique<DistributedNotificationReceiver>(name, std::move(observer));
    if (!bus.connect(QString(), objectPath(), interfaceName(), QStringLiteral("notification"), receiver.get(),
                     SLOT(notification(QString, QString, QVariantMap))))
        return 0;
    QMutexLocker lock(&mLock);
    const int token = mNextToken++;
    mReceivers.emplace(token, std::move(receiver));
    return token;
}

void DistributedNotificationCenter::removeObserver(int token)
{
    std::unique_ptr<QObject> receiver;
    {
        QMutexLocker lock(&mLock);
        auto it = mReceivers.find(token);
        if (it == mReceivers.end())
            return;
        receiver = std::move(it->second);
        mReceivers.erase(it);
    }
    QDBusConnection::sessionBus().disconnect(QString(), objectPath(), interfaceName(),
                                             QStringLiteral("notification"), receiver.get(),
                                             SLOT(notification(QString, QString, QVariantMap)));
    // The receiver may have a delivery queued on its thread.
    receiver.release()->deleteLater();
}

QVariant DistributedNotificationCenter::fromDBus(const QVariant &value)
{
    if (value.typeId() == qMetaTypeId<QDBusArgument>())
        return fromArgument(value.value<QDBusArgument>());
    if (value.typeId() == qMetaTypeId<QDBusVariant>())
        return fromDBus(value.value<QDBusVariant>().variant());
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(kDateMarker))
        return QDateTime::fromString(value.toString().mid(kDateMarker.size()), Qt::ISODateWithMs);
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = fromDBus(it.value());
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = fromDBus(element);
        return list;
    }
    return value;
}

QString DistributedNotificationCenter::objectPath()
{
    return QStringLiteral("/org/kavora/DistributedNotification");
}

QString DistributedNotificationCenter::interfaceName()
{
    return QStringLiteral("org.kavora.DistributedNotification");
}

DistributedNotificationReceiver::DistributedNotificationReceiver(const QString &name,
                                                                 DistributedNotificationCenter::Observer observer)
    : mName(name)
    , mObserver(std::move(observer))
{
}

void DistributedNotificationReceiver::notification(const QString &name, const QString &object,
                                                   const QVariantMap &userInfo)
{
    if (mName.isEmpty() || mName == name)
        mObserver(name, object, DistributedNotificationCenter::fromDBus(userInfo).toMap());
}
