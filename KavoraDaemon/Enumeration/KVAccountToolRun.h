#pragma once
#include "Platform/KVProfileAccess.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// One synchronous run of the storage tool for an account, as the daemon's
// own queries of the service make it (mirror downloads, index searches).
//
// The tool runs with the rights of the profile's Linux user, as every other
// run of it does, and its work folder (in the profile's home) is made,
// written and read with those rights only. The account's password and
// private key reach the tool through files of that folder readable by that
// user alone, never on the command line that every local user can read; they
// are removed as soon as the tool has ended.
class KVAccountToolRun
{
public:
    struct Result
    {
        QString output; // the output file's text, then the standard output
        QString errors; // the error file's text, then the standard error, trimmed
    };

    // login: the account's last-login details ("Username", "EPassword",
    // optional "encpvtkey", "serverName", "serverIP").
    KVAccountToolRun(const QString &workFolder, const QVariantMap &login, const KVProfileAccess &access);
    ~KVAccountToolRun();

    QString workFolder() const { return mWorkFolder; }
    // Creates the work folder; false when it cannot be made or the daemon
    // cannot act as the profile's user.
    bool prepare();
    // "--password-file=<file>"; empty when the file could not be written.
    QString passwordArgument();
    // "--pvt-key=<file>" when the account has a private key, else empty.
    // A key root keeps is read only for a user who signed in to the
    // account (KVAccountKeyRead); otherwise the run fails with the reason.
    QString privateKeyArgument();
    // "%@@%@::home/" of the login's lower-case user name and server.
    QString remoteArgument() const;

    // Runs the program with the arguments and waits for it; the output and
    // error files (already named in the arguments) are read and removed.
    // A login whose server is not a host name or address, or a "--port="
    // argument that is no port, runs nothing: the reason is the error text.
    Result run(const QString &program, const QStringList &arguments, const QString &outputFile, const QString &errorFile);

private:
    bool writeSecret(const QString &path, const QString &value) const;
    void removeSecrets() const;

    QString mWorkFolder;
    QVariantMap mLogin;
    KVProfileAccess mAccess;
    QString mKeyRefusal;
};
