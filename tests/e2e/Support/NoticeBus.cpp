/*
 * Runs a private dbus-daemon and takes the desktop notification service's name on it, so that
 * notices sent there are recorded instead of shown. start brings up the daemon, then the
 * connection, then the recorder on its own thread; the destructor takes down whatever of these was
 * reached. Notify runs on that thread while the test reads notices(), so both hold the same lock.
 */
#include "tests/e2e/Support/NoticeBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QList<RecordedNotice> NoticeRecorder::notices() const
{
    QMutexLocker locker(&mLock);
    return mNotices;
}

uint NoticeRecorder::Notify(const QString &application, uint, const QString &, const QString &title, const QString &body,
                            const QStringList &, const QVariantMap &, int)
{
    QMutexLocker locker(&mLock);
    mNotices.append({application, title, body});
    // The new count serves as the notice's id: the first gets 1, and 0 is never returned, as the
    // notification protocol demands. The id to replace is ignored, so an update is recorded as one
    // more notice.
    return uint(mNotices.size());
}

NoticeBus::~NoticeBus()
{
    if (!mConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(mConnectionName);
    if (mThread.isRunning()) {
        // Only the thread an object lives in may move it away, so the recorder's own thread does
        // it. The call blocks because that thread's event loop must still be running to carry it
        // out, before quit ends it.
        QMetaObject::invokeMethod(&mRecorder, [this] { mRecorder.moveToThread(mThread.thread()); },
                                  Qt::BlockingQueuedConnection);
        mThread.quit();
        mThread.wait();
    }
    if (mDaemon.state() != QProcess::NotRunning) {
        mDaemon.kill();
        mDaemon.waitForFinished();
    }
}

bool NoticeBus::start(const QString &socketPath, uid_t uid, gid_t gid, QString *error)
{
    const QString folder = QFileInfo(socketPath).path();
    QDir().mkpath(folder);
    if (::chown(QFile::encodeName(folder).constData(), uid, gid) != 0) {
        *error = QStringLiteral("cannot give %1 to the user").arg(folder);
        return false;
    }
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The open policy lets users other than the daemon's own connect, which a session bus refuses
    // by default: here the test and the given user may differ.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>\n"
                              "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                              "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n")
                   .arg(socketPath)
                   .toUtf8());
    file.close();
    mDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // The printed address is the sign that the bus listens, so the socket file exists by the time
    // its owner is changed below.
    if (!mDaemon.waitForStarted() || !mDaemon.waitForReadyRead(10000)) {
        *error = QStringLiteral("the bus did not start: ") + QString::fromUtf8(mDaemon.readAllStandardError());
        return false;
    }
    const QString address = QString::fromUtf8(mDaemon.readLine()).trimmed();
    // A user's session bus is the user's socket, as the runtime folder's is
    // on a desktop (the daemon looks for one of the user's).
    if (::chown(QFile::encodeName(socketPath).constData(), uid, gid) != 0) {
        *error = QStringLiteral("cannot give %1 to the user").arg(socketPath);
        return false;
    }
    mConnectionName = QStringLiteral("notice-recorder");
    QDBusConnection bus = QDBusConnection::connectToBus(address, mConnectionName);
    if (!bus.isConnected()) {
        *error = bus.lastError().message();
        return false;
    }
    // The recorder answers from its own thread while the test waits on
    // something else.
    mThread.start();
    mRecorder.moveToThread(&mThread);
    // The object is exported before the name is taken, so a client that sees the name finds the
    // recorder behind it.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &mRecorder, QDBusConnection::ExportScriptableSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        *error = bus.lastError().message();
        return false;
    }
    return true;
}

bool NoticeBus::stopAnswering()
{
    // Only the name is given up; the connection and the notices recorded so far stay.
    return QDBusConnection(mConnectionName).unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}
