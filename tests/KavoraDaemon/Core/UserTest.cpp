#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/User.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QSslCertificate>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using kavora::daemon::User;

namespace {

// Puts the shared record back to its start values after each test, so the
// tests hold in any order.
class UserRecord : public ::testing::Test
{
protected:
    void TearDown() override
    {
        TempRoot root;
        User *u = User::sharedUser();
        for (auto setter : {&User::setUserName, &User::setPassword, &User::setPort, &User::setStovaServerIP,
                            &User::setWebServerIP, &User::setPrivateKey, &User::setLoggedUserName,
                            &User::setLoggedPassword, &User::setMPCName, &User::setEncodedPwd, &User::setEncodedPvtKey,
                            &User::setServer1Name, &User::setMAccountPlanType, &User::setWebServerAddress,
                            &User::setServerIP, &User::setToken})
            (u->*setter)(QString());
        u->setMUnlimtedAccess(true);
        u->setKeyChainUnlockEnabled(false);
        u->SaveCertificateIdentityData();
    }
};

} // namespace

TEST_F(UserRecord, StartsWithTheDocumentedValues)
{
    User *u = User::sharedUser();
    EXPECT_TRUE(u->mUnlimtedAccess());
    EXPECT_FALSE(u->keyChainUnlockEnabled());
    EXPECT_FALSE(u->isDefaultKey());
    EXPECT_FALSE(u->isStovaUser());
    for (const QString &text : {u->UserName(), u->Password(), u->Port(), u->StovaServerIP(), u->PrivateKey(),
                                u->EncodedPwd(), u->EncodedPrivKey(), u->serverIP(), u->token()})
        EXPECT_TRUE(text.isNull());
}

TEST_F(UserRecord, IsOneRecordForEveryThread)
{
    std::vector<User *> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = User::sharedUser(); });
    for (auto &thread : threads)
        thread.join();
    for (User *record : seen)
        EXPECT_EQ(record, User::sharedUser());
}

TEST_F(UserRecord, ReadersNeverSeeHalfAValue)
{
    const QString first(4096, QLatin1Char('a'));
    const QString second(8192, QLatin1Char('b'));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            User::sharedUser()->setPassword(i % 2 ? first : second);
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                const QString value = User::sharedUser()->Password();
                if (!value.isNull() && value != first && value != second)
                    ++torn;
            }
        });
    writer.join();
    for (auto &reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(UserIdentity, HexTextBecomesBytes)
{
    struct Case
    {
        const char *hex;
        QByteArray bytes;
    } cases[] = {
        {"0aff", QByteArray("\x0a\xff", 2)},
        {"abc", QByteArray("\xab", 1)},
        {"a", QByteArray()},
        {"", QByteArray()},
        {"zz", QByteArray()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(User::bytesFromHexText(QLatin1String(c.hex)), c.bytes) << c.hex;
}

TEST_F(UserRecord, BuiltInIdentityOpensWithItsPassphrase)
{
    TempRoot root;
    User::sharedUser()->SaveCertificateIdentityData();
    const QByteArray bundle = User::sharedUser()->decodeCertificateData();
    EXPECT_FALSE(bundle.isEmpty());
    const ClientIdentity identity = User::sharedUser()->getIdentityForCertificate();
    ASSERT_FALSE(identity.isNull());
    EXPECT_EQ(identity.certificate.subjectInfo(QSslCertificate::CommonName).value(0), QStringLiteral("Kavora Client"));
    EXPECT_EQ(User::defaultCertificatePassphrase(), QStringLiteral("amber-flint-over-shoreway"));
}

TEST_F(UserRecord, PrivateSettingsFileReplacesTheDefaults)
{
    TempRoot root;
    makeLogFolder();
    const QString path = TRLocalizedString(QStringLiteral("ClientIdentitySettingsPath"));
    const QString wrongPassphrase = QStringLiteral("not-the-passphrase-123");
    writePlist(path, QVariantMap{{QStringLiteral("ClientIdentityPassphrase"), wrongPassphrase}});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    User::sharedUser()->SaveCertificateIdentityData();
    EXPECT_TRUE(User::sharedUser()->getIdentityForCertificate().isNull());
    EXPECT_TRUE(logText("AppInterfaceTraceFilePath").contains(QLatin1String("Failed to unlocked in identity for certificate")));
    EXPECT_FALSE(logText("AppInterfaceTraceFilePath").contains(wrongPassphrase));

    // The same file readable by others is not trusted: the defaults stay.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    User::sharedUser()->SaveCertificateIdentityData();
    EXPECT_FALSE(User::sharedUser()->getIdentityForCertificate().isNull());
    EXPECT_TRUE(logText("DaemonTraceFilePath").contains(QLatin1String("not private")));
}

TEST_F(UserRecord, IdentityFromTheSettingsFileIsDecodedTheSameWay)
{
    TempRoot root;
    const QString path = TRLocalizedString(QStringLiteral("ClientIdentitySettingsPath"));
    const QString identity = urlEncode::encodePerRequirement(QStringLiteral("0aff10"));
    writePlist(path, QVariantMap{{QStringLiteral("ClientIdentity"), identity}});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    User::sharedUser()->SaveCertificateIdentityData();
    EXPECT_EQ(User::sharedUser()->decodeCertificateData(), QByteArray("\x0a\xff\x10", 3));
}
