// Account forms go to the web-service stand-in over verified TLS only: the
// reply's body comes back, an HTTP error and an address that is not https
// come back as failures, the latter without any request.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "Platform/PropertyList.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class DaemonWebServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The password holds a space and an ampersand, characters that a form body must encode: a
        // bare & would end the value at "pw 1".
        ASSERT_TRUE(env.startService({{QStringLiteral("acc"), QJsonObject{{QStringLiteral("password"), QStringLiteral("pw 1&x")}}}},
                                     &error))
            << error.toStdString();
        useAddress(QStringLiteral("https://127.0.0.1:%1").arg(env.servicePort()));
    }

    void useAddress(const QString &address)
    {
        ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")),
                                            QVariantMap{{QStringLiteral("AccountServiceURL"), address},
                                                        {QStringLiteral("TrustedCertificateFile"), env.caCertificate()}}));
    }

    std::optional<QByteArray> post(const QString &path, QString *error)
    {
        return KVDaemonWebService::postAccountForm(
            path, {{QStringLiteral("username"), QStringLiteral("acc")}, {QStringLiteral("password"), QStringLiteral("pw 1&x")}},
            20000, error);
    }

    AppTestEnvironment env;
};

} // namespace

TEST_F(DaemonWebServiceTest, AccountFormsAnswerWithTheBodyOrAFailure)
{
    QString error;
    const std::optional<QByteArray> details = post(QStringLiteral("/cgi-bin/v1/user-details.cgi"), &error);
    ASSERT_TRUE(details.has_value()) << error.toStdString();
    EXPECT_TRUE(details->contains("message=\"SUCCESS\"")) << details->constData();
    // The last request is the one just posted, and its form shows what reached the service.
    const QJsonObject sent = env.serviceRequests().constLast().value(QStringLiteral("form")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("username")).toString(), QStringLiteral("acc"));

    EXPECT_FALSE(post(QStringLiteral("/cgi-bin/no-such-script"), &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("404"))) << error.toStdString();

    const qsizetype before = env.serviceRequests().size();
    useAddress(QStringLiteral("http://127.0.0.1:%1").arg(env.servicePort()));
    // The 404 text from the post before would otherwise satisfy the check below that the refusal
    // gives a reason.
    error.clear();
    EXPECT_FALSE(post(QStringLiteral("/cgi-bin/v1/user-details.cgi"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(env.serviceRequests().size(), before);
}
