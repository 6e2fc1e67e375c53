#pragma once
#include <QString>

// A copyable record of one account's credentials and servers, handed to the
// older transfer engines, the restore controllers and the database
// updaters. Passwords and keys are carried in the scrambled or encoded form
// the account record provides; this record never reads them. Copies are
// plain value copies (the class's copy constructor).
class ClientUser
{
public:
    QString UserName() const { return mUserName; }
    void setUserName(const QString &value) { mUserName = value; }
    QString Password() const { return mPassword; }
    void setPassword(const QString &value) { mPassword = value; }
    // The whole port argument ("--port=" and the number).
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
    bool isStovaUser() const { return mIsStovaUser; }
    void setStovaUser(bool value) { mIsStovaUser = value; }
    bool isBusinessUser() const { return mIsBusinessUser; }
    void setIsBusinessUser(bool value) { mIsBusinessUser = value; }
    QString LoggedUserName() const { return mLoggedUserName; }
    void setLoggedUserName(const QString &value) { mLoggedUserName = value; }
    QString LoggedPassword() const { return mLoggedPassword; }
    void setLoggedPassword(const QString &value) { mLoggedPassword = value; }
    QString mMPCName() const { return mMPCNameValue; }
    void setMPCName(const QString &value) { mMPCNameValue = value; }
    QString EncodedPwd() const { return mEncodedPwd; }
    void setEncodedPwd(const QString &value) { mEncodedPwd = value; }
    QString EncodedPrivKey() const { return mEncodedPrivKey; }
    void setEncodedPvtKey(const QString &value) { mEncodedPrivKey = value; }
    QString Server1() const { return mServer1; }
    void setServer1Name(const QString &value) { mServer1 = value; }
    QString mAccountPlanType() const { return mAccountPlanTypeValue; }
    void setMAccountPlanType(const QString &value) { mAccountPlanTypeValue = value; }
    bool isSubAccount() const { return mIsSubAccount; }
    void setIsSubAccount(bool value) { mIsSubAccount = value; }
    // The storage server's alternate address.
    QString serverIP() const { return mServerIP; }
    void setServerIP(const QString &value) { mServerIP = value; }

private:
    QString mUserName;
    QString mPassword;
    QString mPort;
    QString mStovaServerIP;
    QString mWebServerIP;
    QString mPrivateKey;
    bool mIsDefaultKey = false;
    bool mIsStovaUser = false;
    bool mIsBusinessUser = false;
    QString mLoggedUserName;
    QString mLoggedPassword;
    QString mMPCNameValue;
    QString mEncodedPwd;
    QString mEncodedPrivKey;
    QString mServer1;
    QString mAccountPlanTypeValue;
    bool mIsSubAccount = false;
    QString mServerIP;
};
