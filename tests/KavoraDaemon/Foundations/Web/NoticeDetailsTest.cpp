// The quota record as notices read it, and the details every desktop notice
// starts from: figures stored as numbers or scrambled text, negative used
// space, percentages and the plan.
#include "KavoraDaemon/Foundations/KVDesktopNotices.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The quota tests write a record to the path that KVQuotaRecord gives for acc, then read it
// through KVQuotaRecord and through the details that KVDesktopNotices builds for a notice. The
// plan test works the same way with small text files, and the last test hands details straight to
// the functions that make title and body. Each test runs a table of cases, and files are rewritten
// or removed between them so that no case sees the one before.
void writeRecord(const QVariantMap &record)
{
    const QString path = KVQuotaRecord::path(QStringLiteral("acc"));
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::writeFile(path, record));
}

// Gives a figure in the text form that the record also accepts, so that a case can mix it with
// plain numbers.
QString scrambled(const char *figure)
{
    return KVStringExtensions::encryptedString(QLatin1String(figure));
}

} // namespace

TEST(NoticeDetailsTest, QuotaRecordReadsBothFormsAndNeverANegativeUse)
{
    TempRoot root;
    // The percentage is used space over total, rounded to a whole number: 100 of 300 is 33.3 and
    // gives 33, 2 of 3 is 66.7 and gives 67. Without a total there is nothing to divide by and the
    // answer is 0. A use of -5 reads as 0, also in the percentage.
    const struct {
        const char *what;
        QVariantMap record;
        double total;
        double used;
        QString percentage;
    } cases[] = {
        {"scrambled texts", {{"TOTALQUOTASIZE", scrambled("2048.000000")}, {"USEDQUOTASIZE", scrambled("512.000000")}}, 2048, 512, "25"},
        {"numbers", {{"TOTALQUOTASIZE", 300}, {"USEDQUOTASIZE", 100.0}}, 300, 100, "33"},
        {"rounded to the nearest", {{"TOTALQUOTASIZE", 3}, {"USEDQUOTASIZE", 2}}, 3, 2, "67"},
        {"negative use", {{"TOTALQUOTASIZE", 100}, {"USEDQUOTASIZE", scrambled("-5")}}, 100, 0, "0"},
        {"only a total", {{"TOTALQUOTASIZE", 100}}, 100, 0, "0"},
        {"no total", {{"USEDQUOTASIZE", 10}}, 0, 10, "0"},
    };
    for (const auto &c : cases) {
        writeRecord(c.record);
        const QVariantMap read = KVQuotaRecord::getQuotaDetailsForUser(QStringLiteral("acc"));
        EXPECT_DOUBLE_EQ(read.value(QStringLiteral("TOTALQUOTASIZE")).toDouble(), c.total) << c.what;
        EXPECT_DOUBLE_EQ(read.value(QStringLiteral("USEDQUOTASIZE")).toDouble(), c.used) << c.what;
        const QVariantMap details = KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(QStringLiteral("acc"));
        EXPECT_EQ(details.value(QStringLiteral("PercentageQuota")).toString(), c.percentage) << c.what;
        EXPECT_EQ(details.value(QStringLiteral("Username")).toString(), QStringLiteral("acc"));
    }
    // The record's megabyte (1,048,576 bytes) in the units of every page.
    writeRecord({{"TOTALQUOTASIZE", 1}, {"USEDQUOTASIZE", 1}});
    // Pages count in decimal units: 1,048,576 bytes divided by 1,000,000 is 1.048..., shown with
    // two decimals as 1.05 MB.
    EXPECT_EQ(KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(QStringLiteral("acc"))
                  .value(QStringLiteral("UsedQuota"))
                  .toString(),
              QStringLiteral("1.05 MB"));

    // With no record at all both figures read as 0, the same as a record that lacks them.
    QFile::remove(KVQuotaRecord::path(QStringLiteral("acc")));
    const QVariantMap missing = KVQuotaRecord::getQuotaDetailsForUser(QStringLiteral("acc"));
    EXPECT_EQ(missing.value(QStringLiteral("TOTALQUOTASIZE")).toDouble(), 0);
    EXPECT_EQ(missing.value(QStringLiteral("USEDQUOTASIZE")).toDouble(), 0);
}

TEST(NoticeDetailsTest, PlanFilesDecideTheAccountType)
{
    TempRoot root;
    // The answer is 1 for business, 2 for personal and 3 when neither is known. An account type of
    // "true" outweighs the plan, so Personal with "true" is 1. Family and a missing plan both give
    // 3, and then no account type is shown.
    const struct {
        const char *plan;
        const char *accountType;
        int answer;
        const char *shown;
    } cases[] = {
        {"Business", nullptr, 1, "Business"},
        {"Personal", "true", 1, "Business"},
        {"Personal", nullptr, 2, "Personal"},
        {"Family", "false", 3, nullptr},
        {nullptr, nullptr, 3, nullptr},
    };
    for (const auto &c : cases) {
        // Both files go before each case; a null entry in the table means that the file is absent,
        // and one left from the case before would change the answer.
        QDir(root.filePath(QStringLiteral("var/lib/kavora/acc"))).removeRecursively();
        if (c.plan)
            root.writeFile(QStringLiteral("var/lib/kavora/acc/Plan.txt"), c.plan);
        if (c.accountType)
            root.writeFile(QStringLiteral("var/lib/kavora/acc/AccountType.txt"), c.accountType);
        EXPECT_EQ(KVDesktopNotices::isBusinessUser(QStringLiteral("acc")), c.answer) << (c.plan ? c.plan : "none");
        const QVariant shown = KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(QStringLiteral("acc"))
                                   .value(QStringLiteral("AccountType"));
        // A null expectation becomes an empty string, so for answer 3 the detail may be missing or
        // empty.
        EXPECT_EQ(shown.isValid() ? shown.toString() : QString(), c.shown ? QString::fromLatin1(c.shown) : QString());
    }
}

TEST(NoticeDetailsTest, NoticeTextsNameTheKindAndTheCountsOrTheError)
{
    TempRoot root;
    // An error text takes the place of the counts, as with "Disk ejected", where 0 of 2 is not
    // shown. A next scheduled job is added on a line of its own. With neither a restore nor a
    // local backup named, the title is that of a plain backup.
    const struct {
        QVariantMap details;
        QString title;
        QString body;
    } cases[] = {
        {{{"TotalCount", "4"}, {"SuccessCount", "3"}, {"isLocalBackup", false}}, "Kavora Backup", "Backed up file(s): 3 of 4"},
        {{{"TotalCount", "2"}, {"SuccessCount", "2"}, {"ScheduledType", "Restore"}}, "Kavora Restore", "Restored file(s): 2 of 2"},
        {{{"TotalCount", "2"}, {"SuccessCount", "0"}, {"isLocalBackup", true}, {"ErrorMessage", "Disk ejected"}},
         "Kavora Local Backup", "Disk ejected"},
        {{{"ErrorMessage", "Failed"}, {"NextScheduledItem", "01/02/2027 10:00"}}, "Kavora Backup",
         "Failed\nNext scheduled job: 01/02/2027 10:00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVDesktopNotices::title(c.details), c.title);
        EXPECT_EQ(KVDesktopNotices::body(c.details), c.body);
    }
}
