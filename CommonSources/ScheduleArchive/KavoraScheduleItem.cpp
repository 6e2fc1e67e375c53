/*
 * Creates job records, turns them into keyed-archive fields and back, compares two of them and
 * renders their fields as display text. toArchiveObject and fromArchiveObject form a pair and must
 * agree on the key names, because a key spelled differently on one side reads back as zero or
 * empty. Times come back cut to whole seconds, which lets isSameJob compare them exactly.
 * frequencyString and scheduledDays call each other, and the frequency decides which one answers,
 * so the calls end.
 */
#include "CommonSources/ScheduleArchive/KavoraScheduleItem.h"

#include "CommonSources/Utility/KeyedArchive.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QLocale>
#include <QStringList>

// toArchiveObject writes this name into the archive, so changing it changes the stored form.
const QString KavoraScheduleItem::kClassName = QStringLiteral("KavoraScheduleItem");

namespace {

// Indexed by the stored day number, 0 to 6, the same numbering that weekday() yields in
// KavoraScheduleNextRun.cpp and applyWire accepts.
const char *const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Rebuilds the time from its local date, hour, minute and second, which drops the milliseconds:
// 14:05:09.750 becomes 14:05:09.
QDateTime wholeSecondsLocal(const QDateTime &time)
{
    // An invalid time stays invalid, and nextScheduledItem passes over such a job.
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second()));
}

} // namespace

// Members not listed here keep their in-class values, so a new job is a waiting online backup. Its
// time still carries the milliseconds of the current moment.
KavoraScheduleItem::KavoraScheduleItem()
    : mScheduleTime(QDateTime::currentDateTime())
    , mFrequency(kDaily)
    , mDestination(QStringLiteral("My Kavora"))
    , mUsername(QStringLiteral("None"))
    , mKavoraUserName(QStringLiteral("None"))
    , mProfileName(QStringLiteral("None"))
{
}

// The tag type only selects this constructor. The time stays invalid and the frequency is 0, which
// is kImmediate.
KavoraScheduleItem::KavoraScheduleItem(ZeroValues) {}

KavoraScheduleItem KavoraScheduleItem::copy() const
{
    // Starting from the whole record means that a member added later is copied too, unless it is
    // reset below.
    KavoraScheduleItem result = *this;
    result.mSelectedDaysForSchedule.clear();
    result.mScheduleTimeSettings = 0;
    result.mNotifyMe = 0;
    result.mIsBackupNow = false;
    return result;
}

// The password is put in as it stands. KavoraScheduleArchive::write empties it in its own copy of
// the job before calling this, and that step is what keeps it out of the archive.
KeyedArchiveObject KavoraScheduleItem::toArchiveObject() const
{
    QVariantList days;
    for (int day : mSelectedDaysForSchedule)
        days.append(day);
    KeyedArchiveObject object;
    object.className = kClassName;
    // Integer fields are stored as 64-bit integers, texts, the date and the
    // day array as objects, in this order.
    object.fields = {
        {QStringLiteral("scheduleType"), qlonglong(mScheduleType)},
        {QStringLiteral("backupType"), qlonglong(mBackupType)},
        {QStringLiteral("scheduleTime"), mScheduleTime},
        {QStringLiteral("frequency"), qlonglong(mFrequency)},
        {QStringLiteral("status"), qlonglong(mStatus)},
        {QStringLiteral("modify"), qlonglong(mModified)},
        {QStringLiteral("destination"), mDestination},
        {QStringLiteral("username"), mUsername},
        {QStringLiteral("kavoraUserName"), mKavoraUserName},
        {QStringLiteral("profileName"), mProfileName},
        {QStringLiteral("emailids"), mEmailids},
        {QStringLiteral("displayDesktopNotification"), mDisplayDesktopNotification},
        {QStringLiteral("shouldStartMissedScheduleBackup"), mShouldStartMissedScheduleBackup},
        {QStringLiteral("sendEmailNotification"), mSendEmailNotification},
        {QStringLiteral("userAtServer"), mUserAtServer},
        {QStringLiteral("serverName"), mServerName},
        {QStringLiteral("quotaServerName"), mQuotaServerName},
        {QStringLiteral("password"), mPassword},
        {QStringLiteral("processReferenceFile"), mProcessReferenceFile},
        {QStringLiteral("isUseSSL"), mIsUseSSL},
        {QStringLiteral("scheduleTimeSettings"), qlonglong(mScheduleTimeSettings)},
        {QStringLiteral("selectedDaysForSchedule"), days},
        {QStringLiteral("sendLogExtract"), mSendLogExtract},
        {QStringLiteral("notifyOnFailure"), mNotifyOnFailure},
        {QStringLiteral("isAutoSyncEnabled"), mIsAutoSyncEnabled},
        {QStringLiteral("notifyMe"), qlonglong(mNotifyMe)},
        {QStringLiteral("scheduleBackupWillRestart"), mScheduleBackupWillRestart},
    };
    return object;
}

KavoraScheduleItem KavoraScheduleItem::fromArchiveObject(const KeyedArchiveObject &object)
{
    // The run-now mark has no key, so it keeps the false it gets here.
    KavoraScheduleItem item{ZeroValues{}};
    // These helpers lean on QVariant's conversions, which give 0, false or an empty text for a
    // value that cannot be converted, so one bad field does not stop the rest from being read.
    auto number = [&object](const char *key) { return object.value(QLatin1String(key)).toLongLong(); };
    auto flag = [&object](const char *key) { return object.value(QLatin1String(key)).toBool(); };
    auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    // A number outside the known constants is kept, and the text methods below answer it in their
    // default branches.
    item.mScheduleType = int(number("scheduleType"));
    item.mBackupType = int(number("backupType"));
    item.mScheduleTime = wholeSecondsLocal(object.value(QStringLiteral("scheduleTime")).toDateTime());
    item.mFrequency = int(number("frequency"));
    item.mStatus = int(number("status"));
    item.mModified = int(number("modify"));
    item.mDestination = text("destination");
    item.mUsername = text("username");
    item.mKavoraUserName = text("kavoraUserName");
    item.mProfileName = text("profileName");
    item.mEmailids = text("emailids");
    item.mDisplayDesktopNotification = flag("displayDesktopNotification");
    item.mShouldStartMissedScheduleBackup = flag("shouldStartMissedScheduleBackup");
    item.mSendEmailNotification = flag("sendEmailNotification");
    item.mUserAtServer = text("userAtServer");
    item.mServerName = text("serverName");
    item.mQuotaServerName = text("quotaServerName");
    item.mPassword = text("password");
    item.mProcessReferenceFile = text("processReferenceFile");
    item.mIsUseSSL = flag("isUseSSL");
    item.mScheduleTimeSettings = int(number("scheduleTimeSettings"));
    // Order and repeats stay as stored; scheduledDays later skips numbers that name no weekday.
    for (const QVariant &day : object.value(QStringLiteral("selectedDaysForSchedule")).toList())
        item.mSelectedDaysForSchedule.append(day.toInt());
    item.mSendLogExtract = flag("sendLogExtract");
    item.mNotifyOnFailure = flag("notifyOnFailure");
    item.mIsAutoSyncEnabled = flag("isAutoSyncEnabled");
    item.mNotifyMe = number("notifyMe");
    item.mScheduleBackupWillRestart = flag("scheduleBackupWillRestart");
    return item;
}

// Not symmetric, because the order of the two times matters. Frequency and backup type play no
// part here; isSameJob compares those.
bool KavoraScheduleItem::isEqualToScheduleItem(const KavoraScheduleItem &other) const
{
    if (mScheduleType != other.mScheduleType)
        return false;
    // Positive when this job is the later one: 10:01:00 against 10:00:00 gives 60 and passes,
    // while 10:00:00 against 10:00:30 gives -30 and fails.
    const qint64 seconds = other.mScheduleTime.secsTo(mScheduleTime);
    return seconds >= 0 && seconds <= 60 && mStatus == other.mStatus && mDestination == other.mDestination
           && mUsername == other.mUsername && mEmailids == other.mEmailids
           && mDisplayDesktopNotification == other.mDisplayDesktopNotification
           && mShouldStartMissedScheduleBackup == other.mShouldStartMissedScheduleBackup
           && mSendEmailNotification == other.mSendEmailNotification && mSendLogExtract == other.mSendLogExtract
           && mNotifyOnFailure == other.mNotifyOnFailure && mProfileName == other.mProfileName;
}

// Status is left out, so a job is still found after it has moved from waiting to in progress. Two
// jobs that agree in all these fields cannot be told apart.
bool KavoraScheduleItem::isSameJob(const KavoraScheduleItem &other) const
{
    // The times must match to the millisecond, so a record that was never read from the archive
    // may fail to match its stored self.
    return mUsername == other.mUsername && mKavoraUserName == other.mKavoraUserName
           && mProfileName == other.mProfileName && mScheduleType == other.mScheduleType
           && mBackupType == other.mBackupType && mFrequency == other.mFrequency
           && mScheduleTime == other.mScheduleTime && mProcessReferenceFile == other.mProcessReferenceFile;
}

QString KavoraScheduleItem::scheduleTypeString() const
{
    switch (mScheduleType) {
    case kBackupJob:
        return QStringLiteral("Backup");
    case kRestoreJob:
        return QStringLiteral("Restore");
    default:
        return {};
    }
}

QString KavoraScheduleItem::backupTypeString() const
{
    switch (mBackupType) {
    case kOnlineBackup:
        return QStringLiteral("Online Backup");
    case kLocalBackup:
        return QStringLiteral("Local Backup");
    case kNetworkDriveBackup:
        return QStringLiteral("NetworkDrive Backup");
    // The restore schedule carries this type, as isKnownKind in KavoraScheduleWire.cpp requires.
    case kNoBackup:
        return QStringLiteral("-");
    default:
        return {};
    }
}

QString KavoraScheduleItem::frequencyString() const
{
    switch (mFrequency) {
    case kImmediate:
        return TRLocalizedString(QStringLiteral("Immediate"));
    case kHourly:
        return TRLocalizedString(QStringLiteral("Hourly "));
    case kDaily:
        return TRLocalizedString(QStringLiteral("Daily"));
    case kWeekly:
        return TRLocalizedString(QStringLiteral("Weekdays"));
    case kMonthly:
        return TRLocalizedString(QStringLiteral("Monthly"));
    case kSelectedDays:
        return scheduledDays();
    default:
        return TRLocalizedString(QStringLiteral("None"));
    }
}

// Some of these texts pass through TRLocalizedString and others are fixed, so code that needs the
// state should test status() and not this text.
QString KavoraScheduleItem::statusString() const
{
    switch (mStatus) {
    case kWaiting:
        return QString(QLatin1String(""));
    case kInProgress:
        return TRLocalizedString(QStringLiteral("In progress"));
    case kCancelled:
        return QStringLiteral("Canceled");
    case kCompleted:
        return QStringLiteral("Completed");
    default:
        return QStringLiteral("InvalidStatus");
    }
}

QString KavoraScheduleItem::scheduledDays() const
{
    // Sends other frequencies back to frequencyString, which calls here only for kSelectedDays.
    if (mFrequency != kSelectedDays)
        return frequencyString();
    if (mSelectedDaysForSchedule.isEmpty())
        return QStringLiteral("None");
    QStringList names;
    for (int day : mSelectedDaysForSchedule) {
        // Guards the array index, since the day numbers may come unchecked from an archive.
        if (day >= 0 && day <= 6)
            names.append(QLatin1String(kWeekdays[day]));
    }
    // Names keep the stored order: days 3 and 1 give "Wednesday,Monday".
    return names.join(QLatin1Char(','));
}

QString KavoraScheduleItem::scheduleTimeString(bool twentyFourHour) const
{
    // The C locale keeps the text the same under any user's language: 5 March 2024, 14:07 gives
    // "03/05/2024 02:07 PM", or "03/05/2024 14:07" with the 24-hour clock.
    return QLocale::c().toString(mScheduleTime, twentyFourHour ? QStringLiteral("MM/dd/yyyy HH:mm")
                                                               : QStringLiteral("MM/dd/yyyy hh:mm AP"));
}

QString KavoraScheduleItem::accountName() const
{
    // "anna: host" gives "anna"; a name without the separator comes back whole.
    return mKavoraUserName.section(QStringLiteral(": "), 0, 0);
}
