#pragma once
#include "CommonSources/Utility/AccountLogin.h"

#include <QString>

// A copy of one account's login data and servers: filled by an operation's
// controller and read by its parts, and handed by value to those that keep
// an account of their own (the thumbnail queue). The login itself is the
// shared value (AccountLogin); an operation adds the server type (0 for a
// storage-service account, 3 for the older server type), the device's
// storage root and id, its nickname and whether it reaches the server over
// SSL.
class KavoraUserData : public AccountLogin
{
public:
    KavoraUserData() = default;
    explicit KavoraUserData(const AccountLogin &login) : AccountLogin(login) {}

    // The login's kind (AccountLogin) and the server type: the older type
    // for an account whose details say it is no storage-service account.
    void readAccountKind(const QVariantMap &loginDetails)
    {
        AccountLogin::readAccountKind(loginDetails);
        setServerType(loginDetails.contains(QStringLiteral("isStova")) && !isStovaUser() ? 3 : 0);
    }

    int serverType() const { return mServerType; }
    void setServerType(int value) { mServerType = value; }
    QString serverRoot() const { return mServerRoot; }
    void setServerRoot(const QString &value) { mServerRoot = value; }
    QString deviceID() const { return mDeviceID; }
    void setDeviceID(const QString &value) { mDeviceID = value; }
    QString nickName() const { return mNickName; }
    void setNickName(const QString &value) { mNickName = value; }
    bool isSSL() const { return mIsSSL; }
    void setIsSSL(bool value) { mIsSSL = value; }

private:
    int mServerType = 0;
    QString mServerRoot;
    QString mDeviceID;
    QString mNickName;
    bool mIsSSL = false;
};
