#pragma once
#include "CommonSources/Utility/AccountLogin.h"
#include "KavoraDaemon/Foundations/ClientIdentity.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>


namespace kavora::daemon {

// The account record: the one record, per process, of the storage account the
// process currently works for. The login is the shared value (AccountLogin);
// the record adds the daemon's own flags, the dashboard token and the client
// identity. Every field is read and written under the record's lock, so a
// reader on another thread never sees half a value. Owned by the process;
// reached through sharedUser().
class User
{
public:
    static User *sharedUser();

    User(const User &) = delete;
    User &operator=(const User &) = delete;

    QString UserName() const;
    void setUserName(const QString &value);
    QString Password() const;
    void setPassword(const QString &value);
    // The whole port argument of the storage tool ("--port=" and the number).
    QString Port() const;
    void setPort(const QString &value);
    QString StovaServerIP() const;
    void setStovaServerIP(const QString &value);
    QString WebServerIP() const;
    void setWebServerIP(const QString &value);
    QString PrivateKey() const;
    void setPrivateKey(const QString &value);
    bool isDefaultKey() const;
    void setISDefaultKey(bool value);
    bool isStovaUser() const;
    void setStovaUser(bool value);
    bool isBusinessUser() const;
    void setIsBusinessUser(bool value);
    QString LoggedUserName() const;
    void setLoggedUserName(const QString &value);
    QString LoggedPassword() const;
    void setLoggedPassword(const QString &value);
    QString mMPCName() const;
    void setMPCName(const QString &value);
    QString EncodedPwd() const;
    void setEncodedPwd(const QString &value);
    QString EncodedPrivKey() const;
    void setEncodedPvtKey(const QString &value);
    QString Server1() const;
    void setServer1Name(const QString &value);
    QString mAccountPlanType() const;
    void setMAccountPlanType(const QString &value);
    bool mUnlimtedAccess() const;
    void setMUnlimtedAccess(bool value);
    bool mIsSubAccount() const;
    void setMIsSubAccount(bool value);
    QString WebServerAddress() const;
    void setWebServerAddress(const QString &value);
    bool isNewDBStovaUser() const;
    void setIsNewDBStovaUser(bool value);
    bool keyChainUnlockEnabled() const;
    void setKeyChainUnlockEnabled(bool value);
    QString serverIP() const;
    void setServerIP(const QString &value);
    QString token() const;
    void setToken(const QString &value);

    // The whole login at one moment, read under one hold of the lock.
    AccountLogin login() const;

    // Loads the client identity and its pass phrase into the process-wide slot:
    // from the root-only settings file (key ClientIdentitySettingsPath, entries
    // "ClientIdentity" and "ClientIdentityPassphrase") when it is there and
    // belongs to this process's user alone, else the built-in defaults.
    void SaveCertificateIdentityData();
    // The PKCS#12 bytes of the stored identity; empty when none is stored.
    QByteArray decodeCertificateData() const;
    // The identity imported in memory; a null identity when the bytes do not
    // open with the pass phrase.
    ClientIdentity getIdentityForCertificate() const;

    // Two hexadecimal digits per byte; a trailing odd digit is ignored.
    static QByteArray bytesFromHexText(const QString &hex);
    // The identity and pass phrase used when no settings file gives them.
    static QString defaultCertificateIdentity();
    static QString defaultCertificatePassphrase();

private:
    User();

    template <class T>
    T read(const T &field) const
    {
        QMutexLocker lock(&mLock);
        return field;
    }
    template <class T>
    void write(T &field, const T &value)
    {
        QMutexLocker lock(&mLock);
        field = value;
    }
    template <class T>
    T readLogin(T (AccountLogin::*get)() const) const
    {
        QMutexLocker lock(&mLock);
        return (mLogin.*get)();
    }
    template <class Argument, class T>
    void writeLogin(void (AccountLogin::*set)(Argument), const T &value)
    {
        QMutexLocker lock(&mLock);
        (mLogin.*set)(value);
    }

    mutable QMutex mLock;
    AccountLogin mLogin;
    struct Fields
    {
        bool mUnlimtedAccess = true;
        QString mWebServerAddress;
        bool isNewDBStovaUser = false, keyChainUnlockEnabled = false;
        QString token;
    } f;
    QString mIdentityText;
    QString mIdentityPassphrase;
};

} // namespace kavora::daemon
