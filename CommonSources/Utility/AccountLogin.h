#pragma once
#include <QString>
#include <QVariantMap>

// One account's login as the programs hand it to the storage tool and the
// account's web services: the names, the secrets in the scrambled or encoded
// form they are stored in, the servers and the port argument. A plain value:
// every holder keeps a copy of its own, and a record that is shared between
// threads guards its copy itself (the daemon's User).
//
// The port is the whole port argument of the storage tool ("--port=" and
// the number). Text fields are null until set.
class AccountLogin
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
    // The account encrypts with the service's default key.
    bool isDefaultKeyAccount() const { return mIsDefaultKeyAccount; }
    void setIsDefaultKeyAccount(bool value) { mIsDefaultKeyAccount = value; }

    // The names and password the user signed in with, where they differ
    // from the account's own (the older account type).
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
    bool isStovaUser() const { return mIsStovaUser; }
    void setIsStovaUser(bool value) { mIsStovaUser = value; }
    bool isBusinessUser() const { return mIsBusinessUser; }
    void setIsBusinessUser(bool value) { mIsBusinessUser = value; }
    QString serverIP() const { return mServerIP; }
    void setServerIP(const QString &value) { mServerIP = value; }

    // What an account's login details file says of its kind, as every
    // reader of that file takes it: a storage-service account ("isStova"),
    // one on the service's default key ("EncType" "DEFAULT"), its storage
    // server ("serverName"), and a sub-account (a "ParentAccount" named, or
    // the "Unpaid" plan with a "planspecial").
    void readAccountKind(const QVariantMap &loginDetails);

private:
    QString mUserName;
    QString mPassword;
    QString mPort;
    QString mStovaServerIP;
    QString mWebServerIP;
    QString mPrivateKey;
    bool mIsDefaultKeyAccount = false;
    QString mLoggedUserName;
    QString mLoggedPassword;
    QString mMpcName;
    QString mEncodedPwd;
    QString mEncodedPrivKey;
    QString mServer1;
    QString mAccountPlanType;
    bool mIsSubAccount = false;
    bool mIsStovaUser = false;
    bool mIsBusinessUser = false;
    QString mServerIP;
};
