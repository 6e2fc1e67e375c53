/*
 * Builds a small certificate authority with OpenSSL in one folder and signs a server certificate
 * and a client identity with it. prepare() comes first: it creates the folder, makes the authority
 * if one of its two files is missing, and issues a new server certificate on each call.
 * makeClientIdentity() reads the authority back from those files, so it needs an earlier
 * successful prepare(). The files are the only link between the steps, and failures are reported
 * as false with a text in *error, which must not be null.
 */
#include "StandIns/service/StandInTestAuthority.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// One deleter for all the OpenSSL types used here; the pointer type picks the matching free
// function, so early returns release everything.
struct Deleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(BIO *bio) const { BIO_free(bio); }
    void operator()(PKCS12 *bundle) const { PKCS12_free(bundle); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter>;
using Certificate = std::unique_ptr<X509, Deleter>;
using Bio = std::unique_ptr<BIO, Deleter>;

QString openSslError(const char *what)
{
    char text[256] = {0};
    // Takes the oldest error off OpenSSL's queue, so each call consumes one entry. The text is cut
    // to fit the buffer and stays terminated.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(text));
}

bool addExtension(X509 *certificate, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The key identifier extensions are computed from the certificates given here, so the public
    // key must be set before this is called. For a self-signed certificate, issuer and certificate
    // are the same object.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension)
        return false;
    // X509_add_ext() stores a copy, so the extension is freed here whether or not it was added; -1
    // appends it at the end.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Fills in what all the certificates share. The caller still has to set the issuer, add the
// extensions and sign, in that order, since the signature covers the rest.
Certificate newCertificate(EVP_PKEY *key, const char *commonName, long days)
{
    Certificate certificate(X509_new());
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(certificate.get(), 2);
    BIGNUM *serial = BN_new();
    // 63 bits keep the serial number within eight bytes and positive.
    BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate.get()));
    BN_free(serial);
    // Starting an hour in the past lets a peer whose clock runs slightly behind accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    // The offset is in seconds: 825 days are 71,280,000.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * 86400);
    X509_set_pubkey(certificate.get(), key);
    // This pointer belongs to the certificate, so the entries added below change its subject
    // directly and nothing is freed.
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Kavora stand-ins"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    return certificate;
}

// Keys are created with mode 0600 from the start, never readable by others.
bool writePem(const QString &path, const std::function<int(BIO *)> &write, bool secret)
{
    const mode_t mode = secret ? 0600 : 0644;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // The mode given to open() counts only for a new file and is narrowed by the umask. This sets
    // it exactly, also on a file left from an earlier run, before any content is written.
    if (::fchmod(fd, mode) != 0) {
        ::close(fd);
        return false;
    }
    // BIO_CLOSE hands the descriptor to the Bio, which closes it on return.
    Bio bio(BIO_new_fd(fd, BIO_CLOSE));
    // The callback must return 1 for success, and the flush is checked too, so that a late write
    // error is not lost.
    return bio && write(bio.get()) == 1 && BIO_flush(bio.get()) == 1;
}

Key readKey(const QString &path)
{
    Bio bio(BIO_new_file(QFile::encodeName(path).constData(), "r"));
    // A file that is missing or unreadable gives a null key, which the callers must test.
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Certificate readCertificate(const QString &path)
{
    Bio bio(BIO_new_file(QFile::encodeName(path).constData(), "r"));
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

} // namespace

QString StandInTestAuthority::path(const char *name) const
{
    return QDir(mFolder).filePath(QLatin1String(name));
}

QString StandInTestAuthority::caCertificatePath() const
{
    return path("ca.pem");
}

QString StandInTestAuthority::serverCertificatePath() const
{
    return path("server.pem");
}

QString StandInTestAuthority::serverKeyPath() const
{
    return path("server.key");
}

QString StandInTestAuthority::clientIdentityPath() const
{
    return path("client.p12");
}

bool StandInTestAuthority::prepare(const QStringList &hostNames, QString *error)
{
    if (!QDir().mkpath(mFolder)) {
        *error = QStringLiteral("cannot create the certificate folder %1").arg(mFolder);
        return false;
    }
    // Key and certificate must belong together, so if either file is missing both are made anew.
    // An existing pair is kept, and clients that already trust ca.pem go on doing so.
    if (!(QFile::exists(path("ca.pem")) && QFile::exists(path("ca.key"))) && !makeAuthority(error))
        return false;
    // Issued again each time, so a changed list of host names takes effect.
    return makeServerCertificate(hostNames, error);
}

bool StandInTestAuthority::makeAuthority(QString *error)
{
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        *error = openSslError("cannot make the authority key");
        return false;
    }
    Certificate certificate = newCertificate(key.get(), "Kavora stand-in test authority", 3650);
    // The issuer is its own subject, which makes this the self-signed root.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
    if (!addExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        || !addExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash")
        || X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) {
        *error = openSslError("cannot sign the authority certificate");
        return false;
    }
    if (!writePem(path("ca.key"), [&](BIO *bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }, true)
        || !writePem(path("ca.pem"), [&](BIO *bio) { return PEM_write_bio_X509(bio, certificate.get()); }, false)) {
        *error = QStringLiteral("cannot write the authority files in %1").arg(mFolder);
        return false;
    }
    return true;
}

bool StandInTestAuthority::makeServerCertificate(const QStringList &hostNames, QString *error)
{
    const Key caKey = readKey(path("ca.key"));
    const Certificate ca = readCertificate(path("ca.pem"));
    Key key(EVP_EC_gen("P-256"));
    if (!caKey || !ca || !key) {
        *error = QStringLiteral("cannot read the test authority in %1").arg(mFolder);
        return false;
    }
    QStringList names = {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
    for (const QString &host : hostNames)
        names.append(QStringLiteral("DNS:") + host);
    Certificate certificate = newCertificate(key.get(), "localhost", 825);
    // The issuer must equal the authority's subject, or verification cannot link the two.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca.get()));
    // Signing stands last in the chain because it covers the extensions; it returns the
    // signature's size, so 0 is the failure.
    if (!addExtension(certificate.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(certificate.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment")
        || !addExtension(certificate.get(), ca.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(certificate.get(), ca.get(), NID_subject_alt_name, names.join(QLatin1Char(',')).toLatin1())
        || !addExtension(certificate.get(), ca.get(), NID_authority_key_identifier, "keyid")
        || X509_sign(certificate.get(), caKey.get(), EVP_sha256()) == 0) {
        *error = openSslError("cannot sign the server certificate");
        return false;
    }
    if (!writePem(path("server.key"), [&](BIO *bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }, true)
        || !writePem(path("server.pem"), [&](BIO *bio) { return PEM_write_bio_X509(bio, certificate.get()); }, false)) {
        *error = QStringLiteral("cannot write the server certificate in %1").arg(mFolder);
        return false;
    }
    return true;
}

bool StandInTestAuthority::makeClientIdentity(const QString &passphrase, QString *error)
{
    const Key caKey = readKey(path("ca.key"));
    const Certificate ca = readCertificate(path("ca.pem"));
    Key key(EVP_EC_gen("P-256"));
    if (!caKey || !ca || !key) {
        *error = QStringLiteral("cannot read the test authority in %1").arg(mFolder);
        return false;
    }
    Certificate certificate = newCertificate(key.get(), "Kavora stand-in client", 825);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca.get()));
    // The extended usage is clientAuth, so the certificate identifies a client and does not serve
    // for a server.
    if (!addExtension(certificate.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(certificate.get(), ca.get(), NID_key_usage, "critical,digitalSignature")
        || !addExtension(certificate.get(), ca.get(), NID_ext_key_usage, "clientAuth")
        || X509_sign(certificate.get(), caKey.get(), EVP_sha256()) == 0) {
        *error = openSslError("cannot sign the client certificate");
        return false;
    }
    const QByteArray secret = passphrase.toUtf8();
    // No further certificates are packed in, so the peer needs ca.pem from elsewhere. The zeros
    // select the library's default algorithms and iteration counts.
    const std::unique_ptr<PKCS12, Deleter> bundle(PKCS12_create(secret.constData(), "Kavora stand-in client", key.get(),
                                                                certificate.get(), nullptr, 0, 0, 0, 0, 0));
    // The content is binary PKCS#12, not PEM; writePem() just runs the callback. The bundle holds
    // the private key, hence the owner-only mode.
    if (!bundle || !writePem(clientIdentityPath(), [&](BIO *bio) { return i2d_PKCS12_bio(bio, bundle.get()); }, true)) {
        *error = QStringLiteral("cannot write the client identity in %1").arg(mFolder);
        return false;
    }
    return true;
}
