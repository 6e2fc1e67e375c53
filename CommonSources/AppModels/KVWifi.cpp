#include "CommonSources/AppModels/KVWifi.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/KavoraRoot.h"
#include "Platform/WifiClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace {

// The route flag of a route through a gateway.
constexpr quint32 kRouteThroughGateway = 0x2;
// Name lookups and the share's mount itself may take this long.
constexpr int kMountTimeLimitMs = 60000;

// The table's addresses are the kernel's 32-bit values in hexadecimal, in
// the machine's (little-endian) order.
QString dottedAddress(const QByteArray &hex, bool *ok)
{
    const quint32 value = hex.toUInt(ok, 16);
    return QStringLiteral("%1.%2.%3.%4").arg(value & 0xff).arg((value >> 8) & 0xff).arg((value >> 16) & 0xff).arg(value >> 24);
}

// Only a host name or an address goes into the share's URL: a text that the
// network handed in must not add a user, a path or another option.
bool isHostAddress(const QString &host)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})$"));
    return name.match(host).hasMatch();
}

} // namespace

KVWifi::KVWifi(QObject *parent)
    : QObject(parent)
{
}

KVWifi::~KVWifi()
{
    if (mMount && mMount->state() != QProcess::NotRunning) {
        TRUtility::killProcess(mMount->processId());
        mMount->waitForFinished(1000);
    }
}

QString KVWifi::getWiFiInterfaceName()
{
    const QDir interfaces(KavoraRoot::existingPath(QStringLiteral("/sys/class/net")));
    for (const QString &name : interfaces.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        if (QFileInfo::exists(interfaces.filePath(name + QStringLiteral("/wireless"))))
            return name;
    }
    return {};
}

QString KVWifi::defaultGatewayIn(const QByteArray &routeTable, const QString &interfaceName)
{
    QString gateway;
    if (interfaceName.isEmpty())
        return gateway;
    const QList<QByteArray> lines = routeTable.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4 || QString::fromUtf8(fields[0]) != interfaceName || fields[1] != "00000000")
            continue;
        bool flagsOk = false;
        bool addressOk = false;
        const quint32 flags = fields[3].toUInt(&flagsOk, 16);
        const QString address = dottedAddress(fields[2], &addressOk);
        if (flagsOk && addressOk && (flags & kRouteThroughGateway) && address != QLatin1String("0.0.0.0"))
            gateway = address;
    }
    return gateway;
}

QString KVWifi::getdefaultgateway() const
{
    QFile table(KavoraRoot::existingPath(QStringLiteral("/proc/net/route")));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    return defaultGatewayIn(table.readAll(), getWiFiInterfaceName().trimmed());
}

bool KVWifi::isWifiDeviceExists()
{
    mGateWay = getdefaultgateway();
    return !mGateWay.isEmpty();
}

QString KVWifi::getWifiName1()
{
    mWifiName.clear();
    // The network manager knows the network; without one the wireless tool
    // is asked.
    WifiClient client;
    if (client.isAvailable()) {
        mWifiName = client.currentNetworkName();
        return mWifiName;
    }
    const QString interfaceName = getWiFiInterfaceName();
    if (interfaceName.isEmpty())
        return mWifiName;
    // The wireless tool names the network the interface is joined to.
    QProcess link;
    link.start(QStringLiteral("iw"), {QStringLiteral("dev"), interfaceName, QStringLiteral("link")});
    if (!link.waitForFinished(3000))
        return mWifiName;
    for (const QByteArray &line : link.readAllStandardOutput().split('\n')) {
        const QByteArray field = line.trimmed();
        if (field.startsWith("SSID: "))
            mWifiName = QString::fromUtf8(field.mid(6));
    }
    return mWifiName;
}

bool KVWifi::mountDevice()
{
    if (!isWifiDeviceExists() || (mMount && mMount->state() != QProcess::NotRunning))
        return false;
    const bool selected = !mSelectedWifiDevice.isEmpty();
    const QString host = selected ? mSelectedWifiDevice : mGateWay;
    if (!isHostAddress(host)) {
        KVAppTrace::log(QStringLiteral("Wi-Fi device address refused: %1").arg(host));
        return false;
    }
    delete mMount;
    mMount = new QProcess(this);
    mMount->setProgram(KVAppSettings::wifiShareMountTool());
    mMount->setArguments({QStringLiteral("mount"), QStringLiteral("smb://admin@%1/").arg(host)});
    mMount->setStandardOutputFile(QProcess::nullDevice());
    connect(mMount, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        const bool succeeded = status == QProcess::NormalExit && code == 0;
        if (!succeeded)
            KVAppTrace::log(QStringLiteral("Wi-Fi device share not mounted: %1").arg(QString::fromUtf8(mMount->readAllStandardError()).trimmed()));
        emit mountFinished(succeeded);
    });
    mMount->start();
    if (!mMount->waitForStarted()) {
        KVAppTrace::log(QStringLiteral("Wi-Fi device share mount tool did not start: %1").arg(mMount->errorString()));
        return false;
    }
    // A chosen device is mounted with the empty password, the device found
    // as the gateway with its default one.
    mMount->write((selected ? QByteArray() : KVAppSettings::wifiSharePassword()) + '\n');
    mMount->closeWriteChannel();
    QTimer::singleShot(kMountTimeLimitMs, mMount, [process = mMount] {
        if (process->state() != QProcess::NotRunning)
            TRUtility::killProcess(process->processId());
    });
    return true;
}
