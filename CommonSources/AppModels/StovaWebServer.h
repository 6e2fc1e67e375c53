#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>

// The storage web server of the signed-in account, from its login details
// (the record written at sign-in): the REST listing and the quota request
// go there. A private-cloud account ("stovasrvrport" in the details) has its
// web host mapped through the details (the entry keyed by its web-server
// address) and, like any account whose details name a web-server port,
// is asked at that address and port; any other account at its storage web
// server's host name.
class StovaWebServer
{
public:
    StovaWebServer() = delete;

    static bool isPrivateCloud(const QVariantMap &login);
    // "stovawebsrvrport"; empty when the details hold none.
    static QString webServerPort(const QVariantMap &login);
    // The account's web host address as the account service gave it.
    static QString webServerAddressIP(const QVariantMap &login);
    // The host name of the storage web server.
    static QString webServerAddress(const QVariantMap &login);
    // "host" or "host:port" the account's requests go to.
    static QString server(const QVariantMap &login);
    // "https://<server><path>"; a host the settings lead elsewhere
    // ("ScriptHostAddresses") goes there.
    static QUrl url(const QString &server, const QString &path);
};
