// What the search for Wi-Fi storage devices takes from the replies it hears
// and from the description documents they name.
#include "Kavora/LocalBackup/WifiDeviceDiscovery.h"

#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Platform/InputBounds.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "tests/Support/OversizedReply.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(WifiDeviceDiscovery, RepliesGiveTheirDescriptionLocations)
{
    const struct
    {
        const char *reply;
        QStringList locations;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.5:8200/rootDesc.xml\r\nST:x\r\n\r\n",
         {QStringLiteral(" http://192.168.1.5:8200/rootDesc.xml\r")}},
        // A server that names another description is no storage device.
        {"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.5:80/description.xml\r\n\r\n", {}},
        // The key is looked for as written.
        {"HTTP/1.1 200 OK\r\nlocation: http://192.168.1.5/rootDesc.xml\r\n\r\n", {}},
        {"LOCATION:http://10.0.0.2:49152/rootDesc.xml", {QStringLiteral("http://10.0.0.2:49152/rootDesc.xml")}},
        // A second key on one line ends the first location.
        {"LOCATION:http://a/rootDesc.xmlLOCATION:http://b/x", {QStringLiteral("http://a/rootDesc.xml")}},
        {"", {}},
    };
    for (const auto &item : cases)
        EXPECT_EQ(WifiDeviceDiscovery::locationsInReply(item.reply), item.locations) << item.reply;
}

TEST(WifiDeviceDiscovery, HostAndPortComeFromTheLocationAsReceived)
{
    EXPECT_EQ(WifiDeviceDiscovery::hostAndPort(QStringLiteral(" http://192.168.1.5:8200/rootDesc.xml\r")),
              QStringLiteral("192.168.1.5:8200"));
    EXPECT_EQ(WifiDeviceDiscovery::hostAndPort(QStringLiteral("http://nas.local")), QStringLiteral("nas.local"));
    EXPECT_EQ(WifiDeviceDiscovery::hostAndPort(QStringLiteral("ftp://nas/rootDesc.xml")), QString());
}

// The description is fetched from the location without blanks; a reply
// cannot send the page to a local file or another kind of address.
TEST(WifiDeviceDiscovery, DescriptionsAreFetchedOnlyFromWebAddresses)
{
    const struct
    {
        const char *location;
        const char *url;
    } cases[] = {
        {" http://192.168.1.5:8200/rootDesc.xml\r", "http://192.168.1.5:8200/rootDesc.xml"},
        {"http:// 10.0.0.2/root Desc.xml", "http://10.0.0.2/rootDesc.xml"},
        {"file:///etc/kavora/rootDesc.xml", ""},
        {"ftp://nas/rootDesc.xml", ""},
        {"http:///rootDesc.xml", ""},
        {"", ""},
    };
    for (const auto &item : cases)
        EXPECT_EQ(WifiDeviceDiscovery::descriptionUrl(QString::fromUtf8(item.location)).toString(), QString::fromUtf8(item.url))
            << item.location;
}

TEST(WifiDeviceDiscovery, ADescriptionGivesTheDevicesNameAndType)
{
    const QString location = QStringLiteral(" http://192.168.1.5:8200/rootDesc.xml");
    const QByteArray good = "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                            "<specVersion><major>1</major></specVersion>"
                            "<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
                            "<friendlyName>Living Room Drive</friendlyName>"
                            "<serviceList><service><friendlyName>inner</friendlyName></service></serviceList>"
                            "</device></root>";
    const QVariantMap device = WifiDeviceDiscovery::deviceFromDescription(location, good);
    EXPECT_EQ(device.value(QStringLiteral("path")).toString(), QStringLiteral("Living Room Drive"));
    EXPECT_EQ(device.value(QStringLiteral("IpAddress")).toString(), QStringLiteral("192.168.1.5:8200"));
    EXPECT_EQ(device.value(QStringLiteral("deviceType")).toString(), QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"));

    // No body, a body that does not parse, and a device without a name
    // give no entry.
    for (const QByteArray &body : {QByteArray(), QByteArray("<root><device><friendlyName>Half"),
                                   QByteArray("<root><device><deviceType>t</deviceType></device></root>"),
                                   QByteArray("not xml at all")})
        EXPECT_TRUE(WifiDeviceDiscovery::deviceFromDescription(location, body).isEmpty()) << body.constData();
}

} // namespace

// Any host of the network may answer the search and name itself as the
// device: a description past the bound on replies, announced or streamed
// without a length, is refused with a trace line, and the next one is read.
TEST(WifiDeviceDiscovery, ADescriptionPastTheBoundIsRefusedAndTheNextIsRead)
{
    AppTestEnvironment env;
    for (const bool announced : {true, false}) {
        OversizedReply device(InputBounds::kMaxReplyBytes + 1024, announced);
        EXPECT_TRUE(WifiDeviceDiscovery::fetchDescription(device.url(QStringLiteral("/rootDesc.xml"))).isEmpty()) << announced;
        EXPECT_EQ(device.requests(), 1);
        QFile trace(KVAppTrace::path());
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << announced;
        EXPECT_TRUE(trace.readAll().contains("rootDesc.xml was not read: the answer of")) << announced;
        device.setBodyBytes(100);
        EXPECT_EQ(WifiDeviceDiscovery::fetchDescription(device.url(QStringLiteral("/rootDesc.xml"))).size(), 100) << announced;
    }
}
