/*
 * Publishes a status item on the session bus as two objects, the item and its menu, each behind an
 * adaptor, and announces its service name to the watcher. The state lives here: a setter stores it
 * and emits a signal, the adaptor relays that signal, and the desktop reads the new value back
 * through the adaptor's properties. Both objects are registered before the first announcement, so
 * a desktop that answers at once finds them.
 */
#include "KavoraMonitor/StatusItem/StatusNotifierItem.h"

#include "KavoraMonitor/StatusItem/DBusMenuExporter.h"
#include "KavoraMonitor/StatusItem/StatusNotifierItemAdaptor.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>

const QString StatusNotifierItem::kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");

// An icon that yields no image at some size is skipped there, so an empty icon gives an empty
// list.
KVDBusImageList pixmapsOf(const QIcon &icon)
{
    KVDBusImageList list;
    for (int size : {16, 22, 32}) {
        QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        QByteArray pixels(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        // The bus wants each pixel as big-endian ARGB.
        auto *words = reinterpret_cast<quint32 *>(pixels.data());
        // ARGB32 rows have no padding, so a 16 by 16 image is 1024 bytes or 256 words. On a
        // little-endian machine opaque red, 0xFFFF0000, lies in memory as 00 00 FF FF and becomes
        // FF FF 00 00.
        for (qsizetype i = 0; i < pixels.size() / 4; ++i)
            words[i] = qToBigEndian(words[i]);
        list.append({image.width(), image.height(), pixels});
    }
    return list;
}

} // namespace

StatusNotifierItem::StatusNotifierItem(QMenu *menu, QObject *parent) : QObject(parent), mMenu(menu)
{
    registerStatusItemDBusTypes();
    // An adaptor attaches itself to its parent and is deleted with it, so no pointer is kept.
    new StatusNotifierItemAdaptor(this);
    // The menu gets an object of its own because ExportAdaptors publishes every adaptor of an
    // object: sharing one would show both interfaces at both paths.
    auto *menuObject = new QObject(this);
    new DBusMenuExporter(menuObject, menu);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The process id keeps the names of several running programs apart: process 4321 gets
    // "org.kde.StatusNotifierItem-4321-1".
    mServiceName = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    bus.registerService(mServiceName);
    bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors);
    bus.registerObject(StatusNotifierItemAdaptor::kMenuPath, menuObject, QDBusConnection::ExportAdaptors);
    auto *watch = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watch, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    // The service watcher reports only registrations still to come, so a watcher already running
    // is told directly.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kItemPath);
    bus.unregisterObject(StatusNotifierItemAdaptor::kMenuPath);
    bus.unregisterService(mServiceName);
}

bool StatusNotifierItem::watcherAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // The connection is tested before its interface is used; a failed query reads as false.
    return bus.isConnected() && bus.interface()->isServiceRegistered(kWatcherService).value();
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << mServiceName;
    // Does not wait for an answer. With no watcher running the call comes to nothing, and the next
    // serviceRegistered repeats it.
    QDBusConnection::sessionBus().asyncCall(call);
}

void StatusNotifierItem::setIcon(const QString &name, const QIcon &icon)
{
    mIconName = name;
    mPixmap = pixmapsOf(icon);
    emit NewIcon();
}

// Takes the icon name as it is now, so after a change of icon the tool tip has to be set again for
// the two to agree.
void StatusNotifierItem::setToolTip(const QString &title, const QString &text)
{
    mToolTip.title = title;
    mToolTip.description = text;
    mToolTip.iconName = mIconName;
    emit NewToolTip();
}

void StatusNotifierItem::setStatus(const QString &status)
{
    if (status == mStatus)
        return;
    mStatus = status;
    emit NewStatus(status);
}
