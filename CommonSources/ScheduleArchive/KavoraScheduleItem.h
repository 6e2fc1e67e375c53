#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

struct KeyedArchiveObject;

// One scheduled job: a backup or a restore of one account for one profile
// (Linux user). All jobs of the machine live in the schedule archive
// (KavoraScheduleArchive); the daemon, the main application and the monitor
// carry this same record.
//
// A default-made record has the values a new job starts with; a record read
// from an archive starts from zero values instead, so a key the writer left
// out reads as 0, false or an empty text.
class KavoraScheduleItem
{
public:
    // Schedule types.
    static constexpr int kBackupJob = 0;
    static constexpr int kRestoreJob = 1;
    // Backup types.
    static constexpr int kOnlineBackup = 0;
    static constexpr int kLocalBackup = 1;
    static constexpr int kNetworkDriveBackup = 2;
    static constexpr int kNoBackup = 3;
    // Frequencies.
    static constexpr int kImmediate = 0;
    static constexpr int kHourly = 1;
    static constexpr int kDaily = 2;
    static constexpr int kWeekly = 3;
    static constexpr int kMonthly = 4;
    static constexpr int kSelectedDays = 5;
    static constexpr int kOnce = 6;
    // Statuses.
    static constexpr int kWaiting = 0;
    static constexpr int kInProgress = 1;
    static constexpr int kCancelled = 2;
    static constexpr int kCompleted = 3;

    static const QString kClassName;

    KavoraScheduleItem();

    // The copy a job editor makes: every archived field except the selected
    // days (empty), the time-settings choice and the notify-me tag (0).
    KavoraScheduleItem copy() const;

    // The archived form (the 27 keys in their order) and back. A date is
    // read back as local time to the whole second.
    KeyedArchiveObject toArchiveObject() const;
    static KavoraScheduleItem fromArchiveObject(const KeyedArchiveObject &object);

    // Same type, status, texts and notice flags, and this job's time lies 0
    // to 60 seconds (both included) after the other's.
    bool isEqualToScheduleItem(const KavoraScheduleItem &other) const;
    // The same stored job: owner, kind, frequency, time and list file agree.
    // Finds a job again in a fresh read of the archive.
    bool isSameJob(const KavoraScheduleItem &other) const;
    bool compareScheduleItems(const KavoraScheduleItem &other) const { return mStatus == other.mStatus; }

    QString scheduleTypeString() const;
    QString backupTypeString() const;
    QString frequencyString() const;
    QString statusString() const;
    QString scheduledDays() const;
    // "MM/dd/yyyy hh:mm AM", or with the 24-hour clock "MM/dd/yyyy HH:mm".
    QString scheduleTimeString(bool twentyFourHour = false) const;
    // The account part of username, before the first ": ".
    QString accountName() const;

    int scheduleType() const { return mScheduleType; }
    void setScheduleType(int value) { mScheduleType = value; }
    int backupType() const { return mBackupType; }
    void setBackupType(int value) { mBackupType = value; }
    QDateTime scheduleTime() const { return mScheduleTime; }
    void setScheduleTime(const QDateTime &value) { mScheduleTime = value; }
    int frequency() const { return mFrequency; }
    void setFrequency(int value) { mFrequency = value; }
    int status() const { return mStatus; }
    void setStatus(int value) { mStatus = value; }
    int modified() const { return mModified; }
    void setModified(int value) { mModified = value; }
    QString destination() const { return mDestination; }
    void setDestination(const QString &value) { mDestination = value; }
    QString username() const { return mUsername; }
    void setUsername(const QString &value) { mUsername = value; }
    QString kavoraUserName() const { return mKavoraUserName; }
    void setKavoraUserName(const QString &value) { mKavoraUserName = value; }
    QString profileName() const { return mProfileName; }
    void setProfileName(const QString &value) { mProfileName = value; }
    QString emailids() const { return mEmailids; }
    void setEmailids(const QString &value) { mEmailids = value; }
    bool displayDesktopNotification() const { return mDisplayDesktopNotification; }
    void setDisplayDesktopNotification(bool value) { mDisplayDesktopNotification = value; }
    bool shouldStartMissedScheduleBackup() const { return mShouldStartMissedScheduleBackup; }
    void setShouldStartMissedScheduleBackup(bool value) { mShouldStartMissedScheduleBackup = value; }
    bool sendEmailNotification() const { return mSendEmailNotification; }
    void setSendEmailNotification(bool value) { mSendEmailNotification = value; }
    QString userAtServer() const { return mUserAtServer; }
    void setUserAtServer(const QString &value) { mUserAtServer = value; }
    QString serverName() const { return mServerName; }
    void setServerName(const QString &value) { mServerName = value; }
    QString quotaServername() const { return mQuotaServerName; }
    void setQuotaServerName(const QString &value) { mQuotaServerName = value; }
    // Kept scrambled, as the string scrambler wrote it.
    QString password() const { return mPassword; }
    void setPassword(const QString &value) { mPassword = value; }
    QString processReferenceFile() const { return mProcessReferenceFile; }
    void setProcessReferenceFile(const QString &value) { mProcessReferenceFile = value; }
    bool isUseSSL() const { return mIsUseSSL; }
    // Only the exact text "YES" turns the encrypted transport on.
    void setSSL(const QString &value) { mIsUseSSL = value == QLatin1String("YES"); }
    int scheduleTimeSettings() const { return mScheduleTimeSettings; }
    void setScheduleTimeSettings(int value) { mScheduleTimeSettings = value; }
    QList<int> selectedDaysForSchedule() const { return mSelectedDaysForSchedule; }
    void setSelectedDaysForSchedule(const QList<int> &value) { mSelectedDaysForSchedule = value; }
    bool sendLogExtract() const { return mSendLogExtract; }
    void setSendLogExtract(bool value) { mSendLogExtract = value; }
    bool notifyOnFailure() const { return mNotifyOnFailure; }
    void setNotifyOnFailure(bool value) { mNotifyOnFailure = value; }
    bool isAutoSyncEnabled() const { return mIsAutoSyncEnabled; }
    void setIsAutoSyncEnabled(bool value) { mIsAutoSyncEnabled = value; }
    qint64 notifyMe() const { return mNotifyMe; }
    void setNotifyMe(qint64 value) { mNotifyMe = value; }
    bool scheduleBackupWillRestart() const { return mScheduleBackupWillRestart; }
    void setScheduleBackupWillRestart(bool value) { mScheduleBackupWillRestart = value; }
    // The monitor's run-now mark; neither archived nor copied.
    bool isBackupNow() const { return mIsBackupNow; }
    void setBackupNow(bool value) { mIsBackupNow = value; }

private:
    struct ZeroValues
    {
    };
    explicit KavoraScheduleItem(ZeroValues);

    int mScheduleType = 0;
    int mBackupType = 0;
    QDateTime mScheduleTime;
    int mFrequency = 0;
    int mStatus = 0;
    int mModified = 0;
    QString mDestination;
    QString mUsername;
    QString mKavoraUserName;
    QString mProfileName;
    QString mEmailids;
    bool mDisplayDesktopNotification = false;
    bool mShouldStartMissedScheduleBackup = false;
    bool mSendEmailNotification = false;
    QString mUserAtServer;
    QString mServerName;
    QString mQuotaServerName;
    QString mPassword;
    QString mProcessReferenceFile;
    bool mIsUseSSL = false;
    int mScheduleTimeSettings = 0;
    QList<int> mSelectedDaysForSchedule;
    bool mSendLogExtract = false;
    bool mNotifyOnFailure = false;
    bool mIsAutoSyncEnabled = false;
    qint64 mNotifyMe = 0;
    bool mScheduleBackupWillRestart = false;
    bool mIsBackupNow = false;
};
