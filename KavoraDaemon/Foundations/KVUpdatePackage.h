#pragma once
#include <QByteArray>
#include <QString>

// A downloaded update package is installed only when its detached
// signature (the file next to it with ".sig" added) verifies against the
// update key of the daemon's settings ("UpdateSigningPublicKey", a PEM
// public key: Ed25519, or RSA/EC over SHA-256). Nothing unsigned, altered
// or signed with another key ever runs.
class KVUpdatePackage
{
public:
    KVUpdatePackage() = delete;

    static QString signaturePath(const QString &packagePath);
    // The key from the daemon's settings; empty when none is set.
    static QByteArray signingKey();
    // True when the signature verifies; false with the reason otherwise.
    static bool verify(const QString &packagePath, const QByteArray &publicKeyPem, QString *reason);
    // True when the package is a Debian package of this product (its
    // control data names it "kavora"); false with the reason otherwise.
    // Asked only of a package whose signature verified, so that no parser
    // reads what the update key did not sign.
    static bool isProductPackage(const QString &packagePath, QString *reason);
    // True when the package's version (from its signed control data) is
    // newer than the installed one by Debian's ordering; false with the
    // reason otherwise. An older signed release would bring back the
    // faults it had, so neither it nor the same version is taken; nor is
    // anything while the installed version is unknown.
    static bool isNewerThan(const QString &packagePath, const QString &installedVersion, QString *reason);
};
