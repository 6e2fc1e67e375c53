/*
 * Decides whether a downloaded package may be installed, by three checks that each return a bool
 * and write a reason on refusal. verify compares the package's bytes with its detached signature
 * under the key from signingKey; isProductPackage and isNewerThan then read the control data
 * through dpkg-deb. The checks do not call one another, so the caller must run verify first and
 * stop at the first refusal. The reason pointer is written without a test and must not be null.
 */
#include "KavoraDaemon/Foundations/KVUpdatePackage.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFile>
#include <QProcess>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <tuple>

namespace {

// The name the Debian package of the programs is made with.
const QByteArray kProductPackage = "kavora";

// The flag separates a file that cannot be opened from an empty one, since both give an empty
// array.
QByteArray readWhole(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// A field of the package's control data; empty when the package cannot be
// examined.
QByteArray controlField(const QString &packagePath, const QString &field, bool *examined)
{
    QProcess control;
    control.setProcessChannelMode(QProcess::SeparateChannels);
    // The arguments go to the program as a list, without a shell, so spaces or quotes in the path
    // need no escaping.
    control.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), packagePath, field});
    *examined = control.waitForFinished(60000) && control.exitStatus() == QProcess::NormalExit;
    // Reached when dpkg-deb cannot start, crashes or runs longer than a minute; the kill ends one
    // that is still running.
    if (!*examined) {
        control.kill();
        return {};
    }
    // An exit code other than 0 still counts as examined but gives an empty field, which both
    // callers refuse.
    return control.exitCode() == 0 ? control.readAllStandardOutput().trimmed() : QByteArray();
}

// The weight of one character in Debian's ordering of the non-digit parts
// of a version: "~" before the end, the end before letters, letters before
// everything else.
int characterOrder(QChar c)
{
    // at() gives a null character past the end, so the end of the text and a digit both weigh 0.
    // That places "1.0~rc1" before "1.0": "~" weighs -1 against 0.
    if (c.isNull() || c.isDigit())
        return 0;
    if (c.isLetter())
        return c.unicode();
    if (c == QLatin1Char('~'))
        return -1;
    // The offset lifts signs above the ASCII letters: "+" weighs 43 + 256 = 299, "z" only 122.
    return c.unicode() + 256;
}

// Debian's comparison of the upstream or revision part: non-digit runs by
// their characters, digit runs by their value.
int compareVersionPart(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    const auto at = [](const QString &text, qsizetype k) { return k < text.size() ? text.at(k) : QChar(); };
    while (i < a.size() || j < b.size()) {
        // Runs while either side still has a non-digit, so a shorter run is weighed against the
        // end or a digit. Both indexes move only when the weights are equal.
        while ((i < a.size() && !at(a, i).isDigit()) || (j < b.size() && !at(b, j).isDigit())) {
            const int difference = characterOrder(at(a, i)) - characterOrder(at(b, j));
            if (difference != 0)
                return difference;
            ++i;
            ++j;
        }
        // Leading zeros carry no value: "1.05" and "1.5" compare as equal.
        while (at(a, i) == QLatin1Char('0'))
            ++i;
        while (at(b, j) == QLatin1Char('0'))
            ++j;
        // Digit runs are compared without converting them, so a long one cannot overflow. The
        // longer run wins, and the first differing digit decides only between equal lengths: for
        // "10" and "9" the difference is negative, but the digit left over in "10" returns 1.
        int firstDifference = 0;
        while (at(a, i).isDigit() && at(b, j).isDigit()) {
            if (firstDifference == 0)
                firstDifference = at(a, i).unicode() - at(b, j).unicode();
            ++i;
            ++j;
        }
        if (at(a, i).isDigit())
            return 1;
        if (at(b, j).isDigit())
            return -1;
        if (firstDifference != 0)
            return firstDifference;
    }
    return 0;
}

// Negative, zero or positive as version a sorts before, with or after b:
// the epoch first, then the upstream version, then the revision.
int compareDebianVersions(const QString &a, const QString &b)
{
    // "2:1.4-3" splits into 2, "1.4" and "3". The revision starts at the last dash, since the
    // upstream version may contain dashes itself. Without a colon the epoch is 0; a missing
    // revision is empty and compares as equal to "0".
    const auto split = [](const QString &version) {
        const qsizetype colon = version.indexOf(QLatin1Char(':'));
        const QString rest = colon < 0 ? version : version.mid(colon + 1);
        const qsizetype dash = rest.lastIndexOf(QLatin1Char('-'));
        return std::tuple<qlonglong, QString, QString>{colon < 0 ? 0 : version.left(colon).toLongLong(),
                                                       dash < 0 ? rest : rest.left(dash), dash < 0 ? QString() : rest.mid(dash + 1)};
    };
    const auto [epochA, upstreamA, revisionA] = split(a);
    const auto [epochB, upstreamB, revisionB] = split(b);
    if (epochA != epochB)
        return epochA < epochB ? -1 : 1;
    if (const int upstream = compareVersionPart(upstreamA, upstreamB))
        return upstream;
    return compareVersionPart(revisionA, revisionB);
}

} // namespace

QString KVUpdatePackage::signaturePath(const QString &packagePath)
{
    return packagePath + QStringLiteral(".sig");
}

QByteArray KVUpdatePackage::signingKey()
{
    // A missing file, a missing entry or an entry that is not text-like ends as an empty array,
    // which verify refuses before it opens the package.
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
    // The BIO reads straight from the bytes of publicKeyPem without copying them, so the array
    // must outlive it. The smart pointers free the OpenSSL objects on each early return.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key)
        return refuse(QStringLiteral("the update key cannot be read"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 hashes the message itself, and OpenSSL accepts no separate digest for it; it also
    // works only with the one-shot call below, which is why the whole package is held in memory.
    const EVP_MD *digest = EVP_PKEY_get_id(key.get()) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) != 1)
        return refuse(QStringLiteral("the update key cannot verify"));
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                          size_t(signature.size()), reinterpret_cast<const unsigned char *>(package.constData()),
                                          size_t(package.size()));
    // OpenSSL returns 0 for a mismatch and may return a negative value for an error, so only
    // exactly 1 passes.
    return verified == 1 || refuse(QStringLiteral("the signature does not match the package"));
}

bool KVUpdatePackage::isProductPackage(const QString &packagePath, QString *reason)
{
    bool examined = false;
    const QByteArray name = controlField(packagePath, QStringLiteral("Package"), &examined);
    if (!examined) {
        *reason = QStringLiteral("the package cannot be examined");
        return false;
    }
    // The match is exact and case-sensitive, and a package without the field fails it too.
    if (name != kProductPackage) {
        *reason = QStringLiteral("the package is not a Debian package of Kavora");
        return false;
    }
    return true;
}

bool KVUpdatePackage::isNewerThan(const QString &packagePath, const QString &installedVersion, QString *reason)
{
    if (installedVersion.isEmpty()) {
        *reason = QStringLiteral("the installed version is unknown");
        return false;
    }
    bool examined = false;
    const QString version = QString::fromUtf8(controlField(packagePath, QStringLiteral("Version"), &examined));
    if (!examined || version.isEmpty()) {
        *reason = QStringLiteral("the package's version cannot be read");
        return false;
    }
    // Zero is refused along with negative results: against an installed "1.4-2", a package "1.4-2"
    // or "1.4-1" is turned down and "1.4-10" is taken.
    if (compareDebianVersions(version, installedVersion) <= 0) {
        *reason = QStringLiteral("the package's version %1 is not newer than the installed %2").arg(version, installedVersion);
        return false;
    }
    return true;
}
