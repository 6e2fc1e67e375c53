/*
 * Keeps one process-wide record of the signed-in account and gives it out value by value or as a
 * whole. Most accessors hand a pointer to an AccountLogin member function to readLogin() or
 * writeLogin(), so the value itself lives in the AccountLogin record; a few flags, the web server
 * address and the token go through read() and write() instead. login() copies the whole
 * AccountLogin under the lock, for callers that need several of its values together.
 */
#include "KavoraDaemon/Core/User.h"

using kavora::daemon::User;

User::User() = default;

// Each call returns the same pointer. The record stays owned here and is not deleted at exit, so
// callers must not delete it.
User *User::sharedUser()
{
    // Made on first use (thread-safe) and kept for the life of the process.
    static User *const record = new User;
    return record;
}

QString User::UserName() const
{
    // The member pointer picks which AccountLogin getter readLogin() applies, so a new login value
    // needs only a matching getter and setter pair there.
    return readLogin(&AccountLogin::userName);
}

void User::setUserName(const QString &value)
{
    writeLogin(&AccountLogin::setUserName, value);
}

QString User::Password() const
{
    return readLogin(&AccountLogin::password);
}

void User::setPassword(const QString &value)
{
    // Sets this one value only: the encoded and the logged password have setters of their own and
    // do not follow a change made here.
    writeLogin(&AccountLogin::setPassword, value);
}

QString User::Port() const
{
    return readLogin(&AccountLogin::port);
}

void User::setPort(const QString &value)
{
    writeLogin(&AccountLogin::setPort, value);
}

QString User::StovaServerIP() const
{
    return readLogin(&AccountLogin::stovaServerIP);
}

void User::setStovaServerIP(const QString &value)
{
    writeLogin(&AccountLogin::setStovaServerIP, value);
}

QString User::WebServerIP() const
{
    return readLogin(&AccountLogin::webServerIP);
}

void User::setWebServerIP(const QString &value)
{
    writeLogin(&AccountLogin::setWebServerIP, value);
}

QString User::PrivateKey() const
{
    return readLogin(&AccountLogin::privateKey);
}

void User::setPrivateKey(const QString &value)
{
    writeLogin(&AccountLogin::setPrivateKey, value);
}

bool User::isDefaultKey() const
{
    return readLogin(&AccountLogin::isDefaultKeyAccount);
}

void User::setISDefaultKey(bool value)
{
    writeLogin(&AccountLogin::setIsDefaultKeyAccount, value);
}

bool User::isStovaUser() const
{
    return readLogin(&AccountLogin::isStovaUser);
}

void User::setStovaUser(bool value)
{
    writeLogin(&AccountLogin::setIsStovaUser, value);
}

bool User::isBusinessUser() const
{
    return readLogin(&AccountLogin::isBusinessUser);
}

void User::setIsBusinessUser(bool value)
{
    writeLogin(&AccountLogin::setIsBusinessUser, value);
}

QString User::LoggedUserName() const
{
    return readLogin(&AccountLogin::loggedUserName);
}

void User::setLoggedUserName(const QString &value)
{
    writeLogin(&AccountLogin::setLoggedUserName, value);
}

QString User::LoggedPassword() const
{
    return readLogin(&AccountLogin::loggedPassword);
}

void User::setLoggedPassword(const QString &value)
{
    writeLogin(&AccountLogin::setLoggedPassword, value);
}

QString User::mMPCName() const
{
    return readLogin(&AccountLogin::mpcName);
}

void User::setMPCName(const QString &value)
{
    writeLogin(&AccountLogin::setMpcName, value);
}

QString User::EncodedPwd() const
{
    return readLogin(&AccountLogin::encodedPwd);
}

void User::setEncodedPwd(const QString &value)
{
    writeLogin(&AccountLogin::setEncodedPwd, value);
}

QString User::EncodedPrivKey() const
{
    return readLogin(&AccountLogin::encodedPrivKey);
}

void User::setEncodedPvtKey(const QString &value)
{
    writeLogin(&AccountLogin::setEncodedPrivKey, value);
}

QString User::Server1() const
{
    return readLogin(&AccountLogin::server1);
}

void User::setServer1Name(const QString &value)
{
    writeLogin(&AccountLogin::setServer1, value);
}

QString User::mAccountPlanType() const
{
    return readLogin(&AccountLogin::accountPlanType);
}

void User::setMAccountPlanType(const QString &value)
{
    writeLogin(&AccountLogin::setAccountPlanType, value);
}

bool User::mUnlimtedAccess() const
{
    // Read outside AccountLogin, so the copy that login() returns does not carry this flag.
    return read(f.mUnlimtedAccess);
}

void User::setMUnlimtedAccess(bool value)
{
    write(f.mUnlimtedAccess, value);
}

bool User::mIsSubAccount() const
{
    return readLogin(&AccountLogin::isSubAccount);
}

void User::setMIsSubAccount(bool value)
{
    writeLogin(&AccountLogin::setIsSubAccount, value);
}

QString User::WebServerAddress() const
{
    // Stored apart from WebServerIP(), which reads the AccountLogin record; setting one leaves the
    // other as it was.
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
    return readLogin(&AccountLogin::serverIP);
}

void User::setServerIP(const QString &value)
{
    writeLogin(&AccountLogin::setServerIP, value);
}

QString User::token() const
{
    // Not part of AccountLogin either: a caller holding a login() copy has to ask for the token
    // separately.
    return read(f.token);
}

void User::setToken(const QString &value)
{
    write(f.token, value);
}

AccountLogin User::login() const
{
    // The return value is copied before the lock is released, and later setter calls do not change
    // it. Two separate getter calls give no such guarantee, because a setter may run between them.
    QMutexLocker lock(&mLock);
    return mLogin;
}
