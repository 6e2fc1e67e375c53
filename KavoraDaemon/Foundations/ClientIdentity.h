#pragma once
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

// The client identity with which an HTTPS request answers a client-certificate
// challenge: the private key, its certificate and any further certificates of
// the PKCS#12 bundle. Held in memory only.
struct ClientIdentity
{
    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> chain;

    bool isNull() const { return key.isNull() || certificate.isNull(); }
};
