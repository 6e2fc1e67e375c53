#pragma once
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Receiver of a size calculator's reports. Every call comes on the
// calculation's thread; the backup type is 0 for the online and 1 for the
// local backup set. Each call does nothing unless overridden.
class KVSizeCalculatorDelegate
{
public:
    virtual ~KVSizeCalculatorDelegate() = default;
    virtual void sizeCalculationDidStart(int /*backupType*/) {}
    virtual void didCalculateSize(qint64 /*size*/, qint64 /*count*/, const QString & /*folder*/, int /*backupType*/,
                                  bool /*canBackup*/)
    {
    }
    virtual void didFinishSizeCalculation(int /*backupType*/) {}
    virtual void Cancel() {}
};

// The size of one backup-set item: bytes of the regular files in it, how
// many regular files it holds, and whether its user may read it (absent for
// items that were not looked at: excluded ones and stopped walks).
struct KVItemSize
{
    qint64 size = 0;
    qint64 count = 0;
    std::optional<bool> fileStatus;

    // {"size", "count"[, "fileStatus"]}.
    QVariantMap toMap() const;
};

// Sizes the items of a backup set, one after another from the last to the
// first, on a thread of its own, and reports each to its delegate.
//
// A folder is walked to its end without following symbolic links; its size
// is the sum of the sizes of the regular files below it and its count the
// number of those files. A file is its own size with a count of 1. The walk
// reads with the file rights of the profile's Linux user (set with
// initializeExcludeControllerWithUserName); what that user cannot read is
// reported with canBackup false. The calculation thread runs at background
// priority instead of pausing.
//
// "/" and a mounted volume are not walked: an item naming one is the used
// space of its file system, and for "/" the account's selected default and
// user exclusions are taken off it (those on that same file system; a
// folder counts everything inside it). Its count is 0, as no file was
// looked at. A total that the exclusions would take below nothing is 0.
//
// A background calculator runs only while its size-flag file (in the console
// user's home folder) holds text: it stops before its next item once the
// file is emptied. The stop and "backup set changed" flags may be set from
// any thread and take effect at the next entry of a walk.
//
// Make calculators with std::make_shared: a running calculation keeps its
// calculator alive.
class KVSizeCalculator : public std::enable_shared_from_this<KVSizeCalculator>
{
public:
    explicit KVSizeCalculator(KVSizeCalculatorDelegate *delegate = nullptr);

    void setDelegate(KVSizeCalculatorDelegate *delegate) { mDelegate = delegate; }
    KVSizeCalculatorDelegate *delegate() const { return mDelegate; }

    // Starts sizing the paths on a new thread and returns at once; ignored
    // while a calculation runs. Clears the stop flag.
    void calculateSizeForFilePaths(const QStringList &paths);
    // The calculation itself, on the calling thread; ignored (returns at
    // once) while another one runs.
    void calculateSIzeInBackground(const QStringList &paths);
    // Sizes one item and reports it (nothing for a missing item or one whose
    // walk was interrupted).
    void calculateSize(const QString &path);
    // The size of one item, without reporting it.
    KVItemSize sizeOfFolder(const QString &path);

    // Asks the running calculation to stop before its next item (and a
    // folder walk at its next entry), and tells the delegate Cancel.
    void setShouldStopSizeCalculation(bool stop);
    bool shouldStopSizeCalculation() const { return mShouldStopSizeCalculation; }
    void setShouldOnlineBackupsetChanged(bool changed) { mShouldOnlineBackupsetChanged = changed; }
    bool shouldOnlineBackupsetChanged() const { return mShouldOnlineBackupsetChanged; }
    void setShouldLocalBackupsetChanged(bool changed) { mShouldLocalBackupsetChanged = changed; }
    bool shouldLocalBackupsetChanged() const { return mShouldLocalBackupsetChanged; }

    // Whether items of a calculation are still to be sized.
    bool isCalculatingSize() const;
    // Whether a calculation runs (and has not been asked to stop).
    bool isBackupSetSizeCalculationGoingOn() const { return mState == kRunning; }
    // The calculator starts no child process.
    qint64 processIdentifier() const { return -1; }

    // Loads the exclusion rules of the account user and the profile, and
    // makes the profile's Linux user the one whose rights the walks read
    // with. Until then nothing is excluded and walks read with the daemon's
    // own rights.
    void initializeExcludeControllerWithUserName(const QString &userName, const QString &profileName);
    // Only the profile whose user's rights the walks read with, the
    // exclusions left as they are (the local set's pass).
    void setProfileName(const QString &profileName);
    std::shared_ptr<KavoraOperationFileExcludeController> excludeController() const { return mExcludeController; }

    // The used space of the file system at path when path is "/" or a
    // mounted volume, nothing for any other path; by default the mount
    // table's volumes and the file system's own figures.
    using VolumeUsedSpace = std::function<std::optional<quint64>(const QString &path)>;
    void setVolumeUsedSpaceLookup(VolumeUsedSpace lookup) { mVolumeUsedSpace = std::move(lookup); }

    // A file manager's alias file is a desktop-file or a link on Linux,
    // which the walk takes as what it is: no file is an alias here.
    static bool isAlias(const QString &) { return false; }
    // The console user whose home folder holds the size-flag files; by
    // default the user of the console session.
    void setConsoleUserLookup(std::function<QString()> lookup) { mConsoleUserLookup = std::move(lookup); }
    QString getConsoleUserName() const;
    // The size-flag file of this calculator's backup set.
    QString sizeFlagFilePath() const;

    void setIsBackground(bool background) { mIsBackground = background; }
    bool isBackground() const { return mIsBackground; }
    void setMIsLocalBackup(bool local) { mIsLocalBackup = local; }
    bool mIsLocalBackupSet() const { return mIsLocalBackup; }
    // The size helper program and its shell; the walk uses neither.
    void setLaunchPath(const QString &path) { mLaunchPath = path; }
    QString launchPath() const { return mLaunchPath; }
    void setEnvStr(const QString &text) { mEnvStr = text; }
    QString envStr() const { return mEnvStr; }

private:
    enum State { kIdle = 0, kRunning = 1, kStopRequested = 2 };

    int backupType() const { return mIsLocalBackup ? 1 : 0; }
    bool anyEndRequested() const;
    // False when a background calculator's flag file is unreadable or empty.
    bool isStillWanted() const;
    KVItemSize sizeOfFile(const QByteArray &path) const;
    KVItemSize sizeOfDirectory(const QString &path, const QByteArray &native);
    // The size of "/" or a volume from its used space
    // (TRUtility::sizeOfVolumeItem); exclusions holds the settings file's
    // accounts when the rules are loaded, user the account whose
    // exclusions count.
    static KVItemSize sizeOfVolume(const QString &path, quint64 usedSpace, const QString &user,
                                   const QVariantMap &exclusions);
    // An entry met inside a set item that the backup's rules leave out.
    bool isWalkedEntryExcluded(const char *path);

    KVSizeCalculatorDelegate *mDelegate = nullptr;
    std::atomic<int> mState = kIdle;
    mutable QMutex mMutex; // guards the path list and the profile name
    QStringList mPathList;
    std::atomic<bool> mIsBackground = false;
    std::atomic<bool> mIsLocalBackup = false;
    std::atomic<bool> mShouldStopSizeCalculation = false;
    std::atomic<bool> mShouldOnlineBackupsetChanged = false;
    std::atomic<bool> mShouldLocalBackupsetChanged = false;
    std::shared_ptr<KavoraOperationFileExcludeController> mExcludeController;
    bool mExcludeRulesLoaded = false;
    QString mProfileName;
    std::function<QString()> mConsoleUserLookup;
    VolumeUsedSpace mVolumeUsedSpace;
    QString mLaunchPath;
    QString mEnvStr;
};
