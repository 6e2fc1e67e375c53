#include "tests/Kavora/Support/AppTestEnvironment.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "tests/Support/EndsWithTheTest.h"
#include "tests/Support/SpinUntil.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPixmap>
#include <QTcpServer>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

AppTestEnvironment::AppTestEnvironment()
{
    // The ids agree with kAliceUid, so files handed over by giveToAlice belong to the account
    // listed here.
    root.writeFile(QStringLiteral("etc/passwd"),
                   "root:x:0:0:root:/root:/bin/sh\nalice:x:1000:1000:Alice:/home/alice:/bin/sh\n");
    root.writeFile(QStringLiteral("etc/group"), "root:x:0:\nalice:x:1000:\n");
    QDir().mkpath(home());
    QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora")));
    // Where the daemon publishes its port while its service runs.
    QDir().mkpath(root.filePath(QStringLiteral("run/kavora")));
    QDir().mkpath(root.filePath(QStringLiteral("var/log/kavora")));
    // The user is set for the process as a whole, not for this object, so the destructor has to
    // clear it again.
    KVAppUser::set(QStringLiteral("alice"), home());
}

AppTestEnvironment::~AppTestEnvironment()
{
    // The child keeps its log below root, so it is ended here, before the members and with them
    // the folder are destroyed.
    service.stop();
    KVAppUser::set(QString(), QString());
}

bool ServiceStandIn::start(const QString &configPath, const QString &folder, QString *error,
                           const QStringList &extraArguments)
{
#ifdef STANDIN_SERVICE
    // Kept because requests() and setReplyFaults() look for their files in the same folder.
    mFolder = folder;
    endWithTheTest(mProcess);
    mProcess.start(QStringLiteral(STANDIN_SERVICE),
                   QStringList{QStringLiteral("--config=") + configPath, QStringLiteral("--cert-dir=") + folder + QStringLiteral("/ca"),
                    QStringLiteral("--log=") + folder + QStringLiteral("/requests.jsonl")}
                       + extraArguments);
    // Waits until a whole line has arrived. The loop also ends when 20 seconds pass without new
    // output or the child exits; readLine() then gives what there is, possibly nothing.
    auto line = [this] {
        while (!mProcess.canReadLine() && mProcess.waitForReadyRead(20000)) {
        }
        return mProcess.readLine().trimmed();
    };
    if (!mProcess.waitForStarted(10000)) {
        if (error)
            *error = mProcess.errorString();
        return false;
    }
    // The child prints its port first and the path of its certificate second, so the two reads
    // must stay in this order. toUShort() gives 0 for an empty line or one that is no port number,
    // and 0 therefore stands for a failed start.
    mPort = line().toUShort();
    mCaCertificate = QString::fromUtf8(line());
    if (mPort == 0 && error)
        *error = QString::fromUtf8(mProcess.readAllStandardError());
    return mPort > 0 && QFile::exists(mCaCertificate);
#else
    Q_UNUSED(configPath);
    Q_UNUSED(folder);
    Q_UNUSED(extraArguments);
    if (error)
        *error = QStringLiteral("the web-service stand-in is not built");
    return false;
#endif
}

void ServiceStandIn::stop()
{
    // Makes a second call harmless: the environment's destructor stops the service and
    // ServiceStandIn's own destructor calls this again.
    if (mProcess.state() == QProcess::NotRunning)
        return;
    mProcess.kill();
    mProcess.waitForFinished();
}

bool ServiceStandIn::setReplyFaults(const QJsonObject &faults) const
{
    const QString path = mFolder + QStringLiteral("/reply-faults.json");
    // Removing a plan that was never written counts as success.
    if (faults.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QFile file(path);
    // The text is flushed and the file closed when file goes out of scope on return.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(faults).toJson()) > 0;
}

QList<QJsonObject> ServiceStandIn::requests() const
{
    QFile log(mFolder + QStringLiteral("/requests.jsonl"));
    QList<QJsonObject> entries;
    // A log that cannot be opened, for instance before it exists, reads as no requests.
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n')) {
            // A log ending in a newline splits into one piece more than it has entries: two lines
            // give three pieces, the last one empty.
            if (!line.isEmpty())
                entries.append(QJsonDocument::fromJson(line).object());
        }
    }
    return entries;
}

QList<QJsonObject> ServiceStandIn::requestsTo(const QString &path) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &request : requests())
        if (request.value(QStringLiteral("path")).toString() == path)
            found << request;
    return found;
}

quint16 closedLoopbackPort()
{
    // Port 0 lets the system pick a free port, which is noted before the listener closes. Nothing
    // holds it afterwards. The result is 0 when no listener could be opened.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QJsonObject storageServiceAccount(const QString &password, const QJsonObject &extra)
{
    QJsonObject fields{{QStringLiteral("password"), password},
                       {QStringLiteral("server"), QStringLiteral("storage.kavora.test")},
                       {QStringLiteral("accountType"), QStringLiteral("TRSYNC")}};
    // insert() replaces an existing key, so an "accountType" in extra takes the place of "TRSYNC".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        fields.insert(it.key(), it.value());
    return fields;
}

void writeAppSettings(const QString &home, quint16 servicePort, const QString &caCertificate, const QJsonObject &extra)
{
    QVariantMap settings = extra.toVariantMap();
    // A search for devices goes to the discard port of the loopback unless
    // a test answers it: never to the local network's multicast group.
    if (!settings.contains(QStringLiteral("DeviceDiscoveryAddress")))
        settings.insert(QStringLiteral("DeviceDiscoveryAddress"), QStringLiteral("127.0.0.1:9"));
    // Port 0 means there is no service, and the settings then get no address besides what extra
    // brings.
    if (servicePort > 0) {
        settings.insert(QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(servicePort));
        settings.insert(QStringLiteral("WebApplicationURL"), QStringLiteral("https://127.0.0.1:%1").arg(servicePort));
        settings.insert(QStringLiteral("TrustedCertificateFile"), caCertificate);
    }
    // Entered a second time so that the caller's values win over the addresses just set; the first
    // copy was needed for the discovery check above.
    for (const QString &key : extra.keys())
        settings.insert(key, extra.value(key).toVariant());
    const QString path = home + QStringLiteral("/.config/kavora/Kavora.plist");
    QDir().mkpath(QFileInfo(path).absolutePath());
    PropertyList::writeFile(path, settings);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool AppTestEnvironment::startService(const QJsonObject &accounts, QString *error)
{
    // The server name has to be the one storageServiceAccount() puts into an account, or the
    // account would point at a server this plan does not list.
    const QJsonObject config{{QStringLiteral("servers"), QJsonObject{{QStringLiteral("storage.kavora.test"), QStringLiteral("storage")}}},
                             {QStringLiteral("accounts"), accounts}};
    const QString configPath = root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());
    if (!service.start(configPath, root.path(), error))
        return false;
    // Only now are the port and the certificate path known; settings written before the start
    // would carry port 0.
    writeSettings();
    return true;
}

void AppTestEnvironment::writeSettings(const QJsonObject &extra)
{
    writeAppSettings(home(), service.port(), service.caCertificate(), extra);
}

void AppTestEnvironment::giveToAlice(const QString &path) const
{
    // The user id serves as the group id too, as both are 1000 in the files written by the
    // constructor. Changing the owner normally takes root; without that right the call fails and
    // the files stay as they are, with no report to the caller.
    if (::chown(QFile::encodeName(path).constData(), kAliceUid, kAliceUid) != 0)
        return;
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        // lchown() changes a symbolic link itself, so a link below the folder does not hand over
        // what it points to.
        if (::lchown(QFile::encodeName(entry).constData(), kAliceUid, kAliceUid) != 0)
            return;
    }
}

int fileMode(const QString &path)
{
    struct stat status;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600 for a
    // regular file becomes 0600. stat() follows links, so a link shows its target's mode.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QPixmap layOutAndGrab(QWidget *widget)
{
    // The first picture is thrown away: drawing a hidden widget makes it lay itself out, which can
    // post further layout requests. These are delivered before the second grab.
    widget->grab();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return widget->grab();
}

bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    // Dialogs keep their own size. Another widget grows to at least 900 by 600 and stays so
    // afterwards: 700 by 800 becomes 900 by 800.
    if (!qobject_cast<QDialog *>(widget))
        widget->resize(widget->size().expandedTo(QSize(900, 600)));
    return layOutAndGrab(widget).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

namespace {

void sendKey(QWidget *target, int key, const QString &text)
{
    QWidget *receiver = target ? target : QApplication::focusWidget();
    if (!receiver)
        return;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(receiver, &press);
    QApplication::processEvents();
    // The press may have moved the focus or closed the window, so the focus widget is looked up
    // anew for the release. A target given by the caller is used again as it is and must outlive
    // the press.
    if (QWidget *still = target ? target : QApplication::focusWidget())
        QApplication::sendEvent(still, &release);
    QApplication::processEvents();
}

} // namespace

void pressKey(int key, QWidget *target)
{
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : key == Qt::Key_Space ? QStringLiteral(" ")
                         : key == Qt::Key_Tab  ? QStringLiteral("\t")
                                               : QString();
    sendKey(target, key, text);
}

void typeText(const QString &text, QWidget *target)
{
    // The key code is counted from A or 0, so "c" becomes Key_A + 2 and "7" Key_0 + 7. Other
    // characters go out as Key_unknown and are carried by the event's text alone.
    for (const QChar c : text)
        sendKey(target, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : Qt::Key_unknown,
                QString(c));
}

QImage photographScreen(QWidget *window)
{
    for (int round = 0; round < 10; ++round)
        QApplication::processEvents();
    QElapsedTimer settle;
    settle.start();
    spinUntil([&] { return settle.elapsed() > 300; }, 1000);
    // On an X server window 0 stands for the whole screen, so other windows and popups are in the
    // picture too.
    const QPixmap picture = QGuiApplication::platformName() == QLatin1String("xcb") ? QGuiApplication::primaryScreen()->grabWindow(0)
                                                                                     : window->grab();
    return picture.toImage();
}

bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    window->raise();
    return spinUntil([window] { return window->isActiveWindow(); }, 5000);
}
