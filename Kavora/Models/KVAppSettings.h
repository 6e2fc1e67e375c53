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
//   "TwoStepFieldKey"         key of the encrypted two-step request fields;
//                             believed only from a file that no one but the
//                             user can read or write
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
    // The URL of a path on the account web services.
    static QUrl serviceURL(const QString &path);
    // The URL of a path on the maker's web application.
    static QUrl webApplicationURL(const QString &path);
    static QUrl olderWebApplicationURL(const QString &path);
};
