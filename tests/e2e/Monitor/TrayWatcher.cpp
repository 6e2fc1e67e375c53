/*
 * Serves two D-Bus objects, the tray item registry and the settings portal, from a worker thread,
 * and acts as a D-Bus client of the newest registered item. start() must succeed first: it opens
 * the named bus connection that the reads and clicks later look up by name. From there item()
 * picks the service, property() and the menu calls query it with blocking calls, and readImages()
 * and readNode() unpack the replies. The registered list is shared between the threads, so a mutex
 * guards it.
 */
#include "tests/e2e/Monitor/TrayWatcher.h"

#include "tests/e2e/Support/Polling.h"

#include <QColor>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <algorithm>

QStringList StatusNotifierWatcherStandIn::items() const
{
    // Registrations arrive in the worker thread while a test reads from its own, so the caller
    // gets a copy made under the lock.
    QMutexLocker lock(&mLock);
    return mItems;
}

void StatusNotifierWatcherStandIn::RegisterStatusNotifierItem(const QString &service)
{
    QMutexLocker lock(&mLock);
    // A service that registers twice keeps its first place, and the order of the list is what
    // item() relies on to find the newest.
    if (!mItems.contains(service))
        mItems.append(service);
}

void SettingsPortalStandIn::setColourScheme(uint scheme)
{
    // Stored before the signal goes out, so a client that answers the signal with Read() already
    // gets the new value.
    mScheme = scheme;
    emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QDBusVariant(scheme));
}

QDBusVariant SettingsPortalStandIn::Read(const QString &group, const QString &key)
{
    // Only this pair has a value; another group or key is answered with an empty string, not with
    // a D-Bus error.
    const bool scheme = group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme");
    // As the older portals answer: the value in one variant more.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme ? QVariant(uint(mScheme)) : QVariant(QString()))));
}

void TrayWatcher::setColourScheme(uint scheme)
{
    // Runs in the portal's own thread and returns once the signal has been emitted there. The
    // blocking call needs a running mThread and a caller in another thread, otherwise it would
    // never return.
    QMetaObject::invokeMethod(&mPortal, [this, scheme] { mPortal.setColourScheme(scheme); }, Qt::BlockingQueuedConnection);
}

TrayWatcher::~TrayWatcher()
{
    // The name is set even when start() failed to connect, and the thread may be running after a
    // later failure, so the two are checked separately.
    if (!mConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(mConnectionName);
    if (mThread.isRunning()) {
        // An object can only be pushed to another thread from the one it lives in, so the move
        // back is done inside the worker. It must finish before quit(), while an event loop is
        // still there to run it; the members are then destroyed in a thread they belong to.
        QMetaObject::invokeMethod(&mWatcher, [this] {
            mWatcher.moveToThread(mThread.thread());
            mPortal.moveToThread(mThread.thread());
        }, Qt::BlockingQueuedConnection);
        mThread.quit();
        mThread.wait();
    }
}

bool TrayWatcher::start(const QString &address, QString *error)
{
    // The name is fixed, and connectToBus() hands back an existing connection of the same name, so
    // one watcher at a time can be in use in a process.
    mConnectionName = QStringLiteral("tray-watcher");
    QDBusConnection bus = QDBusConnection::connectToBus(address, mConnectionName);
    if (!bus.isConnected()) {
        *error = bus.lastError().message();
        return false;
    }
    // It answers from its own thread while the test waits on something else.
    mThread.start();
    // The portal's signal relay is made as its child, before it moves.
    const bool portal = bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &mPortal,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    mWatcher.moveToThread(&mThread);
    mPortal.moveToThread(&mThread);
    // The bus names are claimed last, after both objects are in place, so a client that sees a
    // name appear finds its object answering. The first failure ends the chain, and the destructor
    // cleans up what was already started.
    if (!portal || !bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &mWatcher,
                                       QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        *error = bus.lastError().message();
        return false;
    }
    return true;
}

QString TrayWatcher::item() const
{
    const QStringList list = items();
    // The last one is the newest; an empty string tells the callers that nothing has registered
    // yet.
    return list.isEmpty() ? QString() : list.last();
}

namespace {

QVariant property(const QString &connection, const QString &service, const QString &path, const QString &interface,
                  const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    // Waits at most five seconds. An error, a timeout or an empty reply gives an invalid QVariant,
    // which callers see as an empty string or as a value that can't be converted.
    const QDBusMessage reply = QDBusConnection(connection).call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

// Images a(iiay): width, height, ARGB pixels; how many are whole.
// The images of an (iiay) array, ARGB in network byte order; the mean
// lightness of the largest one's opaque pixels goes to *lightness.
int readImages(const QDBusArgument &argument, int *lightness = nullptr)
{
    int whole = 0;
    int largest = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        // Four bytes a pixel: a 22 by 22 image must bring 1936 bytes. The width check keeps an
        // empty 0 by 0 image from counting as whole.
        const bool complete = width > 0 && pixels.size() == width * height * 4;
        whole += complete;
        // The image is already counted and read past here, so skipping affects the lightness
        // alone. Of two images of equal size the first is kept.
        if (!complete || !lightness || width * height <= largest)
            continue;
        largest = width * height;
        qint64 sum = 0;
        qint64 opaque = 0;
        for (qsizetype at = 0; at + 3 < pixels.size(); at += 4) {
            // Alpha is the first byte of a pixel; below 200 it stays out of the mean. The cast
            // matters where char is signed: 0xFF would read as -1 and a solid pixel would be
            // dropped.
            if (uchar(pixels.at(at)) < 200)
                continue;
            // One white and one black pixel give (255 + 0) / 2 = 127; with no pixel opaque enough
            // the result is -1.
            sum += QColor(uchar(pixels.at(at + 1)), uchar(pixels.at(at + 2)), uchar(pixels.at(at + 3))).lightness();
            ++opaque;
        }
        *lightness = opaque ? int(sum / opaque) : -1;
    }
    argument.endArray();
    return whole;
}

// One menu node: (ia{sv}av).
void readNode(const QDBusArgument &argument, int depth, QList<TrayMenuEntry> *entries)
{
    TrayMenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    entry.depth = depth;
    // Underscores mark access keys, so "_Open" becomes "Open" and callers can look entries up by
    // the visible text.
    entry.label = properties.value(QStringLiteral("label")).toString().replace(QLatin1String("_"), QString());
    // A menu may leave out properties that have their default value, so a missing "enabled" or
    // "visible" means true.
    entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
    // Id 0 is the invisible root, so top-level entries have depth 1. A parent is appended before
    // its children, which keeps the list in the order the menu is read.
    if (entry.id != 0)
        entries->append(entry);
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        // Children come as an array of variants, so each is unwrapped before it can be read as a
        // node.
        argument >> child;
        readNode(qvariant_cast<QDBusArgument>(child.variant()), depth + 1, entries);
    }
    argument.endArray();
    argument.endStructure();
}

} // namespace

TrayItemState TrayWatcher::itemState() const
{
    TrayItemState state;
    // Taken once, so all the properties come from the same service even if another registers
    // meanwhile. They are still separate calls, not one snapshot.
    const QString service = item();
    if (service.isEmpty())
        return state;
    const QString interface = QStringLiteral("org.kde.StatusNotifierItem");
    const QString path = QStringLiteral("/StatusNotifierItem");
    state.iconName = property(mConnectionName, service, path, interface, QStringLiteral("IconName")).toString();
    state.status = property(mConnectionName, service, path, interface, QStringLiteral("Status")).toString();
    // (sa(iiay)ss): icon name, images, title, text.
    const QVariant tip = property(mConnectionName, service, path, interface, QStringLiteral("ToolTip"));
    if (tip.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(tip);
        QString icon;
        argument.beginStructure();
        argument >> icon;
        // The count is dropped, but the images must be read to bring the argument to the title and
        // text behind them.
        readImages(argument);
        argument >> state.toolTipTitle >> state.toolTipText;
        argument.endStructure();
    }
    const QVariant pixmaps = property(mConnectionName, service, path, interface, QStringLiteral("IconPixmap"));
    if (pixmaps.canConvert<QDBusArgument>()) {
        // Without a usable image iconLightness keeps its default of -1.
        state.pixmapCount = readImages(qvariant_cast<QDBusArgument>(pixmaps), &state.iconLightness);
    }
    return state;
}

QString TrayWatcher::menuPath() const
{
    return qvariant_cast<QDBusObjectPath>(property(mConnectionName, item(), QStringLiteral("/StatusNotifierItem"),
                                                   QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")))
        .path();
}

QList<TrayMenuEntry> TrayWatcher::menu(const QStringList &opened) const
{
    QList<TrayMenuEntry> entries;
    const QString service = item();
    if (service.isEmpty())
        return entries;
    const QString path = menuPath();
    const auto layout = [&] {
        QList<TrayMenuEntry> read;
        QDBusMessage request = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"),
                                                              QStringLiteral("GetLayout"));
        // Parent 0, depth -1 and no property names ask for the whole tree with all its properties.
        request << 0 << -1 << QStringList();
        const QDBusMessage reply = QDBusConnection(mConnectionName).call(request, QDBus::Block, 5000);
        // The first argument is the layout's revision, the second the root node. A failed call
        // leaves the list empty.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= 2)
            readNode(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), 0, &read);
        return read;
    };
    // As a tray does before it draws a menu: the top one, then each
    // submenu the user opens, in turn.
    const auto aboutToShow = [&](int id) {
        QDBusMessage opening = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"),
                                                              QStringLiteral("AboutToShow"));
        opening << id;
        QDBusConnection(mConnectionName).call(opening, QDBus::Block, 5000);
    };
    aboutToShow(0);
    for (const QString &label : opened) {
        // Read anew for each label, because opening one submenu may be what fills in the entry to
        // open next.
        const QList<TrayMenuEntry> shown = layout();
        // The first entry with the label counts, at whatever depth; a label that isn't found is
        // skipped and the rest are still opened.
        const auto found = std::find_if(shown.cbegin(), shown.cend(), [&](const TrayMenuEntry &entry) { return entry.label == label; });
        if (found != shown.cend())
            aboutToShow(found->id);
    }
    return layout();
}

bool TrayWatcher::click(const QString &label) const
{
    const QList<TrayMenuEntry> entries = menu();
    for (const TrayMenuEntry &entry : entries) {
        if (entry.label != label)
            continue;
        const QString service = item();
        QDBusMessage event = QDBusMessage::createMethodCall(service, menuPath(),
                                                            QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        // The types form the call's signature, isvu: the data has to be wrapped in a variant and
        // the timestamp has to be unsigned.
        event << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
        // Only the first match is clicked, enabled or not; an error or a timeout also gives false.
        return QDBusConnection(mConnectionName).call(event, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }
    return false;
}

bool TrayWatcher::clickWhenEnabled(const QString &label) const
{
    // click() reads the menu again after the wait, so it uses the entry's current id rather than
    // one remembered from polling.
    return waitFor([&] {
        const QList<TrayMenuEntry> entries = menu();
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&](const TrayMenuEntry &entry) { return entry.label == label && entry.enabled; });
    }) && click(label);
}

bool TrayWatcher::shows(const std::function<bool(const TrayItemState &)> &check, TrayItemState *last, int timeoutMs) const
{
    // last must not be null; it is overwritten on each poll, so after a timeout it holds the state
    // that failed the check.
    return waitFor([&] {
        *last = itemState();
        return check(*last);
    }, timeoutMs);
}
