/*
 * Carries messages between processes over the D-Bus session bus. An instance claims a bus name
 * made from its local name and exports a receiver object there; a peer reaches it by calling one
 * method on that object. Outgoing messages are built on the caller's thread and handed with a
 * shared Link to another thread, which makes the blocking call. The local name must be set before
 * listening starts, and both names before a message is sent, because they are read at that moment.
 */
#include "CommonSources/MessageSending/MessageSendingModule.h"

#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/MessageSending/MessageSendingDelegate.h"
#include "CommonSources/MessageSending/MessageSendingReceiver.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QThread>
#include <QtDebug>
#include <thread>

#include <csignal>
#include <unistd.h>

namespace {

const QString kBusPrefix = QStringLiteral("org.kavora.MessageSending.");
// D-Bus refuses bus names longer than this.
constexpr int kMaxBusNameLength = 255;

QMutex gTraceLock;
std::function<void(const QString &)> gTraceWriter;

// Letters and digits stay, and every other byte of the UTF-8 form becomes an underscore and two
// hex digits: "My App" gives "My_20App", "7z" gives "_37z". An underscore is escaped too, as
// "_5F", so plain text cannot be mistaken for an escape.
QString escapedElement(const QString &name)
{
    QString element;
    for (const char byte : name.toUtf8()) {
        const uchar c = uchar(byte);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // A bus name element may not start with a digit.
        if (plain && !(element.isEmpty() && c >= '0' && c <= '9'))
            element += QChar(c);
        else
            element += QStringLiteral("_%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return element.isEmpty() ? QStringLiteral("_") : element;
}

} // namespace

// The module's private bus connection, shared with the threads that send on
// it, so a message in flight outlives the module without harm.
struct MessageSendingModule::Link
{
    // Qt hands back the existing connection when a name is reused, so the process id and a counter
    // give each Link one of its own.
    Link()
        : name(QStringLiteral("kavora-message-%1-%2").arg(getpid()).arg(counter.fetchAndAddRelaxed(1)))
        , connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
    }
    ~Link() { QDBusConnection::disconnectFromBus(name); }

    // Waits up to kTimeoutMs for the peer's reply and drops it, errors included, so the sender
    // never learns whether the message arrived. The lock lets one call at a time through a Link; a
    // slow peer holds up the other sends on it.
    void deliver(const QString &busName, const QVariantList &message)
    {
        QMutexLocker lock(&sendLock);
        if (!connection.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(busName, objectPath(), interfaceName(),
                                                           QStringLiteral("didReceiveDataFromOtherProcess"));
        // The list is wrapped in one variant to travel as a single argument; passed bare, its four
        // entries would become four arguments.
        call.setArguments({QVariant::fromValue(message)});
        connection.call(call, QDBus::Block, kTimeoutMs);
    }

    static inline QAtomicInteger<int> counter = 0;
    // Must stay declared before the connection, whose initializer uses it.
    QString name;
    QDBusConnection connection;
    QMutex sendLock;
};

MessageSendingModule::MessageSendingModule()
    : mLink(std::make_shared<Link>())
    , mAcceptedUid(getuid())
{
}

// Each thread has ended before the object living on it is deleted, so no handler can still be
// running in that object. A send in progress is waited for, but detached senders are not: they
// hold their own share of the Link, and the bus connection closes with the last share.
MessageSendingModule::~MessageSendingModule()
{
    stopListening();
    for (QThread *thread : {mListenThread, mSenderThread}) {
        if (thread) {
            thread->quit();
            thread->wait();
        }
    }
    delete mReceiver;
    delete mSender;
    delete mListenThread;
    delete mSenderThread;
}

void MessageSendingModule::setDelegate(MessageSendingDelegate *delegate)
{
    mDelegate = delegate;
}

MessageSendingDelegate *MessageSendingModule::delegate() const
{
    return mDelegate;
}

void MessageSendingModule::setupConnection(const QString &localName, const QString &remoteName)
{
    // A peer that goes away mid-write must not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    setLocalHost(localName);
    setRemoteHost(remoteName);
    listenForRequests();
}

// Can be called again: an earlier registration is dropped first, while the thread and receiver are
// made once and kept. Without a local name or a bus connection it returns quietly, and
// isListening() stays false.
void MessageSendingModule::listenForRequests()
{
    stopListening();
    const QString localName = getLocalHost();
    if (localName.isEmpty() || !mLink->connection.isConnected())
        return;
    if (!mListenThread) {
        mListenThread = new QThread;
        mListenThread->setObjectName(QStringLiteral("MessageSendingListener"));
        mListenThread->start();
        mReceiver = new MessageSendingReceiver(this);
        mReceiver->moveToThread(mListenThread);
    }
    QDBusConnection &bus = mLink->connection;
    // The object is exported before the name is claimed, so a peer that sees the name already
    // finds something to call.
    if (!bus.registerObject(objectPath(), mReceiver, QDBusConnection::ExportScriptableSlots))
        return;
    // A later instance with the same local name takes the name over from an earlier one that
    // allowed it, as this one does.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        busNameForRegisteredName(localName), QDBusConnectionInterface::ReplaceExistingService,
        QDBusConnectionInterface::AllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(objectPath());
        trace(QStringLiteral("MessageSendingModule: could not register %1").arg(localName));
        return;
    }
    mListening = true;
}

void MessageSendingModule::stopListening()
{
    if (!mListening)
        return;
    mListening = false;
    mLink->connection.interface()->unregisterService(busNameForRegisteredName(getLocalHost()));
    mLink->connection.unregisterObject(objectPath());
}

QVariantList MessageSendingModule::buildMessage(const QVariant &payload, qint32 type) const
{
    return {DistributedNotificationCenter::toDBus(payload), QString::number(type), getLocalHost(), getRemoteHost()};
}

void MessageSendingModule::sendIPCMessage(const QVariant &payload, qint32 type, bool runInThread)
{
    if (!payload.isValid())
        return;
    // Message and destination are fixed here, so a later change of names does not redirect a
    // message still waiting.
    const QVariantList message = buildMessage(payload, type);
    const QString busName = busNameForRegisteredName(getRemoteHost());
    std::shared_ptr<Link> link = mLink;
    // A detached thread per message keeps no order among messages; the shared sender thread below
    // takes them in the order they were queued.
    if (runInThread) {
        std::thread([link, busName, message] { link->deliver(busName, message); }).detach();
        return;
    }
    if (!mSenderThread) {
        mSenderThread = new QThread;
        mSenderThread->setObjectName(QStringLiteral("MessageSendingSender"));
        mSenderThread->start();
        mSender = new QObject;
        mSender->moveToThread(mSenderThread);
    }
    QMetaObject::invokeMethod(mSender, [link, busName, message] { link->deliver(busName, message); },
                              Qt::QueuedConnection);
}

void MessageSendingModule::didReceiveDataFromOtherProcess(const QVariantList &message)
{
    if (mDelegate)
        mDelegate->didReceiveIPCMessage(message);
}

void MessageSendingModule::closeConnection(const QString &name)
{
    if (name == getLocalHost())
        stopListening();
}

// While data is being received the answer is false, and listening stops; it stays false until
// resetCurrentlyReceivingData() is called.
bool MessageSendingModule::applicationShouldTerminate()
{
    if (!mCurrentlyReceivingData)
        return true;
    stopListening();
    return false;
}

void MessageSendingModule::closeIPCConnection()
{
    if (mCurrentlyReceivingData)
        stopListening();
}

void MessageSendingModule::setCurrentlyReceivingData()
{
    mCurrentlyReceivingData = true;
}

void MessageSendingModule::resetCurrentlyReceivingData()
{
    mCurrentlyReceivingData = false;
}

bool MessageSendingModule::isListening() const
{
    return mListening;
}

QString MessageSendingModule::getLocalHost() const
{
    QMutexLocker lock(&mNamesLock);
    return mLocalHost;
}

void MessageSendingModule::setLocalHost(const QString &name)
{
    QMutexLocker lock(&mNamesLock);
    mLocalHost = name;
}

QString MessageSendingModule::getRemoteHost() const
{
    QMutexLocker lock(&mNamesLock);
    return mRemoteHost;
}

void MessageSendingModule::setRemoteHost(const QString &name)
{
    QMutexLocker lock(&mNamesLock);
    mRemoteHost = name;
}

void MessageSendingModule::setAcceptedUid(uid_t uid)
{
    mAcceptedUid = uid;
}

uid_t MessageSendingModule::acceptedUid() const
{
    return mAcceptedUid;
}

// Sender and listener both derive the bus name here, so they must agree on this mapping. A name
// too long is cut to 190 characters (255 - 64 - 1), then an underscore and the 64 hex digits of
// the full name's SHA-256 follow, which keeps long names with the same beginning apart.
QString MessageSendingModule::busNameForRegisteredName(const QString &name)
{
    const QString full = kBusPrefix + escapedElement(name);
    if (full.size() <= kMaxBusNameLength)
        return full;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
    return full.left(kMaxBusNameLength - digest.size() - 1) + QLatin1Char('_') + digest;
}

QString MessageSendingModule::objectPath()
{
    return QStringLiteral("/MessageSendingModule");
}

QString MessageSendingModule::interfaceName()
{
    return QStringLiteral("org.kavora.MessageSending");
}

void MessageSendingModule::setTraceWriter(std::function<void(const QString &)> writer)
{
    QMutexLocker lock(&gTraceLock);
    gTraceWriter = std::move(writer);
}

// The writer runs with the lock held, so it must not call trace() or setTraceWriter() itself: the
// mutex is not recursive and the thread would block forever. With no writer set, lines go to Qt's
// warning output.
void MessageSendingModule::trace(const QString &line)
{
    QMutexLocker lock(&gTraceLock);
    if (gTraceWriter)
        gTraceWriter(line);
    else
        qWarning().noquote() << line;
}
