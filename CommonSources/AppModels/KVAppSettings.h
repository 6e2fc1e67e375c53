#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

// The application's settings, from the desktop user's own defaults file
// (key "ApplicationUserDefault": ~/.config/kavora/Kavora.plist):
//   "AccountServiceURL"       base address of the account web services
//   "ProductWebSite"          the maker's web site (links in sign-in texts)
//   "WebApplicationURL"       base address of the maker's web application
//                             (the notice of a computer added to an account)
//   "OlderWebApplicationURL"  the web application of accounts of the older
//                             type (signed-in pages); the main one when unset
//   "TrustedCertificateFile"  an extra certificate authority (PEM) that TLS
//                             accepts besides the system store
//   "ProposeDefaultSchedule"  whether an account's first sign-in here gives
//                             it a daily evening backup (default yes)
//   "TwoStepFieldKey"         key of the encrypted two-step request fields;
//                             believed only from a file that no one but the
//                             user can read or write
//   "WifiShareMountTool"      the program that mounts a Wi-Fi storage
//                             device's share (gio's "mount" form)
//   "WifiSharePassword"       the device's default share password; believed
//                             only from a file as private as the field key
//   "WifiDeviceLanAddress"    the fixed address a Wi-Fi storage device has on
//                             its own network (the gateway of a computer
//                             joined to it)
//   "WifiDeviceWebInterface"  base address of that device's web interface
//                             (http:// and the device address by default)
//   "DeviceDiscoveryAddress"  host:port the search for devices on the local
//                             network goes to (the multicast group by default)
//   "RestoreSearchHitsHere"   whether a storage-service account's search
//                             hits (files) come back through the
//                             application's own two-engine transfer, as the
//                             desktop user, instead of through the daemon
//                             (default no)
//   "ScriptHostAddresses"     host name to "address:port" for the web-host
//                             scripts of older accounts and the storage
//                             web servers, where a host's name is not to
//                             be looked up (a test's loopback service)
// Read at every call, so a test or the user can change them while the
// application runs.
class KVAppSettings
{
public:
    KVAppSettings() = delete;

    static QString defaultsPath();
    static QUrl accountServiceURL();
    static QString productWebSite();
    static QString trustedCertificateFile();
    static QByteArray twoStepFieldKey();
    static QString wifiShareMountTool();
    static QByteArray wifiSharePassword();
    static QString deviceDiscoveryAddress();
    static QString wifiDeviceAddress();
    static QUrl wifiDeviceWebInterface();
    static bool proposesDefaultSchedule();
    static bool restoresSearchHitsHere();
    // The URL of a path on the account web services.
    static QUrl serviceURL(const QString &path);
    // The URL of a path on the maker's web application.
    static QUrl webApplicationURL(const QString &path);
    static QUrl olderWebApplicationURL(const QString &path);
    // "https://<host><path>", the host taken through "ScriptHostAddresses".
    static QUrl scriptHostURL(const QString &host, const QString &path);
};
