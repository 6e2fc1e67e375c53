#pragma once
#include <QString>
#include <QUrl>
#include <QVariantMap>

// What the daemon asks the monitor to open for the user, as a typed request
// instead of a command line: "OpenWindowforUpgrade" carries {"request":
// "openURL", "url": <https URL>}, "OpenWindowToViewFile" carries {"request":
// "openFile", "path": <absolute path without "..">}. The monitor checks the
// request with isValid and opens it itself, without a shell.
class KVOpenWindowRequest
{
public:
    // The whole message; empty when the URL is not an https URL.
    static QVariantMap upgradeMessage(const QUrl &url);
    // The whole message; empty when the path is not absolute or climbs up.
    static QVariantMap viewFileMessage(const QString &path);
    static bool isValid(const QVariantMap &message);
};
