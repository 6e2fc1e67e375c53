#include "User.h"

using kavora::daemon::User;

User::User() = default;

User *User::sharedUser()
{
    // Made on first use (thread-safe) and kept for the life of the process.
    static User *const record = new User;
    return record;
}

QString User::UserName() const
{
    return read(f.mUserName);
}

void User::setUserName(const QString &value)
{
    write(f.mUserName, value);
}

QString User::Password() const
{
    return read(f.mPassword);
}

void User::setPassword(const QString &value)
{
    write(f.mPassword, value);
}

QString User::Port() const
{
    return read(f.mPort);
}

void User::setPort(const QString &value)
{
    write(f.mPort, value);
}

QString User::StovaServerIP() const
{
    return read(f.mStovaServerIP);
}

void User::setStovaServerIP(const QString &value)
{
    write(f.mStovaServerIP, value);
}

QString User::WebServerIP() const
{
    return read(f.mWebServerIP);
}

void User::setWebServerIP(const QString &value)
{
    write(f.mWebServerIP, value);
}

QString User::PrivateKey() const
{
    return read(f.mPrivateKey);
}

void User::setPrivateKey(const QString &value)
{
    write(f.mPrivateKey, value);
}

bool User::isDefaultKey() const
{
    return read(f.isDefaultKey);
}

void User::setISDefaultKey(bool value)
{
    write(f.isDefaultKey, value);
}

bool User::isStovaUser() const
{
    return read(f.isStovaUser);
}

void User::setStovaUser(bool value)
{
    write(f.isStovaUser, value);
}

bool User::isBusinessUser() const
{
    return read(f.isBusinessUser);
}

void User::setIsBusinessUser(bool value)
{
    write(f.isBusinessUser, value);
}

QString User::LoggedUserName() const
{
    return read(f.mLoggedUserName);
}

void User::setLoggedUserName(const QString &value)
{
    write(f.mLoggedUserName, value);
}

QString User::LoggedPassword() const
{
    return read(f.mLoggedPassword);
}

void User::setLoggedPassword(const QString &value)
{
    write(f.mLoggedPassword, value);
}

QString User::mMPCName() const
{
    return read(f.mMPCName);
}

void User::setMPCName(const QString &value)
{
    write(f.mMPCName, value);
}

QString User::EncodedPwd() const
{
    return read(f.mEncodedPwd);
}

void User::setEncodedPwd(const QString &value)
{
    write(f.mEncodedPwd, value);
}

QString User::EncodedPrivKey() const
{
    return read(f.mEncodedPrivKey);
}

void User::setEncodedPvtKey(const QString &value)
{
    write(f.mEncodedPrivKey, value);
}

QString User::Server1() const
{
    return read(f.mServer1);
}

void User::setServer1Name(const QString &value)
{
    write(f.mServer1, value);
}

QString User::mAccountPlanType() const
{
    return read(f.mAccountPlanType);
}

void User::setMAccountPlanType(const QString &value)
{
    write(f.mAccountPlanType, value);
}

bool User::mUnlimtedAccess() const
{
    return read(f.mUnlimtedAccess);
}

void User::setMUnlimtedAccess(bool value)
{
    write(f.mUnlimtedAccess, value);
}

bool User::mIsSubAccount() const
{
    return read(f.mIsSubAccount);
}

void User::setMIsSubAccount(bool value)
{
    write(f.mIsSubAccount, value);
}

QString User::WebServerAddress() const
{
    return read(f.mWebServerAddress);
}

void User::setWebServerAddress(const QString &value)
{
    write(f.mWebServerAddress, value);
}

bool User::isNewDBStovaUser() const
{
    return read(f.isNewDBStovaUser);
}

void User::setIsNewDBStovaUser(bool value)
{
    write(f.isNewDBStovaUser, value);
}

bool User::keyChainUnlockEnabled() const
{
    return read(f.keyChainUnlockEnabled);
}

void User::setKeyChainUnlockEnabled(bool value)
{
    write(f.keyChainUnlockEnabled, value);
}

QString User::serverIP() const
{
    return read(f.serverIP);
}

void User::setServerIP(const QString &value)
{
    write(f.serverIP, value);
}

QString User::token() const
{
    return read(f.token);
}

void User::setToken(const QString &value)
{
    write(f.token, value);
}
