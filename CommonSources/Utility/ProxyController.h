#pragma once
#include "CommonSources/Utility/ProxyData.h"

#include <QNetworkProxy>
#include <QString>
#include <QVariantMap>

// The proxy holder over the proxy settings file, a property list of
// "ProxyEnable" (0 none, 1 by hand, 2 copied from the system settings),
// "ProxyAuthEnable", "ProxyAddress", "ProxyPort", "ProxyUserName" and the
// scrambled "ProxyPassword" (key "ProxySetting"). The application's and the
// daemon's web requests and every storage-tool run take their proxy from
// here, so they all go through the same one. The application's proxy
// window edits the file through the daemon, which alone writes it.
class ProxyController
{
public:
    // The holder over a settings file, its record filled from the file.
    explicit ProxyController(const QString &settingsPath = defaultSettingsPath());
    // The holder over settings already read.
    explicit ProxyController(const QVariantMap &settings);
    // The sync engine's way to its tool runs' proxy: the holder over the
    // account's proxy settings file, read now. A missing or unreadable file
    // gives no proxy ("--proxy=").
    static ProxyController initWithProxyDetailsFilePath(const QString &settingsPath);
    // The holder that keeps the path and reads nothing now: its
    // ProxySetting, isProxyEnabled, proxyArgument and networkProxy read the
    // file at each call, so a changed or removed file shows at the next use.
    // Its record (proxyData) stays empty.
    static ProxyController initWithProxySettingFilePath(const QString &settingsPath);
    // The one holder of a settings file, made by initWithProxySettingFilePath
    // on first use and kept for the process's life: one per path, never
    // another file's. Safe from any thread, as it only reads its file.
    static const ProxyController &sharedProxyControllerForPath(const QString &settingsPath);

    // The standardised path of key "ProxySetting", below the root prefix.
    static QString defaultSettingsPath();

    // The settings file's dictionary; empty when it is missing or unreadable.
    QVariantMap ProxySetting() const;
    // True when the proxy needs authentication: mode 1 or 2,
    // "ProxyAuthEnable" 1 and a stored "ProxyPassword"; then the outs (each
    // when given) receive the user name and the clear password. False with
    // the outs untouched otherwise.
    bool isProxyEnabled(QString *user, QString *password) const;
    // The storage tool's proxy option, with the credentials when the proxy
    // authenticates (ProxySettingRules::toolArgument).
    QString proxyArgument() const;
    // The proxy for the application's own web requests: an HTTP proxy with
    // the record's credentials, or the application's default when no
    // address is set.
    QNetworkProxy networkProxy() const;

    const ProxyData &proxyData() const { return mProxyData; }
    void setUserName(const QString &value) { mProxyData.setUserName(value); }
    void setPassword(const QString &value) { mProxyData.setPassword(value); }
    void setIpaddress(const QString &value) { mProxyData.setIpaddress(value); }
    void setPort(const QString &value) { mProxyData.setPort(value); }

private:
    void load(const QVariantMap &settings);

    QString mProxySettingFilePath;
    bool mFollowsFile = false;
    QVariantMap mSettings;
    ProxyData mProxyData;
    bool mAuthenticates = false;
};
