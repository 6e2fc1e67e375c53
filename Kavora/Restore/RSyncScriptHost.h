#pragma once
#include <QNetworkRequest>
#include <QString>
#include <QVariantMap>

// What the web-host scripts of an account of the older type need: the
// account's web host, the name and password the scripts check, which of
// the two forms of each script the account takes, and the hosts each
// script is sent to. The service's classic hosts are fixed names of it;
// any other web host has its scripts on the host whose name has "app"
// where the web host's has "web".
class RSyncScriptHost
{
public:
    static const QString kFirstClassicWebHost;
    static const QString kSecondClassicWebHost;
    static const QString kClassicApplicationHost;
    static const QString kClassicFallbackWebHost;

    // From the signed-in account's user details ("quotaServername",
    // "KavoraUsername", the scrambled "KavoraPassword").
    explicit RSyncScriptHost(const QVariantMap &userDetails);

    QString webServerIP() const { return mWebServerIP; }
    QString loggedUserName() const { return mLoggedUserName; }
    QString loggedPassword() const { return mLoggedPassword; }
    // The account's mapped user is a "www." one: the short scripts.
    bool isW2Account() const { return mLoggedUserName.startsWith(QLatin1String("www.")); }

    // The listing goes to one host, tried again there.
    QString listingHost() const;
    // The deletion and the folder size go to a host and retry on another.
    QString requestHost() const;
    QString retryHost() const;

    // A script's form request on a host: User-Agent, form content type,
    // TLS to the application's trusted authorities.
    static QNetworkRequest scriptRequest(const QString &host, const QString &scriptPath);
    // An account path as the scripts take it: "+", "&" (and "*" when asked)
    // spelt out, as the form's own escaping would otherwise eat them.
    static QString escapedPath(QString path, bool escapeStar);

private:
    QString appHost() const;

    QString mWebServerIP;
    QString mLoggedUserName;
    QString mLoggedPassword;
};
