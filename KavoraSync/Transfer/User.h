#pragma once
#include <QString>

namespace kavora::sync {

// The account a run of the storage tool works for, as the sync cycle fills
// it from the sync details: names, server, port argument, the secrets in the
// form the tool takes, the proxy settings file and the default-key flag.
// Every holder keeps a record of its own.
class User
{
public:
    QString UserName() const { return mUserName; }
    void setUserName(const QString &value) { mUserName = value; }
    QString Password() const { return mPassword; }
    void setPassword(const QString &value) { mPassword = value; }
    // The whole port argument ("--port=443").
    QString Port() const { return mPort; }
    void setPort(const QString &value) { mPort = value; }
    QString StovaServerIP() const { return mStovaServerIP; }
    void setStovaServerIP(const QString &value) { mStovaServerIP = value; }
    QString WebServerIP() const { return mWebServerIP; }
    void setWebServerIP(const QString &value) { mWebServerIP = value; }
    QString PrivateKey() const { return mPrivateKey; }
    void setPrivateKey(const QString &value) { mPrivateKey = value; }
    bool isDefaultKey() const { return mIsDefaultKey; }
    void setISDefaultKey(bool value) { mIsDefaultKey = value; }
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
    QString mUserName;
    QString mPassword;
    QString mPort;
    QString mStovaServerIP;
    QString mWebServerIP;
    QString mPrivateKey;
    bool mIsDefaultKey = false;
    QString mWebServer;
    QString mProxySettingsFile;
    QString mKavoraUsername;
    QString mEPassword;
    QString mEPPassword;
    bool mIsDedup = false;
};

} // namespace kavora::sync
