// The schedule details the repeated-failure notice offers: noted in the
// account's failure record only while the account has a scheduled job,
// taken back once by the monitor, and nothing else of the record touched.
#include "KavoraDaemon/Core/KVViewScheduleDetailsRequests.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The request carries nothing but its action; the account, the record and the archive reach answer
// as separate arguments.
QVariantMap ask(const char *action)
{
    return {{QStringLiteral("Action"), QString::fromUtf8(action)}};
}

// The job carries the account twice, bare as the Kavora user name and in the form "acc: ann" as
// the user name, so jobs of two accounts differ in both fields while schedule and profile stay
// equal.
KavoraScheduleItem jobOf(const QString &account)
{
    KavoraScheduleItem job;
    job.setFrequency(KavoraScheduleItem::kDaily);
    job.setScheduleTime(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    job.setUsername(account + QStringLiteral(": ann"));
    job.setKavoraUserName(account);
    job.setProfileName(QStringLiteral("ann"));
    return job;
}

} // namespace

TEST(KVViewScheduleDetailsRequests, TheChoiceIsNotedWhileAJobExistsAndTakenBackOnce)
{
    using namespace KVViewScheduleDetailsRequests;
    TempRoot root;
    const QString record = root.filePath(QStringLiteral("acc/BackupFailCount.plist"));
    const QString archive = root.filePath(QStringLiteral("SchedulerSettings.plist"));
    const QString status = QStringLiteral("Status");
    const QString view = QStringLiteral("ViewScheduleDetails");

    // The archive exists with one job in it, so the failure below comes from whose job it is and
    // not from an empty or absent archive.
    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {jobOf(QStringLiteral("other"))}));
    EXPECT_EQ(answer(ask("Set"), QStringLiteral("acc"), record, archive).value(status), QStringLiteral("Failed"))
        << "another account's job is not this account's";
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(answer(ask("Set"), QString(), record, archive).value(status), QStringLiteral("Failed")) << "no account bound";

    ASSERT_TRUE(KavoraScheduleArchive::write(archive, {jobOf(QStringLiteral("other")), jobOf(QStringLiteral("acc"))}));
    // A job now exists for acc, but no Set has succeeded yet, so this Take reads false and must
    // not create the record as a by-product.
    EXPECT_FALSE(answer(ask("Take"), QStringLiteral("acc"), record, archive).value(view).toBool());
    EXPECT_FALSE(QFile::exists(record)) << "nothing to take writes nothing";
    const QVariantMap set = answer(ask("Set"), QStringLiteral("acc"), record, archive);
    EXPECT_EQ(set.value(status), QStringLiteral("Success"));
    EXPECT_TRUE(PropertyList::readFile(record).toMap().value(view).toBool()) << "a missing record is made";

    QVariantMap kept = PropertyList::readFile(record).toMap();
    // An unrelated entry placed beside the mark; it is read back under the same key spelling after
    // the Take, which shows that the rest of the record survives the update.
    kept.insert(QStringLiteral("BackuoFailCount"), 3);
    ASSERT_TRUE(PropertyList::writeFile(record, kept));
    EXPECT_TRUE(answer(ask("Take"), QStringLiteral("acc"), record, archive).value(view).toBool());
    const QVariantMap after = PropertyList::readFile(record).toMap();
    // toBool gives false for a missing key too, so this holds whether Take removes the mark or
    // sets it to false.
    EXPECT_FALSE(after.value(view).toBool());
    EXPECT_EQ(after.value(QStringLiteral("BackuoFailCount")).toInt(), 3) << "the failure count stays";
    EXPECT_FALSE(answer(ask("Take"), QStringLiteral("acc"), record, archive).value(view).toBool()) << "taken once";
    // acc still has its job here, so it is the unknown action that makes the answer fail.
    EXPECT_EQ(answer(ask("Drop"), QStringLiteral("acc"), record, archive).value(status), QStringLiteral("Failed"));
}
