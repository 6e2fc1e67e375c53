#pragma once
#include <QString>
#include <QStringList>

// The test certificate authority of the stand-in services, kept in one
// folder: "ca.pem" (the certificate clients are told to trust) with its key
// "ca.key", made on first use, and "server.pem" / "server.key", a server
// certificate it signs afresh at every start for 127.0.0.1, localhost and
// the configured host names. Keys are P-256 and written with mode 0600.
class StandInTestAuthority
{
public:
    explicit StandInTestAuthority(const QString &folder) : mFolder(folder) {}

    bool prepare(const QStringList &hostNames, QString *error);

    QString caCertificatePath() const;
    QString serverCertificatePath() const;
    QString serverKeyPath() const;

private:
    bool makeAuthority(QString *error);
    bool makeServerCertificate(const QStringList &hostNames, QString *error);
    QString path(const char *name) const;

    QString mFolder;
};
