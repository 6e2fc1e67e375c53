// The engine's reading of the machine's schedule records.
#include "KavoraSync/Shell/KavoraScheduleItem.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/Utility/KeyedArchive.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how schedule records pass from the shared record type into the engine's own item, a class
// with the same name in another namespace. One route goes through toArchiveObject and
// fromArchiveObject and drops some fields on the way, a second wraps a shared record directly with
// fromSharedRecord, and a third has KavoraScheduleArchive write a file that readSchedules then
// loads.
TEST(SyncScheduleItem, TheEngineKeepsOnlyTheFieldsItReads)
{
    ::KavoraScheduleItem archived;
    archived.setFrequency(0);
    archived.setBackupType(2);
    archived.setProfileName(QStringLiteral("alice"));
    archived.setModified(1);
    archived.setScheduleBackupWillRestart(true);
    archived.setUsername(QStringLiteral("acc: alice"));
    archived.setSSL(QStringLiteral("YES"));
    archived.setSelectedDaysForSchedule({1, 3});
    archived.setScheduleTime(QDateTime(QDate(2026, 12, 29), QTime(23, 5, 0)));
    const kavora::sync::KavoraScheduleItem read = kavora::sync::KavoraScheduleItem::fromArchiveObject(archived.toArchiveObject());
    EXPECT_EQ(read.frequencyString(), QStringLiteral("Once"));
    // Dropped fields are compared with a default-constructed record, so no default value is
    // written down here. The check against "alice" proves that the default differs from the name
    // set above.
    EXPECT_EQ(read.record().backupType(), ::KavoraScheduleItem().backupType());
    EXPECT_EQ(read.record().profileName(), ::KavoraScheduleItem().profileName());
    EXPECT_NE(read.record().profileName(), QStringLiteral("alice"));
    EXPECT_EQ(read.record().modified(), ::KavoraScheduleItem().modified());
    EXPECT_FALSE(read.record().scheduleBackupWillRestart());
    EXPECT_EQ(read.username(), QStringLiteral("acc: alice"));
    EXPECT_TRUE(read.record().isUseSSL());
    EXPECT_EQ(read.selectedDaysForSchedule(), (QList<int>{1, 3}));
    // The time is shown on a 12-hour clock: 23:05:00 becomes 11:05:00 PM.
    EXPECT_EQ(read.scheduleTimeString(), QStringLiteral("Tue Dec 29 2026 11:05:00 PM"));
}

TEST(SyncScheduleItem, FrequencyAndStatusTextsAreTheEngines)
{
    // Each value is set as both frequency and status. 4 is still a frequency but no longer a
    // status, and 7 is neither. The blank after "Hourly" is part of the expected text.
    const struct {
        int value;
        const char *frequency;
        const char *status;
    } cases[] = {{0, "Once", ""},        {1, "Hourly ", "In progress"}, {2, "Daily", "Canceled"},
                 {3, "Weekdays", "Completed"}, {4, "Monthly", "InvalidStatus"}, {7, "None", "InvalidStatus"}};
    for (const auto &c : cases) {
        ::KavoraScheduleItem record;
        record.setFrequency(c.value);
        record.setStatus(c.value);
        const kavora::sync::KavoraScheduleItem item = kavora::sync::KavoraScheduleItem::fromSharedRecord(record);
        EXPECT_EQ(item.frequencyString(), QString::fromUtf8(c.frequency)) << c.value;
        EXPECT_EQ(item.statusString(), QString::fromUtf8(c.status)) << c.value;
    }
}

TEST(SyncScheduleItem, TheArchiveIsReadOrNothing)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Settings.plist"));
    // A file that does not exist gives an empty list.
    EXPECT_TRUE(kavora::sync::KavoraScheduleItem::readSchedules(path).isEmpty());
    ::KavoraScheduleItem job;
    job.setStatus(1);
    // The same job is written twice, and both copies must come back.
    ASSERT_TRUE(KavoraScheduleArchive::write(path, {job, job}));
    const QList<kavora::sync::KavoraScheduleItem> read = kavora::sync::KavoraScheduleItem::readSchedules(path);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.first().statusString(), QStringLiteral("In progress"));
}

} // namespace
