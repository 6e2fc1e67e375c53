// Starts the WebSocket flow's hubs of many accounts in one process against
// the stand-in dashboard, the way the daemon runs them, and prints what an
// idle hub costs and how many frames the hubs keep up with:
//   - resident memory and threads per connected hub;
//   - heartbeats per second while idle (the dashboard announces a 5 s
//     time-out, so each hub pings every 3 s);
//   - answered requests per second when the dashboard sends every hub a
//     burst of used-space requests (the stand-in, which records every frame
//     in its store file, is part of what this measures).
// Arguments: the number of hubs (50), the idle seconds (30) and the
// requests per hub of the burst (20).
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

int threads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class Dashboard
{
public:
    bool start(const QTemporaryDir &root)
    {
        mFolder = root.filePath(QStringLiteral("service"));
        QDir().mkpath(mFolder);
        QFile config(root.filePath(QStringLiteral("standins.json")));
        if (!config.open(QIODevice::WriteOnly) || config.write("{}") < 0)
            return false;
        config.close();
        mProcess.start(QStringLiteral(STANDIN_SERVICE),
                       {QStringLiteral("--config=") + config.fileName(), QStringLiteral("--cert-dir=") + mFolder + QStringLiteral("/ca"),
                        QStringLiteral("--log=") + mFolder + QStringLiteral("/requests.jsonl")});
        if (!mProcess.waitForReadyRead(20000))
            return false;
        mPort = mProcess.readLine().trimmed().toUShort();
        while (!mProcess.canReadLine() && mProcess.waitForReadyRead(5000)) {
        }
        mCa = QString::fromLocal8Bit(mProcess.readLine().trimmed());
        return mPort > 0;
    }
    ~Dashboard()
    {
        mProcess.kill();
        mProcess.waitForFinished();
    }
    QByteArray control(const QString &what, const QString &form = QString())
    {
        QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--cacert"), mCa};
        if (!form.isNull())
            arguments << QStringLiteral("--data") << form;
        arguments << QStringLiteral("https://127.0.0.1:%1/dashboard/control/%2").arg(mPort).arg(what);
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments);
        curl.waitForFinished(60000);
        return curl.readAllStandardOutput();
    }
    // Sum of a count over every computer, and how many are connected.
    qint64 total(const char *key, int *connected = nullptr) const
    {
        QFile file(mFolder + QStringLiteral("/dashboard-store.json"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        qint64 sum = 0;
        int open = 0;
        for (const QJsonValue &computer : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("computers")).toObject()) {
            sum += computer.toObject().value(QLatin1String(key)).toInteger();
            open += computer.toObject().value(QStringLiteral("connected")).toBool() ? 1 : 0;
        }
        if (connected)
            *connected = open;
        return sum;
    }
    quint16 port() const { return mPort; }
    QString ca() const { return mCa; }

private:
    QProcess mProcess;
    QString mFolder;
    QString mCa;
    quint16 mPort = 0;
};

bool waitUntil(const std::function<bool()> &done, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QThread::msleep(200);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int hubs = argc > 1 ? std::atoi(argv[1]) : 50;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const int burst = argc > 3 ? std::atoi(argv[3]) : 20;
    QTemporaryDir root;
    qputenv("KAVORA_ROOT", root.path().toLocal8Bit());
    QCoreApplication application(argc, argv);
    Dashboard dashboard;
    if (!dashboard.start(root)) {
        std::fprintf(stderr, "the stand-in dashboard did not start\n");
        return 1;
    }
    dashboard.control(QStringLiteral("ws/timeout"), QStringLiteral("seconds=5"));
    const int socketPort = QJsonDocument::fromJson(dashboard.control(QStringLiteral("ws/port"))).object().value(QStringLiteral("port")).toInt();
    QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora")));
    PropertyList::writeFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")),
                            QVariantMap{{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(dashboard.port())},
                                        {QStringLiteral("TrustedCertificateFile"), dashboard.ca()},
                                        {QStringLiteral("RemoteManagePort"), dashboard.port()},
                                        {QStringLiteral("RemoteWebSocketPort"), socketPort}});

    ConnectedChannels::create(); // the remote-management thread, before the count
    QThread::msleep(500);
    const qint64 memoryBefore = residentKiB();
    const int threadsBefore = threads();
    std::vector<std::shared_ptr<ConnectedChannels>> running;
    const QString token = DashboardServerTime::encryptServerTime(QDateTime::currentSecsSinceEpoch());
    for (int i = 0; i < hubs; ++i) {
        running.push_back(ConnectedChannels::create());
        running.back()->setParams({{QStringLiteral("userName"), QStringLiteral("bench%1").arg(i)},
                                   {QStringLiteral("profileName"), QStringLiteral("p%1").arg(i)},
                                   {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")},
                                   {QStringLiteral("shouldFollowPollingFlow"), false},
                                   {QStringLiteral("passwd"), QString()},
                                   {QStringLiteral("disableState"), false},
                                   {QStringLiteral("parentName"), QStringLiteral("bench%1").arg(i)},
                                   {QStringLiteral("RemoteServerTime"), token}});
    }
    int connected = 0;
    if (!waitUntil([&] { dashboard.total("connections", &connected); return connected == hubs; }, 120)) {
        std::fprintf(stderr, "only %d of %d hubs connected\n", connected, hubs);
        return 1;
    }
    QThread::msleep(3000); // the registrations' exchanges end
    const qint64 memoryAfter = residentKiB();
    const int threadsAfter = threads();
    std::printf("%d hubs connected: %.1f KiB resident memory per hub, %.2f threads per hub (%d before, %d after)\n", hubs,
                double(memoryAfter - memoryBefore) / hubs, double(threadsAfter - threadsBefore) / hubs, threadsBefore, threadsAfter);

    const qint64 heartbeatsBefore = dashboard.total("heartbeats");
    QThread::sleep(idleSeconds);
    const qint64 heartbeats = dashboard.total("heartbeats") - heartbeatsBefore;
    dashboard.total("connections", &connected);
    std::printf("idle %d s: %.1f heartbeats per second (%.3f per hub), %d of %d hubs still connected, %.1f KiB resident now\n",
                idleSeconds, double(heartbeats) / idleSeconds, double(heartbeats) / idleSeconds / hubs, connected, hubs,
                double(residentKiB()));

    const qint64 answersBefore = dashboard.total("framesReceived");
    QElapsedTimer clock;
    clock.start();
    const QByteArray ask = QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("bkplocsize")},
                                                     {QStringLiteral("bid"), QStringLiteral("bench")}})
                               .toJson(QJsonDocument::Compact)
                               .toBase64();
    for (int i = 0; i < burst; ++i)
        dashboard.control(QStringLiteral("ws/send"), QStringLiteral("user=&frame=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(ask))));
    const qint64 expected = qint64(burst) * hubs;
    const bool all = waitUntil([&] { return dashboard.total("framesReceived") - answersBefore >= expected; }, 300);
    const double seconds = clock.elapsed() / 1000.0;
    std::printf("burst of %lld requests: %s in %.1f s, %.0f answered frames per second\n", expected, all ? "all answered" : "NOT all answered",
                seconds, double(dashboard.total("framesReceived") - answersBefore) / seconds);
    running.clear();
    QThread::msleep(1000);
    return all ? 0 : 1;
}
