// Update packages are verified before anything runs: Ed25519 and RSA
// (SHA-256) signatures of the configured key pass; an altered package, a
// signature of another key, a missing signature or an unusable key fail;
// only a Debian package of the product is taken.
#include "KavoraDaemon/Foundations/KVUpdatePackage.h"
#include "tests/Support/TempRoot.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

bool openssl(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("openssl"), arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A key pair of the algorithm ("ed25519", "rsa"): the private key's path,
// the public key's PEM text.
QPair<QString, QByteArray> keyPair(const TempRoot &root, const QString &name, const QString &algorithm)
{
    const QString privateKey = root.filePath(name + QStringLiteral(".key"));
    const QString publicKey = root.filePath(name + QStringLiteral(".pub"));
    QStringList generate = {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), algorithm, QStringLiteral("-out"), privateKey};
    if (algorithm == QLatin1String("rsa"))
        generate << QStringLiteral("-pkeyopt") << QStringLiteral("rsa_keygen_bits:2048");
    EXPECT_TRUE(openssl(generate));
    EXPECT_TRUE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-pubout"),
                         QStringLiteral("-out"), publicKey}));
    QFile file(publicKey);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return {privateKey, file.readAll()};
}

void sign(const QString &privateKey, const QString &algorithm, const QString &file, const QString &signature)
{
    QStringList arguments = {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                             QStringLiteral("-inkey"), privateKey, QStringLiteral("-in"), file,
                             QStringLiteral("-out"), signature};
    if (algorithm == QLatin1String("rsa"))
        arguments << QStringLiteral("-digest") << QStringLiteral("sha256");
    ASSERT_TRUE(openssl(arguments));
}

} // namespace

TEST(UpdatePackageTest, OnlyAPackageSignedWithTheConfiguredKeyPasses)
{
    TempRoot root;
    const auto ed = keyPair(root, QStringLiteral("ed"), QStringLiteral("ed25519"));
    const auto rsa = keyPair(root, QStringLiteral("rsa"), QStringLiteral("rsa"));
    const QString package = root.writeFile(QStringLiteral("pkg/Kavora.run"), "the package");
    const QString signature = KVUpdatePackage::signaturePath(package);
    QString reason;

    for (const auto &[key, algorithm] : {qMakePair(ed, QStringLiteral("ed25519")), qMakePair(rsa, QStringLiteral("rsa"))}) {
        sign(key.first, algorithm, package, signature);
        EXPECT_TRUE(KVUpdatePackage::verify(package, key.second, &reason)) << qPrintable(algorithm) << qPrintable(reason);
    }
    // Signed with the RSA key: the Ed25519 key refuses it.
    EXPECT_FALSE(KVUpdatePackage::verify(package, ed.second, &reason));
    EXPECT_EQ(reason, QStringLiteral("the signature does not match the package"));

    const struct {
        const char *what;
        QByteArray key;
        QByteArray content;
        bool keepSignature;
        QString reason;
    } refused[] = {
        {"altered package", rsa.second, "the package, altered", true, "the signature does not match the package"},
        {"no key set", QByteArray(), "the package", true, "no update key is set"},
        {"unusable key", "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n", "the package", true,
         "the update key cannot be read"},
        {"no signature", rsa.second, "the package", false, "the package is not signed"},
    };
    for (const auto &c : refused) {
        root.writeFile(QStringLiteral("pkg/Kavora.run"), c.content);
        if (!c.keepSignature)
            QFile::remove(signature);
        EXPECT_FALSE(KVUpdatePackage::verify(package, c.key, &reason)) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

// Only a Debian package of the product is installed: another product's
// package, a file that is no package at all, or none, is refused.
TEST(UpdatePackageTest, OnlyADebianPackageOfTheProductIsTaken)
{
    TempRoot root;
    QString reason;
    const QString product = root.writeDebianPackage(QStringLiteral("pkg/kavora_2.3_all.deb"), QStringLiteral("kavora"));
    ASSERT_FALSE(product.isEmpty());
    EXPECT_TRUE(KVUpdatePackage::isProductPackage(product, &reason)) << qPrintable(reason);

    const struct {
        const char *what;
        QString path;
    } refused[] = {
        {"another product", root.writeDebianPackage(QStringLiteral("pkg/kavora-tools_2.3_all.deb"), QStringLiteral("kavora-tools"))},
        {"a script", root.writeFile(QStringLiteral("pkg/Kavora-2.3.run"), "#!/bin/sh\necho installing\n")},
        {"an empty file", root.writeFile(QStringLiteral("pkg/empty.deb"), QByteArray())},
        {"no file", root.filePath(QStringLiteral("pkg/missing.deb"))},
    };
    for (const auto &c : refused) {
        ASSERT_FALSE(c.path.isEmpty()) << c.what;
        reason.clear();
        EXPECT_FALSE(KVUpdatePackage::isProductPackage(c.path, &reason)) << c.what;
        EXPECT_EQ(reason, QStringLiteral("the package is not a Debian package of Kavora")) << c.what;
    }
}

// Only a version newer than the installed one by Debian's ordering is
// taken: the same, an older one (also one that only sorts before it, as
// "~" does), and anything while the installed version is unknown are
// refused with the versions named.
TEST(UpdatePackageTest, OnlyANewerVersionThanTheInstalledOneIsTaken)
{
    TempRoot root;
    const struct {
        const char *packageVersion;
        const char *installed;
        bool newer;
    } cases[] = {
        {"2.10", "2.9", true},   {"2.3+1", "2.3", true},    {"1:0.1", "9.9", true},  {"1.0-10", "1.0-2", true},
        {"2.3a", "2.3", true},   {"2.3", "2.3", false},     {"2.3~rc1", "2.3", false}, {"2.9", "2.10", false},
        {"9.9", "1:0.1", false}, {"2.03", "2.3", false},    {"0.1", "", false},
    };
    for (const auto &c : cases) {
        const QString version = QLatin1String(c.packageVersion);
        const QString package =
            root.writeDebianPackage(QStringLiteral("pkg/kavora_%1_all.deb").arg(QString(version).replace(QLatin1Char(':'), QLatin1Char('%'))),
                                    QStringLiteral("kavora"), version);
        ASSERT_FALSE(package.isEmpty()) << c.packageVersion;
        QString reason;
        EXPECT_EQ(KVUpdatePackage::isNewerThan(package, QLatin1String(c.installed), &reason), c.newer)
            << c.packageVersion << " against " << c.installed;
        if (c.newer)
            continue;
        EXPECT_EQ(reason, *c.installed ? QStringLiteral("the package's version %1 is not newer than the installed %2").arg(version, QLatin1String(c.installed))
                                       : QStringLiteral("the installed version is unknown"))
            << c.packageVersion;
    }
    QString reason;
    EXPECT_FALSE(KVUpdatePackage::isNewerThan(root.writeFile(QStringLiteral("pkg/empty.deb"), QByteArray()), QStringLiteral("0.1"), &reason));
    EXPECT_EQ(reason, QStringLiteral("the package's version cannot be read"));
}
