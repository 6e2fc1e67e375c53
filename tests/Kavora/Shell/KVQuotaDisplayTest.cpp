// The quota area's forms for each kind of account, and the figures the
// account service's recalculation reply gives.
#include "Kavora/Shell/KVQuotaController.h"
#include "Kavora/Shell/KVQuotaDisplay.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVShownQuota.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exercises the quota area from parsed reply to shown text: a display turns used and total bytes
// into words, a tool tip, a bar value and megabyte figures, and a controller feeds it from a
// sign-in, a server reply or a record on disk. The display writes into a label and bars handed to
// it, so the tests read the results off those widgets. The account kind is set before an answer
// comes in, because the same figures give different words for different kinds. The last test also
// sets the process-wide user and clears it at its end.
constexpr double kGigabyte = 1024.0 * 1024 * 1024;

// Expected sizes come from the application's own formatter, so the tests fix the wording around a
// size and not its digits or unit. The cast to quint64 drops fractions and needs a value that is
// not negative.
QString size(double bytes)
{
    return TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(bytes)));
}

struct FormCase
{
    const char *name;
    QString planType;
    bool subAccount;
    bool stova;
    double used;
    double total;
    QString text;
    QString toolTip;
    // The bar's expected value in percent, which stops at 100: 6 GB used of 5 GB would be 120 but
    // is expected as 100, and 1 GB of 5 GB is 20.
    int bar;
    // Defaults to false, so rows that leave it out are not private clouds.
    bool privateCloud = false;
};

TEST(KVQuotaDisplay, ShowsTheFormOfTheAccountKind)
{
    const QString fiveGB = size(5 * kGigabyte);
    const QString sixGB = size(6 * kGigabyte);
    const QList<FormCase> cases = {
        {"unlimited, nothing used", QStringLiteral("Unlimited"), false, true, 0, 5 * kGigabyte,
         QStringLiteral("Calculating Quota..."), QStringLiteral("Used space: %1").arg(size(0)), 0},
        {"ordinary, nothing used", QStringLiteral("Limited"), false, true, 0, 5 * kGigabyte,
         QStringLiteral("Quota: %1").arg(fiveGB), QStringLiteral("Quota: %1").arg(fiveGB), 0},
        {"ordinary, past the quota", QStringLiteral("Limited"), false, true, 6 * kGigabyte, 5 * kGigabyte,
         QStringLiteral("%1 of %2 used").arg(sixGB, fiveGB), QStringLiteral("%1 of %2 used").arg(sixGB, fiveGB), 100},
        {"sub-account of the storage service", QStringLiteral("Limited"), true, true, 6 * kGigabyte, 5 * kGigabyte,
         QStringLiteral("Used space: %1").arg(sixGB), QStringLiteral("Used space: %1").arg(sixGB), 100},
        {"sub-account of the older service", QStringLiteral("Limited"), true, false, kGigabyte, 5 * kGigabyte,
         QStringLiteral("%1 of %2 used").arg(size(kGigabyte), fiveGB), QStringLiteral("%1 of %2 used").arg(size(kGigabyte), fiveGB), 20},
        {"mobile only", QStringLiteral("MobileOnly"), false, false, kGigabyte, 5 * kGigabyte,
         QStringLiteral("Used space: %1").arg(size(kGigabyte)), QStringLiteral("Used space: %1").arg(size(kGigabyte)), 20},
        // An account without a storage limit says so, never "of 0.0 bytes".
        {"no storage limit, some used", QStringLiteral("Limited"), false, false, 4718592.0, 0,
         QStringLiteral("%1 used, no storage limit").arg(size(4718592.0)), QStringLiteral("%1 used, no storage limit").arg(size(4718592.0)), 0},
        {"no storage limit, nothing used", QStringLiteral("Limited"), false, false, 0, 0, QStringLiteral("Quota: no storage limit"),
         QStringLiteral("Quota: no storage limit"), 0},
        // A private cloud tells what it uses, without the bar.
        {"private cloud", QStringLiteral("Limited"), false, true, kGigabyte, 5 * kGigabyte,
         QStringLiteral("Used space: %1").arg(size(kGigabyte)), QStringLiteral("Used space: %1").arg(size(kGigabyte)), 20, true},
    };
    for (const FormCase &form : cases) {
        // New widgets and a new display for each row keep one form's text, bar or property from
        // passing for the next one's. The widgets are declared first and so outlive the display
        // that points at them.
        QLabel text;
        QProgressBar bar;
        QProgressBar busy;
        KVQuotaDisplay display(&text, &bar, &busy);
        display.setAccount(form.planType, form.subAccount, form.stova, form.privateCloud);
        // Put into the calculating state first, so that the check of isCalculating below proves
        // that an answer ends it.
        display.setCalculating(true);
        // The used figure goes in as text and the total as a number, and both forms have to be
        // read. The 'f' format with no decimals writes 4718592 in full; the default format would
        // shorten it to 4.71859e+06.
        const KVQuotaDisplay::Shown shown = display.quotaCalculationDidFinish(
            {{QStringLiteral("usedquota"), QString::number(form.used, 'f', 0)}, {QStringLiteral("totalquota"), form.total}});
        EXPECT_EQ(text.text(), form.text) << form.name;
        EXPECT_EQ(text.toolTip(), form.toolTip) << form.name;
        EXPECT_EQ(bar.value(), form.bar) << form.name;
        // Being used up follows the percentage and not the words: the storage service's
        // sub-account is marked at 100 although its text names no total.
        EXPECT_EQ(bar.property("usedUp").toBool(), form.bar >= 100) << form.name;
        EXPECT_FALSE(display.isCalculating()) << form.name;
        // A private cloud's bar is hidden but still given its value, 20 in that row.
        EXPECT_EQ(bar.isHidden(), form.privateCloud) << form.name;
        // The returned figures are in units of 1048576 bytes and are not capped like the bar: 6 GB
        // used of 5 GB comes back as 6144 and 5120.
        EXPECT_DOUBLE_EQ(shown.megabytes.value(QStringLiteral("TOTALQUOTASIZE")).toDouble(), form.total / 1048576) << form.name;
        EXPECT_DOUBLE_EQ(shown.megabytes.value(QStringLiteral("USEDQUOTASIZE")).toDouble(), form.used / 1048576) << form.name;
    }
}

// A total of 0 is an account without a storage limit: the bar stands
// empty beside the words, never at the share of an earlier answer.
TEST(KVQuotaDisplay, ANoughtTotalEmptiesTheBarAndAFailureInvitesAClick)
{
    QLabel text;
    QProgressBar bar;
    QProgressBar busy;
    KVQuotaDisplay display(&text, &bar, &busy);
    display.setAccount(QStringLiteral("Limited"), false, true);
    // 5 GB of 4 GB fills the bar and marks it used up, which gives the next answer something to
    // undo.
    display.quotaCalculationDidFinish({{QStringLiteral("usedquota"), 5 * kGigabyte}, {QStringLiteral("totalquota"), 4 * kGigabyte}});
    EXPECT_EQ(bar.value(), 100);
    EXPECT_TRUE(bar.property("usedUp").toBool());
    const KVQuotaDisplay::Shown shown =
        display.quotaCalculationDidFinish({{QStringLiteral("usedquota"), kGigabyte}, {QStringLiteral("totalquota"), 0}});
    // With a total of 0 there is no share to work out; -1 tells the caller so, while the bar
    // itself is put at 0.
    EXPECT_EQ(shown.percentage, -1);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_FALSE(bar.property("usedUp").toBool()) << "nothing is used up without a limit";
    EXPECT_EQ(text.text(), QStringLiteral("%1 used, no storage limit").arg(size(kGigabyte)));

    // Counts requests for a new calculation. It has to stay 0 to the end: a failure only offers
    // the click, and neither it nor clear() starts a calculation by itself.
    int asked = 0;
    QObject::connect(&display, &KVQuotaDisplay::calculateRequested, [&] { ++asked; });
    display.setCalculating(true);
    // The reason given here appears in neither the label nor the tool tip; both carry the
    // invitation to click.
    display.quotaCalculationDidFail(QStringLiteral("host unreachable"));
    EXPECT_EQ(text.text(), KVQuotaDisplay::clickToCalculateText());
    EXPECT_EQ(text.toolTip(), KVQuotaDisplay::clickToCalculateText());
    EXPECT_TRUE(text.property("link").toBool());
    EXPECT_FALSE(display.isCalculating());
    display.clear();
    EXPECT_TRUE(text.text().isEmpty());
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(asked, 0);
}

// A reply is "total:used" in units of 1024 bytes, and the figures come back in bytes: "5120:1024"
// gives 5242880 and 1048576. Blanks around either number are ignored and a negative used count
// becomes 0.
TEST(KVQuotaController, ReadsTheRecalculationReply)
{
    struct Case
    {
        QByteArray reply;
        QVariantMap figures;
    };
    // Anything but exactly two numbers gives an empty map and not zeros, since a total of 0 would
    // be shown as an account without a storage limit.
    const QList<Case> cases = {
        {"5120:1024", {{QStringLiteral("totalquota"), 5120.0 * 1024}, {QStringLiteral("usedquota"), 1024.0 * 1024}}},
        {" 10 :\t5\r\n", {{QStringLiteral("totalquota"), 10.0 * 1024}, {QStringLiteral("usedquota"), 5.0 * 1024}}},
        {"10:-3", {{QStringLiteral("totalquota"), 10.0 * 1024}, {QStringLiteral("usedquota"), 0.0}}},
        {"", {}},
        {"5120", {}},
        {"1:2:3", {}},
        {"Invalid username or password", {}},
        {"a:b", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KVQuotaController::quotaResultFromReply(c.reply), c.figures) << c.reply.constData();
}

// Plan names match whatever their case, as "PAID" shows, and an empty name counts as not paying. A
// true second argument decides the matter even for "Free".
TEST(KVQuotaController, OnlyAccountsThatDoNotPayAreToldTheirQuotaIsUsedUp)
{
    EXPECT_FALSE(KVQuotaController::isPersonalOrBusiness(QStringLiteral("Free"), false));
    EXPECT_FALSE(KVQuotaController::isPersonalOrBusiness(QString(), false));
    for (const char *plan : {"Personal", "Business", "PAID"})
        EXPECT_TRUE(KVQuotaController::isPersonalOrBusiness(QLatin1String(plan), false)) << plan;
    EXPECT_TRUE(KVQuotaController::isPersonalOrBusiness(QStringLiteral("Free"), true));
}

// The side bar takes the shown-quota record when another window (the
// monitor's popup) wrote a newer count into it, and keeps its own figures
// over an older one: every window shows one figure.
TEST(KVQuotaController, TheSideBarFollowsANewerCountOfTheShownQuotaRecord)
{
    QTemporaryDir home;
    KVAppUser::set(QStringLiteral("acc"), home.path());
    QLabel text;
    QProgressBar bar;
    QProgressBar busy;
    KVQuotaDisplay display(&text, &bar, &busy);
    KVQuotaController quota(&display, nullptr, [](const QString &) {});
    // The sign-in details already hold both figures, so the text is expected right after the call,
    // with no event loop run in between.
    quota.signedIn({{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                    {QStringLiteral("KavoraQuotaUsed"), 405960.0},
                    {QStringLiteral("KavoraQuota"), 10e9}},
                   true);
    EXPECT_EQ(text.text(), QStringLiteral("%1 of %2 used").arg(size(405960), size(10e9)));
    const auto record = KVShownQuota::read(home.path(), QStringLiteral("acc"));
    ASSERT_TRUE(record.has_value()) << "the side bar's figures are recorded";
    // The other window's times are set against the controller's own stamp and not the clock, so 30
    // seconds either way is clearly older or newer however slowly the test runs.
    const QDateTime shownAt = record->shownAt;
    const struct
    {
        const char *what;
        double used;
        qint64 later;
        // The order of the rows matters: the older count must leave 405960 standing before the
        // newer one replaces it with 426190.
        double expected;
    } cases[] = {{"an older count stays unshown", 999999, -30, 405960}, {"a newer count is shown", 426190, 30, 426190}};
    for (const auto &c : cases) {
        KVShownQuota other;
        other.usedBytes = c.used;
        other.totalBytes = 10e9;
        other.shownAt = shownAt.addSecs(c.later);
        ASSERT_TRUE(KVShownQuota::write(home.path(), QStringLiteral("acc"), other));
        // Called directly, so the check depends on no timer or file notification.
        quota.followShownQuota();
        EXPECT_EQ(text.text(), QStringLiteral("%1 of %2 used").arg(size(c.expected), size(10e9))) << c.what;
    }
    KVAppUser::set(QString(), QString());
}

} // namespace
