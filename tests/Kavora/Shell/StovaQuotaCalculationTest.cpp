// A private-cloud account's quota from its storage web server: the figures
// reach the caller as the server's texts, unconverted; a reply without both
// figures, an unreadable one and a refused or failed request are failures;
// and the side bar shows the used space the server counted.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Shell/KVQuotaController.h"
#include "Kavora/Shell/KVQuotaDisplay.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/AppModels/StovaQuotaCalculation.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace {

TEST(StovaQuotaCalculation, ReadsBothFiguresOfTheFirstElementOrNothing)
{
    const struct
    {
        QByteArray reply;
        // Empty when the reply must give nothing; one figure without the other is never passed on.
        // The first row keeps the zeros of "0012.5" and ignores the second element, and the second
        // row shows that the element's name and further attributes do not matter.
        QVariantMap figures;
    } cases[] = {
        {R"(<tree><item totalquota="5368709120" usedquota="0012.5" /><item totalquota="1" usedquota="1" /></tree>)",
         {{"totalquota", "5368709120"}, {"usedquota", "0012.5"}}},
        {R"(<root><quota totalquota="10" usedquota="3" extra="x" /></root>)", {{"totalquota", "10"}, {"usedquota", "3"}}},
        {R"(<tree><item totalquota="10" /></tree>)", {}},
        {R"(<tree><item message="FAILURE" desc="Invalid username or password" /></tree>)", {}},
        {R"(<tree><item></item></tree>)", {}},
        {"10:3", {}},
        {"", {}},
        {R"(<tree><item totalquota="10" usedquota=)", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StovaQuotaCalculation::parseValidationOutput(c.reply), c.figures) << c.reply.constData();
}

// Each test gets its own environment and service, so requests recorded in one are not seen in
// another. The service knows one account, with 5 GB of quota (5368709120 bytes) and 1 GB used
// (1073741824 bytes).
class PrivateCloudQuota : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure here keeps the test's body from running against a service that did not
        // start.
        ASSERT_TRUE(env.startService({{QStringLiteral("alice"), QJsonObject{{QStringLiteral("password"), QStringLiteral("pw1")},
                                                                             {QStringLiteral("server"), QStringLiteral("storage.kavora.test")},
                                                                             {QStringLiteral("quotaBytes"), qint64(5368709120)},
                                                                             {QStringLiteral("usedBytes"), qint64(1073741824)}}}},
                                     &error))
            << qPrintable(error);
    }

    // A private cloud whose web host address the details map to the
    // loopback address, with the stand-in's port.
    QVariantMap login(const QString &password = QStringLiteral("pw1"), quint16 port = 0) const
    {
        // The name is spelled "Alice" although the service knows "alice", and the password goes in
        // encrypted, not as plain text. The value of webServerName is itself the key under which
        // the address to connect to is found. A port of 0 stands for the service's own, so login()
        // is called only once the service runs.
        return {{QStringLiteral("KavoraUsername"), QStringLiteral("Alice")},
                {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(password)},
                {QStringLiteral("webServerName"), QStringLiteral("10.20.30.40")},
                {QStringLiteral("10.20.30.40"), QStringLiteral("127.0.0.1")},
                {QStringLiteral("stovasrvrport"), QStringLiteral("4437")},
                {QStringLiteral("stovawebsrvrport"), QString::number(port ? port : env.servicePort())},
                {QStringLiteral("PlanType"), QStringLiteral("Limited")}};
    }

    AppTestEnvironment env;
};

TEST_F(PrivateCloudQuota, TheServerIsAskedAtTheMappedAddressAndPort)
{
    const struct
    {
        const char *name;
        QVariantMap login;
        QVariantMap figures;
    } cases[] = {
        {"the account's own", login(), {{"totalquota", "5368709120"}, {"usedquota", "1073741824"}}},
        {"a wrong password", login(QStringLiteral("nope")), {}},
        {"nothing listening", login(QStringLiteral("pw1"), 1), {}},
    };
    for (const auto &c : cases) {
        StovaQuotaCalculation calculation(c.login);
        // The storage tool's command means nothing to the web server.
        calculation.setCommandType(QStringLiteral("FromFile"));
        // Lists and not flags, so that a second signal, or one of each kind, would fail the
        // comparison below.
        QList<QVariantMap> finished;
        QStringList failed;
        QObject::connect(&calculation, &StovaQuotaCalculation::StovaRestQuotaCalculationDidFinishSuccessfully,
                         [&](const QVariantMap &output) { finished << output; });
        QObject::connect(&calculation, &StovaQuotaCalculation::StovaRestQuotaCalculationDidFailWithError,
                         [&](const QString &message) { failed << message; });
        // The call returns before the answer is in: the object counts as running at once, and the
        // signals connected above come later.
        calculation.calculateQuota();
        EXPECT_TRUE(calculation.isRunning()) << c.name;
        ASSERT_TRUE(spinUntil([&] { return finished.size() + failed.size() > 0; }, 20000)) << c.name;
        // The condition is never true, so this just runs the event loop for 100 ms, leaving time
        // for a stray second signal to show up.
        spinUntil([] { return false; }, 100);
        EXPECT_FALSE(calculation.isRunning()) << c.name;
        if (c.figures.isEmpty()) {
            // A rejected password and a refused connection end in the same message, so a caller
            // cannot tell them apart by it.
            EXPECT_EQ(failed, QStringList{QStringLiteral("EmailValidationFailure")}) << c.name;
            EXPECT_TRUE(finished.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(finished, QList<QVariantMap>{c.figures}) << c.name;
            EXPECT_TRUE(failed.isEmpty()) << c.name;
        }
    }
    const QList<QJsonObject> requests = env.serviceRequests();
    // Guards first(), which must not be called on an empty list. The first request belongs to the
    // first row.
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().value(QStringLiteral("path")).toString(), QStringLiteral("/stova/getAccountQuota"));
    // The name arrives in lower case, and in the form's body rather than the address.
    EXPECT_EQ(requests.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("uid")).toString(), QStringLiteral("alice"));
    EXPECT_TRUE(requests.first().value(QStringLiteral("query")).toObject().isEmpty()) << "nothing in the address";
}

// Signed in without figures, the side bar asks the web server and shows
// the used space; a failed request afterwards keeps the figure shown.
TEST_F(PrivateCloudQuota, TheSideBarShowsTheUsedSpaceTheServerCounted)
{
    QLabel text;
    QProgressBar bar;
    QProgressBar busy;
    KVQuotaDisplay display(&text, &bar, &busy);
    KVQuotaController controller(&display, nullptr, {});
    // These details hold no quota figures, which is what makes the controller ask the server.
    controller.signedIn(login(), true);
    const QString used = QStringLiteral("Used space: %1").arg(TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(1073741824))));
    ASSERT_TRUE(spinUntil([&] { return text.text() == used; }, 20000)) << qPrintable(text.text());
    EXPECT_TRUE(bar.isHidden());

    // Stopped only after the first figure is on show, so that the next request has something to
    // keep.
    env.stopService();
    controller.calQuota();
    ASSERT_TRUE(spinUntil([&] { return !controller.isJobInProgress(); }, 20000));
    // The failed request does not replace a known figure with the invitation to click.
    EXPECT_EQ(text.text(), used);
}

} // namespace
