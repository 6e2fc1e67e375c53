#pragma once
#include <QString>
#include <QVariantMap>

#include <optional>

class KavoraCoreOperationEnginesController;

// The transfer limit of one running core operation. The storage tool reads
// it from the operation's bandwidth file (named with "--bw-file="): a
// percentage of full speed as plain text, or "-1" while the operation is
// paused. The value comes from the daemon preference file (the entry of the
// operation's account when there is one, else the top level): with
// "EnableBandwidthThrottleKey" on, "BandwidthThrottleForIdleKey" while the
// system is idle (the idle marker file exists) and
// "BandwidthThrottleAutoPauseKey" otherwise; with it off,
// "BandwidthThrottleKey". A missing file or setting gives "100".
//
// A restore's file only holds it: "-1" while paused, else "100" (no limit).
// The settings limit backups; a restore is not slowed by them.
//
// Owned by the operation's manager. No lock: every write replaces the whole
// file, the last writer wins.
class KavoraBandwidthThrottle
{
public:
    void setBandwidthThrottleEngineFilePath(const QString &path) { mBandwidthThrottleEngineFilePath = path; }
    QString bandwidthThrottleEngineFilePath() const { return mBandwidthThrottleEngineFilePath; }
    // The file of the operation whose folder (ending in "/") is given.
    static QString filePathInFolder(const QString &operationFolder);
    // The file holds a restore: pause or no limit, never the settings.
    void setHoldOnly(bool holdOnly) { mHoldOnly = holdOnly; }
    // The account user name (for its entry in the preference file and the
    // upload-rate file) and the profile's home folder (upload-rate file).
    void setUserName(const QString &userName) { mUserName = userName; }
    void setProfileHomeFolder(const QString &home) { mProfileHomeFolder = home; }
    // {"throttleValue", "throttleKey"} last written.
    QVariantMap throttleDictionary() const { return mThrottleDictionary; }

    // At operation set-up: computes the value and writes the file.
    void inititalizeBandwidthThrottle();
    // Settings or idle state changed, or the operation resumed: the same,
    // unless the operation is paused (state 1), whose file keeps "-1".
    void resetBandwidthThrottle(int operationState);
    void setBandwidthThrottle();
    // The operation is paused: the file gets "-1".
    void pauseBandwidthThrottle();
    QString getBandwidthThrottleVale() const;
    QString getCurrentBandwidthThrottleValeKey() const;
    // What the file holds while not paused, and the setting it comes from:
    // a restore's (hold-only) file "100" from no setting.
    QString valueInForce() const;
    QString keyInForce() const;
    void writeBandwidthThrottleValue(const QString &value);
    // "--bwrate=<rate>" with the user's measured upload rate as stored, or
    // none when the rate file is missing or empty.
    std::optional<QString> getBandwidthUploadRateValue() const;

    // The rsync-style client's limit for a throttle value v:
    // "--bwlimit=<ceil(v x 327.65)>" in single precision (100 -> 32765,
    // 50 -> 16383, 1 -> 328). While paused (v < 0) the slowest limit
    // (that of v = 1) stands in, since the client cannot pause.
    static QString rsyncBandwidthLimitOption(double throttleValue);
    // The limit for the value the bandwidth file holds now (0 when it is
    // missing or no number).
    QString rsyncBandwidthLimitFromFile() const;
    // The older account type: engines started from now on get the limit
    // for the file's current value.
    void SetLatestBandwidthThrottleValueForRsync(KavoraCoreOperationEnginesController &pool) const;

    // The limit the user chose on the application's progress panel for the
    // account's running backup (1 to 100): stored in the preference file
    // under the key in force of the account's entry, which is made from the
    // top level's settings when the account has none, so that this backup
    // and the later ones keep it. The key written, or why nothing was.
    struct Stored
    {
        QString key;
        QString error;
    };
    static Stored storeChosenBandwidthThrottleValue(const QString &userName, const QVariant &percent);

    // Paths of the files read (from the path registry).
    static QString daemonPreferencePath();
    // A whole number of the daemon's settings: its value when the setting
    // holds one of at least least, else otherwise.
    static qint64 daemonPreferenceNumber(const QString &key, qint64 least, qint64 otherwise);
    static QString idleMarkerPath();
    // Empty when the path registry has no "BandwidthRate" entry.
    QString uploadRateFilePath() const;

private:
    QVariantMap preferences() const;

    QString mBandwidthThrottleEngineFilePath;
    QString mUserName;
    QString mProfileHomeFolder;
    QVariantMap mThrottleDictionary;
    bool mHoldOnly = false;
};
