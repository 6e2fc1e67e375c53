// The quota record's writer and the account questions of an older-type
// account against the web-service stand-in: figures stored scrambled
// whatever form they come in, the replies read as the services write them,
// a missing record recalculated, a nearly full one given a new total, and
// the password never in an address.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Foundations/KavoraQuotaRefresh.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

const QString kUser = QStringLiteral("acc");
const QString kPassword = QStringLiteral("pw 1&x");

// Returns the record as it lies on disk, still scrambled, whereas readQuotaFigure() goes through
// the reader that turns the figures back into numbers.
QVariantMap storedQuotaRecord()
{
    return PropertyList::readFile(KVQuotaRecord::path(kUser)).toMap();
}

// Writes the values as given, without the scrambling of updateQuotaDetails(), so a test can plant
// plain numbers.
void writeQuotaRecord(const QVariantMap &record)
{
    QDir().mkpath(QFileInfo(KVQuotaRecord::path(kUser)).path());
    ASSERT_TRUE(PropertyList::writeFile(KVQuotaRecord::path(kUser), record));
}

double readQuotaFigure(const char *key)
{
    return KVQuotaRecord::getQuotaDetailsForUser(kUser).value(QLatin1String(key)).toDouble();
}

} // namespace

TEST(QuotaRefreshTest, TheWriterStoresBothFiguresScrambled)
{
    TempRoot root;
    const QString scrambledTotal = KVStringExtensions::encryptedString(QStringLiteral("300.000000"));
    // A total that is already scrambled must read back as 300, so it is not scrambled a second
    // time. A total that is no number, or is below 1, reads back as 12345 instead of the value
    // given. A use of -5 becomes 0, and a fraction such as 512.5 survives.
    const struct {
        const char *what;
        QVariant total;
        QVariant used;
        double readTotal;
        double readUsed;
    } cases[] = {
        {"numbers", 2048, 512.5, 2048, 512.5},
        {"plain texts", QStringLiteral("2048.00"), QStringLiteral("1.000000"), 2048, 1},
        {"an already scrambled total", scrambledTotal, 7, 300, 7},
        {"a total that is no number", QStringLiteral("abc"), 1, 12345, 1},
        {"a total below one", QStringLiteral("0.5"), 1, 12345, 1},
        {"a negative use", 100, QStringLiteral("-5"), 100, 0},
    };
    // Every case runs once without a file and once on top of a record, since the writer has to
    // create the one and update the other.
    for (const bool recordExists : {false, true}) {
        for (const auto &c : cases) {
            QFile::remove(KVQuotaRecord::path(kUser));
            // The planted total of 1 differs from every expected total, so a write that changed
            // nothing would show. The Other key shows that an update keeps entries it does not
            // know.
            if (recordExists)
                writeQuotaRecord({{QStringLiteral("TOTALQUOTASIZE"), 1}, {QStringLiteral("Other"), QStringLiteral("kept")}});
            ASSERT_TRUE(KVQuotaRecord::updateQuotaDetails(
                kUser, {{QStringLiteral("TOTALQUOTASIZE"), c.total}, {QStringLiteral("USEDQUOTASIZE"), c.used}}))
                << c.what;
            EXPECT_DOUBLE_EQ(readQuotaFigure("TOTALQUOTASIZE"), c.readTotal) << c.what << recordExists;
            EXPECT_DOUBLE_EQ(readQuotaFigure("USEDQUOTASIZE"), c.readUsed) << c.what << recordExists;
            const QVariantMap stored = storedQuotaRecord();
            for (const char *key : {"TOTALQUOTASIZE", "USEDQUOTASIZE"}) {
                bool plain = false;
                // Only the flag matters: if the stored text parses as a number, the figure was
                // written unscrambled.
                stored.value(QLatin1String(key)).toString().toDouble(&plain);
                EXPECT_FALSE(plain) << c.what << " stored " << key << " in the clear";
            }
            EXPECT_EQ(stored.value(QStringLiteral("Other")).toString(), recordExists ? QStringLiteral("kept") : QString()) << c.what;
        }
    }
}

TEST(QuotaRefreshTest, RepliesAreReadAsTheServicesWriteThem)
{
    // Only the text up to the first white space counts, so "x:y more" after the tab is ignored.
    // That first part must be two figures around one colon: "1:2:3" has three, and the HTML page
    // has a colon but no plain figures.
    const struct {
        const char *reply;
        std::optional<std::pair<QString, QString>> figures;
    } quotaReplies[] = {
        {"2048:1024\n", std::make_pair(QStringLiteral("2048"), QStringLiteral("1024"))},
        {"2048:1024\tx:y more", std::make_pair(QStringLiteral("2048"), QStringLiteral("1024"))},
        {"1:2:3", std::nullopt},
        {"<HTML>1:2</HTML>", std::nullopt},
        {"Invalid username or password", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : quotaReplies)
        EXPECT_EQ(KavoraQuotaRefresh::quotaFigures(QString::fromUtf8(c.reply)), c.figures) << c.reply;

    // The reply needs the leading travine and five fields; the second to fourth come back as user,
    // password and quota in bytes. Four fields are refused even with the right start, and five are
    // refused with another start.
    const struct {
        const char *reply;
        std::optional<QStringList> linked;
    } linkedReplies[] = {
        {"travine:u2:p2:1073741824:Business", QStringList{QStringLiteral("u2"), QStringLiteral("p2"), QStringLiteral("1073741824")}},
        {"travine:u2:p2:1073741824", std::nullopt},
        {"kavora:u2:p2:1:Personal", std::nullopt},
        {"windows_user", std::nullopt},
    };
    for (const auto &c : linkedReplies)
        EXPECT_EQ(KavoraQuotaRefresh::linkedAccountFromReply(QString::fromUtf8(c.reply)), c.linked) << c.reply;

    // When a reply names both states, Expired wins over Cancelled. A reply with neither word
    // counts as usable.
    EXPECT_EQ(KavoraQuotaRefresh::accountStatusFromReply("Expired Cancelled"), KavoraQuotaRefresh::Expired);
    EXPECT_EQ(KavoraQuotaRefresh::accountStatusFromReply("Cancelled"), KavoraQuotaRefresh::Cancelled);
    EXPECT_EQ(KavoraQuotaRefresh::accountStatusFromReply("Active"), KavoraQuotaRefresh::Usable);

    EXPECT_FALSE(KavoraQuotaRefresh::quotaServerURL(QStringLiteral("evil@127.0.0.1"), QStringLiteral("/x")).isValid());
    EXPECT_FALSE(KavoraQuotaRefresh::quotaServerURL(QString(), QStringLiteral("/x")).isValid());
    EXPECT_EQ(KavoraQuotaRefresh::quotaServerURL(QStringLiteral("web.test:8443"), QStringLiteral("/x")).toString(),
              QStringLiteral("https://web.test:8443/x"));
}

namespace {

class QuotaRefreshServiceTest : public ::testing::Test
{
protected:
    void start(const QString &status, qint64 quotaBytes, qint64 usedBytes)
    {
        // Stopped first, so that one test can call start() again with another status.
        env.stopService();
        QString error;
        ASSERT_TRUE(env.startService({{kUser, QJsonObject{{QStringLiteral("password"), kPassword},
                                                          {QStringLiteral("status"), status},
                                                          {QStringLiteral("quotaBytes"), quotaBytes},
                                                          {QStringLiteral("usedBytes"), usedBytes}}}},
                                     &error))
            << error.toStdString();
        // The port is taken after the start and goes into both files written below, so the
        // preferences and the login point to the same running service.
        const QString service = QStringLiteral("127.0.0.1:%1").arg(env.servicePort());
        ASSERT_TRUE(PropertyList::writeFile(env.root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")),
                                            QVariantMap{{QStringLiteral("AccountServiceURL"), QStringLiteral("https://") + service},
                                                        {QStringLiteral("TrustedCertificateFile"), env.caCertificate()}}));
        const QString login = env.home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
        QDir().mkpath(QFileInfo(login).path());
        // The quota server is stored as host and port without a scheme, which is the form that
        // quotaServerURL() takes.
        ASSERT_TRUE(PropertyList::writeFile(login, QVariantMap{{QStringLiteral("KavoraUsername"), kUser},
                                                               {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(kPassword)},
                                                               {QStringLiteral("quotaServername"), service}}));
    }

    // A new object for each call, so nothing held in an earlier one can answer for the files or
    // the service.
    KavoraQuotaRefresh refresh() const { return KavoraQuotaRefresh(kUser, env.home()); }

    // Counts the requests to one path, and on the way checks each logged request, to whatever
    // path, for an empty query. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const QJsonObject &request : env.serviceRequests()) {
            EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty()) << "something travelled in an address";
            count += request.value(QStringLiteral("path")).toString() == path;
        }
        return count;
    }

    AppTestEnvironment env;
};

} // namespace

TEST_F(QuotaRefreshServiceTest, AMissingRecordIsRecalculatedAndANearlyFullOneGetsANewTotal)
{
    // The service counts in bytes and the record in units of 1,048,576 bytes, so these quotas come
    // back as 2048 and 1024. The LL is needed: 2048 times 1048576 is 2,147,483,648, one more than
    // a 32-bit int holds.
    start(QStringLiteral("Y"), 2048LL * 1048576, 1024LL * 1048576);
    refresh().updateQuota();
    EXPECT_DOUBLE_EQ(readQuotaFigure("TOTALQUOTASIZE"), 2048);
    EXPECT_DOUBLE_EQ(readQuotaFigure("USEDQUOTASIZE"), 1024);
    EXPECT_EQ(requestsTo(QStringLiteral("/cgi-bin/recalculate_mac.cgi")), 1);

    // A record with a total is left alone.
    writeQuotaRecord({{QStringLiteral("TOTALQUOTASIZE"), 100}, {QStringLiteral("USEDQUOTASIZE"), 89}});
    refresh().updateQuota();
    // 11 MB left: no new total is asked for.
    refresh().checkForTotalQuota();
    EXPECT_DOUBLE_EQ(readQuotaFigure("TOTALQUOTASIZE"), 100);
    EXPECT_EQ(requestsTo(QStringLiteral("/cgi-bin/recalculate_mac.cgi")), 1);
    // One request has gone to this script by now; the next step is measured against it and must
    // bring the count to 2.
    EXPECT_EQ(requestsTo(QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new")), 1);

    // 10 MB left: the linked account's quota becomes the total.
    writeQuotaRecord({{QStringLiteral("TOTALQUOTASIZE"), 100}, {QStringLiteral("USEDQUOTASIZE"), 90}});
    refresh().checkForTotalQuota();
    EXPECT_DOUBLE_EQ(readQuotaFigure("TOTALQUOTASIZE"), 2048);
    // Just the total is replaced. The use stays at the planted 90, although the service itself
    // holds 1024.
    EXPECT_DOUBLE_EQ(readQuotaFigure("USEDQUOTASIZE"), 90);
    EXPECT_EQ(requestsTo(QStringLiteral("/cgi-bin/kavoraweb_get_travine_and_kavora_new")), 2);
}

TEST_F(QuotaRefreshServiceTest, TheAccountStatusFollowsTheService)
{
    // The service's letters and the answers expected for them: Y is usable, E expired and C
    // cancelled.
    const struct {
        const char *status;
        KavoraQuotaRefresh::AccountStatus expected;
    } cases[] = {{"Y", KavoraQuotaRefresh::Usable}, {"E", KavoraQuotaRefresh::Expired}, {"C", KavoraQuotaRefresh::Cancelled}};
    for (const auto &c : cases) {
        // The quotas are 0 because this test looks at the status alone.
        start(QLatin1String(c.status), 0, 0);
        EXPECT_EQ(refresh().isAccountExpiredForUser(), c.expected) << c.status;
    }
    // A refused password is no verdict on the account.
    const QString login = env.home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    QVariantMap details = PropertyList::readFile(login).toMap();
    // The service still runs with the last status of the table, C. A usable answer below therefore
    // comes from the refused password and not from the account's state, which would have given
    // Cancelled.
    details.insert(QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("wrong")));
    ASSERT_TRUE(PropertyList::writeFile(login, details));
    EXPECT_EQ(refresh().isAccountExpiredForUser(), KavoraQuotaRefresh::Usable);
}
