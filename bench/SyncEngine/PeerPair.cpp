/*
 * Runs two connected syncthing instances for the bench and takes them down again. A long-lived
 * holder process keeps a network namespace open, and start() enters it by the holder's process id
 * for every command that needs the network. Homes are generated first, because each configuration
 * names both device ids, and the configurations are then written over the generated ones before
 * the instances start. Readiness is found by asking each instance about its connection to the
 * other. Homes, shared folders and logs all lie under one temporary folder, and the destructor
 * ends whatever start() got running, also after a failure halfway.
 */
#include "bench/SyncEngine/PeerPair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral("syncthing");

// Ports inside the pair's own namespace: nothing else listens there.
int listenPort(int which)
{
    // Instance 0 listens on 22100 and instance 1 on 22101; writeConfig() uses the same function
    // for the listening and the dialled address, so the two always agree.
    return 22100 + which;
}

int controlPort(int which)
{
    return 18390 + which;
}

QString home(const QTemporaryDir &root, int which)
{
    return root.filePath(QStringLiteral("home%1").arg(which));
}

// Runs one command to its end, at most 60 seconds. A program that can't be started, a crash, a
// timeout and a nonzero exit code all give false. Both out and error may be null, and out is left
// untouched on failure.
bool run(const QStringList &command, QByteArray *out, QString *error)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = command.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

// The network namespace a process is in, as the kernel names it
// ("net:[number]"); Qt's link reading would make a path of it.
QByteArray namespaceOf(const QString &process)
{
    char target[128] = {};
    // readlink() writes no terminating zero, so the returned length sets the size of the array. A
    // link that can't be read gives an empty array.
    const ssize_t length = ::readlink(QStringLiteral("/proc/%1/ns/net").arg(process).toLocal8Bit().constData(), target, sizeof target - 1);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

} // namespace

PeerPair::PeerPair() = default;

PeerPair::~PeerPair()
{
    // The instances end before the holder, and each gets 10 seconds to stop by itself before it is
    // killed. The members are destroyed only after this body, so the temporary folder is still
    // there while the instances shut down.
    for (auto &instance : mInstances) {
        if (!instance)
            continue;
        instance->terminate();
        if (!instance->waitForFinished(10000)) {
            instance->kill();
            instance->waitForFinished(5000);
        }
    }
    if (mHolder.state() != QProcess::NotRunning) {
        mHolder.kill();
        mHolder.waitForFinished(5000);
    }
}

bool PeerPair::installed()
{
    // Looks along PATH for syncthing alone; a missing unshare, nsenter or ip shows up only as a
    // failure of start().
    return !QStandardPaths::findExecutable(kProgram).isEmpty();
}

QStringList PeerPair::inNamespace(const QStringList &command) const
{
    // Needs the holder running, since its process id names the namespace. The "--" ends nsenter's
    // own options, so that options such as --home= reach the command behind it.
    return QStringList{QStringLiteral("nsenter"), QStringLiteral("--net=/proc/%1/ns/net").arg(mHolder.processId()), QStringLiteral("--")} +
           command;
}

bool PeerPair::makeHome(int which, QString *error)
{
    const QString dir = home(mRoot, which);
    if (!run({kProgram, QStringLiteral("generate"), QStringLiteral("--home=") + dir, QStringLiteral("--no-default-folder"),
              QStringLiteral("--skip-port-probing")},
             nullptr, error))
        return false;
    QByteArray id;
    // Prints the id belonging to the keys just generated and exits, so it needs neither the
    // namespace nor a running instance.
    if (!run({kProgram, QStringLiteral("serve"), QStringLiteral("--home=") + dir, QStringLiteral("--device-id")}, &id, error))
        return false;
    mDeviceIds[which] = QString::fromLatin1(id).trimmed();
    QFile generated(QDir(dir).filePath(QStringLiteral("config.xml")));
    if (generated.open(QIODevice::ReadOnly)) {
        // The version is taken from the generated file so that the configuration written later
        // carries the number the installed program uses. It has to be read here, before
        // writeConfig() truncates that file.
        const auto match = QRegularExpression(QStringLiteral("<configuration version=\"(\\d+)\"")).match(QString::fromUtf8(generated.readAll()));
        if (match.hasMatch())
            mConfigVersion = match.captured(1);
    }
    if (mDeviceIds[which].isEmpty() || mConfigVersion.isEmpty()) {
        *error = QStringLiteral("the anchor's generated home has no device id or configuration version");
        return false;
    }
    return QDir().mkpath(folder(which));
}

// The whole configuration, written by the bench over the generated one: the
// two devices at their loopback addresses, the one folder shared by both,
// watching for changes at the shortest delay (as the engines run at the
// tests' short intervals), and every service that would reach out switched
// off. Low priority is off: the engines under measure run at normal priority.
bool PeerPair::writeConfig(int which, QString *error)
{
    QString devices;
    QString folderDevices;
    // Both devices go into both configurations, so mDeviceIds must be filled for 0 and 1 before
    // the first call. With both kinds of announcement off, "dynamic" leads to no address, and
    // instance 1 just waits to be dialled.
    for (int i = 0; i < 2; ++i) {
        // Only the first instance dials: two started together dial each
        // other at the same moments, and each drops the other's connection
        // for its own, again and again.
        const QString address = which == 0 ? QStringLiteral("tcp://127.0.0.1:%1").arg(listenPort(i)) : QStringLiteral("dynamic");
        devices += QStringLiteral("    <device id=\"%1\" name=\"peer%2\" compression=\"metadata\" introducer=\"false\">\n"
                                  "        <address>%3</address>\n"
                                  "    </device>\n")
                       .arg(mDeviceIds[i])
                       .arg(i)
                       .arg(address);
        folderDevices += QStringLiteral("        <device id=\"%1\"></device>\n").arg(mDeviceIds[i]);
    }
    // The first arg() call fills %1 to %4 in one pass; each later call fills the lowest number
    // left, so their order matters. For instance 1 they put 18391 in %5, 1 in %6 and 22101 in %7.
    const QString config =
        QStringLiteral("<configuration version=\"%1\">\n"
                       "    <folder id=\"bench\" label=\"bench\" path=\"%2\" type=\"sendreceive\" rescanIntervalS=\"3600\" "
                       "fsWatcherEnabled=\"true\" fsWatcherDelayS=\"1\">\n"
                       "%3"
                       "    </folder>\n"
                       "%4"
                       "    <gui enabled=\"true\" tls=\"false\">\n"
                       "        <address>127.0.0.1:%5</address>\n"
                       "        <apikey>bench-pair-%6</apikey>\n"
                       "    </gui>\n"
                       "    <options>\n"
                       "        <listenAddress>tcp://127.0.0.1:%7</listenAddress>\n"
                       "        <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
                       "        <localAnnounceEnabled>false</localAnnounceEnabled>\n"
                       "        <relaysEnabled>false</relaysEnabled>\n"
                       "        <natEnabled>false</natEnabled>\n"
                       "        <urAccepted>-1</urAccepted>\n"
                       "        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
                       "        <crashReportingEnabled>false</crashReportingEnabled>\n"
                       "        <startBrowser>false</startBrowser>\n"
                       "        <setLowPriority>false</setLowPriority>\n"
                       "    </options>\n"
                       "</configuration>\n")
            .arg(mConfigVersion, folder(which), folderDevices, devices)
            .arg(controlPort(which))
            .arg(which)
            .arg(listenPort(which));
    QFile file(QDir(home(mRoot, which)).filePath(QStringLiteral("config.xml")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    return true;
}

bool PeerPair::start(QString *error)
{
    if (!mRoot.isValid()) {
        *error = QStringLiteral("no temporary folder for the anchor's homes");
        return false;
    }
    // A process that only holds the namespace, so that both instances and
    // the control calls enter the same one.
    mHolder.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("86400")});
    // This tells only that unshare was launched, not that it has made the namespace, hence the
    // wait below.
    if (!mHolder.waitForStarted(10000)) {
        *error = QStringLiteral("unshare does not start");
        return false;
    }
    // unshare turns into sleep once the namespace is made: wait for that.
    const QByteArray ownNamespace = namespaceOf(QStringLiteral("self"));
    // The timer starts on the first pass that finds the namespace still shared. An unreadable link
    // also differs from the bench's own and ends the loop; the nsenter call that follows must then
    // succeed for start() to go on.
    for (QElapsedTimer made; namespaceOf(QString::number(mHolder.processId())) == ownNamespace;) {
        if (!made.isValid())
            made.start();
        if (made.elapsed() > 10000) {
            *error = QStringLiteral("no network namespace of its own for the anchor (unshare --net needs the right to make one)");
            return false;
        }
        QThread::msleep(10);
    }
    if (!run(inNamespace({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}),
             nullptr, error))
        return false;
    // A loop of its own: the first configuration already needs the second home's device id.
    for (int which = 0; which < 2; ++which) {
        if (!makeHome(which, error))
            return false;
    }
    for (int which = 0; which < 2; ++which) {
        if (!writeConfig(which, error))
            return false;
        mInstances[which] = std::make_unique<QProcess>();
        mInstances[which]->setProcessChannelMode(QProcess::MergedChannels);
        // Output goes to a file rather than a pipe the bench would have to drain, and the timeout
        // message below quotes its end.
        mInstances[which]->setStandardOutputFile(QDir(home(mRoot, which)).filePath(QStringLiteral("out.txt")));
        const QStringList command =
            inNamespace({kProgram, QStringLiteral("serve"), QStringLiteral("--home=") + home(mRoot, which), QStringLiteral("--no-browser"),
                         QStringLiteral("--no-restart"), QStringLiteral("--no-upgrade")});
        // nsenter replaces itself with the program when it enters only a network namespace, so
        // this QProcess holds syncthing's own process id, which terminate() and processId() rely
        // on.
        mInstances[which]->start(command.first(), command.mid(1));
        if (!mInstances[which]->waitForStarted(10000)) {
            *error = QStringLiteral("the anchor does not start");
            return false;
        }
    }
    // Both sides must report the connection. Instance 1 is not asked until instance 0 says yes,
    // and the limit of 120 seconds is checked between rounds of questions.
    for (QElapsedTimer waiting; !(connected(0) && connected(1));) {
        if (!waiting.isValid())
            waiting.start();
        if (waiting.elapsed() > 120000) {
            *error = QStringLiteral("the two anchor instances did not connect; their last output:");
            for (int which = 0; which < 2; ++which) {
                QFile log(QDir(home(mRoot, which)).filePath(QStringLiteral("out.txt")));
                log.open(QIODevice::ReadOnly);
                *error += QLatin1Char('\n') + QString::fromUtf8(log.readAll().right(1500));
            }
            return false;
        }
        QThread::msleep(200);
    }
    return true;
}

bool PeerPair::connected(int which)
{
    QByteArray out;
    // The command line client finds the control address and key in the configuration under --home.
    // Errors are dropped, because an instance that doesn't answer yet is normal while start()
    // polls.
    if (!run(inNamespace({kProgram, QStringLiteral("cli"), QStringLiteral("--home=") + home(mRoot, which), QStringLiteral("show"),
                          QStringLiteral("connections")}),
             &out, nullptr))
        return false;
    const QJsonObject connections = QJsonDocument::fromJson(out).object().value(QStringLiteral("connections")).toObject();
    // Entries are keyed by the peer's device id, and 1 - which picks the other instance.
    // Unreadable output or a missing entry turns into empty objects and ends as false.
    return connections.value(mDeviceIds[1 - which]).toObject().value(QStringLiteral("connected")).toBool();
}

QString PeerPair::folder(int which) const
{
    // The folders lie beside the homes, not in them, so configuration, logs and database never
    // count as shared files.
    return mRoot.filePath(QStringLiteral("folder%1").arg(which));
}

qint64 PeerPair::processId(int which) const
{
    // No process exists for this instance before start() has reached it.
    if (!mInstances[which])
        return -1;
    // The program started watches a child of its own that does the work:
    // that child's is the memory to read. Any of its threads may have
    // started it, and each thread lists its own children.
    const qint64 started = mInstances[which]->processId();
    const QString tasks = QStringLiteral("/proc/%1/task").arg(started);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        // The file lists process ids separated by spaces: "412 415" gives 412, while an empty list
        // converts to 0 and the search moves on to the next thread.
        const qint64 child = children.readAll().trimmed().split(' ').value(0).toLongLong();
        if (child > 0)
            return child;
    }
    // Without a child, the started process itself is the one to measure.
    return started;
}
