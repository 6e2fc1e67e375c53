#pragma once
#include <QString>

// The proxy the application's traffic goes through: user name, password,
// host and port, each "" when not set.
class ProxyData
{
public:
    QString userName() const { return mUserName; }
    QString password() const { return mPassword; }
    QString ipaddress() const { return mIpaddress; }
    QString port() const { return mPort; }
    void setUserName(const QString &value) { mUserName = value; }
    void setPassword(const QString &value) { mPassword = value; }
    void setIpaddress(const QString &value) { mIpaddress = value; }
    void setPort(const QString &value) { mPort = value; }
    void clearProxyData() { *this = ProxyData(); }

private:
    QString mUserName;
    QString mPassword;
    QString mIpaddress;
    QString mPort;
};
