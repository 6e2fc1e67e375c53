// The wireless interface's default gateway, read from the kernel's routing
// table, and the interface found among the network interfaces.
#include "CommonSources/AppModels/KVWifi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QByteArray kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Destination and gateway are the hexadecimal words of the kernel's table, whose bytes read back
// to front on a little-endian machine: 0101A8C0 becomes C0.A8.01.01, which is 192.168.1.1. In the
// flags, 1 marks a route that is up and 2 one that goes through a gateway, so 0003 is both.
QByteArray route(const char *interfaceName, const char *destination, const char *gateway, const char *flags)
{
    return QByteArray(interfaceName) + '\t' + destination + '\t' + gateway + '\t' + flags + "\t0\t0\t600\t00000000\t0\t0\t0\n";
}

TEST(KVWifi, TheWirelessDefaultRouteGivesTheGateway)
{
    const struct
    {
        const char *what;
        QByteArray table;
        QString gateway;
    } cases[] = {
        {"wireless default route", kHeader + route("wlan0", "00000000", "0101A8C0", "0003"), QStringLiteral("192.168.1.1")},
        {"only a wired default route", kHeader + route("eth0", "00000000", "0101A8C0", "0003") + route("wlan0", "0001A8C0", "00000000", "0001"),
         QString()},
        {"the last of two wins", kHeader + route("wlan0", "00000000", "0101A8C0", "0003") + route("wlan0", "00000000", "FE0A0A0A", "0003"),
         QStringLiteral("10.10.10.254")},
        {"a route to a network through a gateway", kHeader + route("wlan0", "0000000A", "0101A8C0", "0003"), QString()},
        {"a default route without the gateway flag", kHeader + route("wlan0", "00000000", "0101A8C0", "0001"), QString()},
        {"a damaged line", kHeader + "wlan0\t00000000\tzz\n", QString()},
        {"no table", QByteArray(), QString()},
    };
    // The same reversal gives the other expected address: FE0A0A0A is 0A.0A.0A.FE, or
    // 10.10.10.254. Destination 00000000 is what makes a route the default one.
    for (const auto &item : cases)
        EXPECT_EQ(KVWifi::defaultGatewayIn(item.table, QStringLiteral("wlan0")), item.gateway) << item.what;
    // The table holds a good wireless route here, so the empty result comes from the missing
    // interface name alone.
    EXPECT_EQ(KVWifi::defaultGatewayIn(kHeader + route("wlan0", "00000000", "0101A8C0", "0003"), QString()), QString());
}

// The interface with wireless extensions, and its gateway, come from the
// installation root's tables.
TEST(KVWifi, AReachableDeviceIsTheWirelessInterfacesGateway)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // An unset variable comes back as a null array and one set to nothing as an empty array that
    // is not null; the restore at the end relies on that difference.
    const QByteArray previous = qgetenv("KAVORA_ROOT");
    qputenv("KAVORA_ROOT", QFile::encodeName(root.path()));
    for (const char *folder : {"sys/class/net/eth0", "sys/class/net/lo", "sys/class/net/wlp2s0/wireless", "proc/net"})
        ASSERT_TRUE(QDir(root.path()).mkpath(QLatin1String(folder)));
    QFile table(root.filePath(QStringLiteral("proc/net/route")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // The wired default route stands first, so taking the first one found would give 10.0.0.1. The
    // wireless one is 1401A8C0, where hex 14 is 20: 192.168.1.20.
    table.write(kHeader + route("eth0", "00000000", "0100000A", "0003") + route("wlp2s0", "00000000", "1401A8C0", "0003"));
    table.close();

    KVWifi wifi;
    EXPECT_EQ(KVWifi::getWiFiInterfaceName(), QStringLiteral("wlp2s0"));
    EXPECT_TRUE(wifi.isWifiDeviceExists());
    EXPECT_EQ(wifi.gateWay(), QStringLiteral("192.168.1.20"));

    // Without a wireless interface no device is reachable, and nothing is
    // mounted.
    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("sys/class/net/wlp2s0/wireless"))).removeRecursively());
    // The same object answered true before the folder was removed, so a result kept from the first
    // call would fail here.
    EXPECT_FALSE(wifi.isWifiDeviceExists());
    EXPECT_FALSE(wifi.mountDevice());
    if (previous.isNull())
        qunsetenv("KAVORA_ROOT");
    else
        qputenv("KAVORA_ROOT", previous);
}

} // namespace
