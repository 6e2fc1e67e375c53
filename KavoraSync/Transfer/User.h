#pragma once
#include "CommonSources/Utility/AccountLogin.h"

#include <QString>

namespace kavora::sync {

// The account a run of the storage tool works for, as the sync cycle fills
// it from the sync details: the login (names, server, port argument, key;
// AccountLogin), the secrets in the form the tool takes, the proxy settings
// file and the default-key flag. Every holder keeps a record of its own.
class User
{
public:
    QString UserName() const { return mLogin.userName(); }
    void setUserName(const QString &value) { mLogin.setUserName(value); }
    QString Password() const { return mLogin.password(); }
    void setPassword(const QString &value) { mLogin.setPassword(value); }
    // The whole port argument ("--port=443").
    QString Port() const { return mLogin.port(); }
    void setPort(const QString &value) { mLogin.setPort(value); }
    QString StovaServerIP() const { return mLogin.stovaServerIP(); }
    void setStovaServerIP(const QString &value) { mLogin.setStovaServerIP(value); }
    QString WebServerIP() const { return mLogin.webServerIP(); }
    void setWebServerIP(const QString &value) { mLogin.setWebServerIP(value); }
    QString PrivateKey() const { return mLogin.privateKey(); }
    void setPrivateKey(const QString &value) { mLogin.setPrivateKey(value); }
    bool isDefaultKey() const { return mLogin.isDefaultKeyAccount(); }
    void setISDefaultKey(bool value) { mLogin.setIsDefaultKeyAccount(value); }
    QString WebServerName() const { return mWebServer; }
    void setWebServer(const QString &value) { mWebServer = value; }
    QString ProxySettingsFile() const { return mProxySettingsFile; }
    void setProxySettingsFilePath(const QString &value) { mProxySettingsFile = value; }
    QString pKavoraUsername() const { return mKavoraUsername; }
    void setKavoraUsername(const QString &value) { mKavoraUsername = value; }
    // What the tool receives after "--password-file=" and "--pvt-key=": the
    // path of a private file holding the encoded secret, never the secret.
    QString encPassword() const { return mEPassword; }
    void setEncPassword(const QString &value) { mEPassword = value; }
    QString encPvtPassword() const { return mEPPassword; }
    void setEncPvtPassword(const QString &value) { mEPPassword = value; }
    // Whether the account's files are deduplicated (chooses the executable).
    bool isDedup() const { return mIsDedup; }
    void setIsDedup(bool value) { mIsDedup = value; }

private:
    AccountLogin mLogin;
    QString mWebServer;
    QString mProxySettingsFile;
    QString mKavoraUsername;
    QString mEPassword;
    QString mEPPassword;
    bool mIsDedup = false;
};

} // namespace kavora::sync
