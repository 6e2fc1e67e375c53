#pragma once
#include <QString>
#include <QStringList>

// The test certificate authority of the stand-in services, kept in one
// folder: "ca.pem" (the certificate clients are told to trust) with its key
// "ca.key", made on first use, and "server.pem" / "server.key", a server
// certificate it signs afresh at every start for 127.0.0.1, localhost and
// the configured host names; on request "client.p12", a client identity it
// signs. Keys are P-256 and written with mode 0600.
class StandInTestAuthority
{
public:
    explicit StandInTestAuthority(const QString &folder) : mFolder(folder) {}

    bool prepare(const QStringList &hostNames, QString *error);

    QString caCertificatePath() const;
    QString serverCertificatePath() const;
    QString serverKeyPath() const;

    // Issues "client.p12": a client certificate the authority signs, with
    // its key, in a PKCS#12 bundle locked with the pass phrase (mode 0600).
    bool makeClientIdentity(const QString &passphrase, QString *error);
    QString clientIdentityPath() const;

private:
    bool makeAuthority(QString *error);
    bool makeServerCertificate(const QStringList &hostNames, QString *error);
    QString path(const char *name) const;

    QString mFolder;
};
