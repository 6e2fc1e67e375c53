#include "KVUpdatePackage.h"

#include "PropertyList.h"
#include "TRLocalizedString.h"

#include <QFile>
#include <QProcess>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// The name the Debian package of the programs is made with.
const QByteArray kProductPackage = "kavora";

QByteArray readWhole(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

QString KVUpdatePackage::signaturePath(const QString &packagePath)
{
    return packagePath + QStringLiteral(".sig");
}

QByteArray KVUpdatePackage::signingKey()
{
    return PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath")))
        .toMap()
        .value(QStringLiteral("UpdateSigningPublicKey"))
        .toString()
        .toUtf8();
}

bool KVUpdatePackage::verify(const QString &packagePath, const QByteArray &publicKeyPem, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        *reason = why;
        return false;
    };
    if (publicKeyPem.isEmpty())
        return refuse(QStringLiteral("no update key is set"));
    bool ok = false;
    const QByteArray package = readWhole(packagePath, &ok);
    if (!ok)
        return refuse(QStringLiteral("the package cannot be read"));
    const QByteArray signature = readWhole(signaturePath(packagePath), &ok);
    if (!ok || signature.isEmpty())
        return refuse(QStringLiteral("the package is not signed"));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key)
        return refuse(QStringLiteral("the update key cannot be read"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const EVP_MD *digest = EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) != 1)
        return refuse(QStringLiteral("the update key cannot verify"));
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                          size_t(signature.size()), reinterpret_cast<const unsigned char *>(package.constData()),
                                          size_t(package.size()));
    return verified == 1 || refuse(QStringLiteral("the signature does not match the package"));
}

bool KVUpdatePackage::isProductPackage(const QString &packagePath, QString *reason)
{
    QProcess control;
    control.setProcessChannelMode(QProcess::SeparateChannels);
    control.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), packagePath, QStringLiteral("Package")});
    if (!control.waitForFinished(60000) || control.exitStatus() != QProcess::NormalExit) {
        control.kill();
        *reason = QStringLiteral("the package cannot be examined");
        return false;
    }
    if (control.exitCode() != 0 || control.readAllStandardOutput().trimmed() != kProductPackage) {
        *reason = QStringLiteral("the package is not a Debian package of Kavora");
        return false;
    }
    return true;
}
