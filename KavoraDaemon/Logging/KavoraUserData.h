#pragma once
#include <QString>

// A copy of one account's login data and servers: filled by an operation's
// controller and read by its parts, and handed by value to those that keep
// an account of their own (the thumbnail queue). Plain values: the password
// and keys stay in the scrambled or encoded form they are stored in; the
// port is the whole port argument ("--port=" and the number); the server
// type is 0 for a storage-service account and 3 for the older server type.
class KavoraUserData
{
public:
    QString userName() const { return mUserName; }
    void setUserName(const QString &value) { mUserName = value; }
    QString password() const { return mPassword; }
    void setPassword(const QString &value) { mPassword = value; }
    QString port() const { return mPort; }
    void setPort(const QString &value) { mPort = value; }
    QString stovaServerIP() const { return mStovaServerIP; }
    void setStovaServerIP(const QString &value) { mStovaServerIP = value; }
    QString webServerIP() const { return mWebServerIP; }
    void setWebServerIP(const QString &value) { mWebServerIP = value; }
    QString privateKey() const { return mPrivateKey; }
    void setPrivateKey(const QString &value) { mPrivateKey = value; }
    QString loggedUserName() const { return mLoggedUserName; }
    void setLoggedUserName(const QString &value) { mLoggedUserName = value; }
    QString loggedPassword() const { return mLoggedPassword; }
    void setLoggedPassword(const QString &value) { mLoggedPassword = value; }
    QString mpcName() const { return mMpcName; }
    void setMpcName(const QString &value) { mMpcName = value; }
    QString encodedPwd() const { return mEncodedPwd; }
    void setEncodedPwd(const QString &value) { mEncodedPwd = value; }
    QString encodedPrivKey() const { return mEncodedPrivKey; }
    void setEncodedPrivKey(const QString &value) { mEncodedPrivKey = value; }
    QString server1() const { return mServer1; }
    void setServer1(const QString &value) { mServer1 = value; }
    QString accountPlanType() const { return mAccountPlanType; }
    void setAccountPlanType(const QString &value) { mAccountPlanType = value; }
    bool isSubAccount() const { return mIsSubAccount; }
    void setIsSubAccount(bool value) { mIsSubAccount = value; }
    bool isDefaultKeyAccount() const { return mIsDefaultKeyAccount; }
    void setIsDefaultKeyAccount(bool value) { mIsDefaultKeyAccount = value; }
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
    bool isStovaUser() const { return mIsStovaUser; }
    void setIsStovaUser(bool value) { mIsStovaUser = value; }
    bool isBusinessUser() const { return mIsBusinessUser; }
    void setIsBusinessUser(bool value) { mIsBusinessUser = value; }
    QString serverIP() const { return mServerIP; }
    void setServerIP(const QString &value) { mServerIP = value; }

private:
    QString mUserName;
    QString mPassword;
    QString mPort;
    QString mStovaServerIP;
    QString mWebServerIP;
    QString mPrivateKey;
    QString mLoggedUserName;
    QString mLoggedPassword;
    QString mMpcName;
    QString mEncodedPwd;
    QString mEncodedPrivKey;
    QString mServer1;
    QString mAccountPlanType;
    bool mIsSubAccount = false;
    bool mIsDefaultKeyAccount = false;
    int mServerType = 0;
    QString mServerRoot;
    QString mDeviceID;
    QString mNickName;
    bool mIsSSL = false;
    bool mIsStovaUser = false;
    bool mIsBusinessUser = false;
    QString mServerIP;
};
