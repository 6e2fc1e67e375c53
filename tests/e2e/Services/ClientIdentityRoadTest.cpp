// The client identity with the real daemon and a web-service stand-in that
// lets only clients with a certificate of its own authority through: the
// daemon's built-in identity is refused in the handshake, so a finished
// backup's summary never arrives; the identity of the root-only settings
// file gets it through.
#include "tests/e2e/Support/ServiceRoadFixture.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QFile>

namespace {

const QString kIdentityPassphrase = QStringLiteral("stand-in-identity-7");
const QString kSummaryPath = QStringLiteral("/cgi-bin/kavora_backup_summary.cgi");

class ClientIdentityRoad : public ServiceRoadFixture
{
protected:
    QStringList serviceArguments() const override { return {QStringLiteral("--client-identity=") + kIdentityPassphrase}; }

    qsizetype summaries() const { return requestsTo(kSummaryPath).size(); }

    // The identity as the settings file keeps it: the PKCS#12 bytes in
    // hexadecimal, passed through the request-field transform.
    void storeStandInIdentity()
    {
        const QByteArray bundle = readAll(root.filePath(QStringLiteral("service/ca/client.p12")));
        ASSERT_FALSE(bundle.isEmpty());
        const QString path = QStringLiteral("var/lib/kavora/ClientIdentity.plist");
        writePlist(path, QVariantMap{{QStringLiteral("ClientIdentity"),
                                      urlEncode::encodePerRequirement(QString::fromLatin1(bundle.toHex()))},
                                     {QStringLiteral("ClientIdentityPassphrase"), kIdentityPassphrase}});
        QFile::setPermissions(root.filePath(path), QFile::ReadOwner | QFile::WriteOwner);
    }
};

} // namespace

TEST_F(ClientIdentityRoad, TheSettingsFileIdentityAnswersTheCertificateChallenge)
{
    addFile(QStringLiteral("a.txt"), "first file");
    signIn();

    // The built-in identity is not one the stand-in's authority signed.
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    ASSERT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QLatin1String("Sent backup status S")); }))
        << qPrintable(trace("InteractiveTrace.log"));
    EXPECT_EQ(summaries(), 0);
    stopDaemon();

    storeStandInIdentity();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    EXPECT_TRUE(waitFor([&] { return summaries() == 1; })) << qPrintable(trace("AppInterfaceTrace.log"));
    EXPECT_FALSE(trace("AppInterfaceTrace.log").contains(kIdentityPassphrase));
}
