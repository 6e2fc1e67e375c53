#include "Kavora/Models/KVSupportFileManager.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/PropertyList.h"

#include <QDir>

#include <array>

using kavora::app::KVSupportFileManager;

namespace {

// How an id's template becomes its path.
enum class Form {
    Plain,            // the value as it stands
    Standardized,     // as a clean path
    User,             // filled with the account user name
    UserStandardized, // filled, then cleaned
    AccountRecord,    // filled with the account of the signed-in record, cleaned
    DestinationDrive, // the destination drive, then the user name
    RestoreDrive,     // the drive restored from, then the user name
    Numbered,         // the user name and an integer placeholder, cleaned
    None,             // no path
};

struct Entry
{
    const char *key;
    Form form;
};

constexpr std::array<Entry, KVSupportFileManager::kLastFileId + 1> kTable = {{
    {"RestoresetPathTS", Form::UserStandardized}, // 0
    {"RestoresetPathSnapShot", Form::UserStandardized}, // 1
    {"RestoreSetSizePathTS", Form::UserStandardized}, // 2
    {"RestoreSetSizePathSnapShot", Form::UserStandardized}, // 3
    {"DestinationDrivePermissionCheck", Form::UserStandardized}, // 4
    {"UserStatusForDedup", Form::UserStandardized}, // 5
    {"DestinationDrivePath", Form::UserStandardized}, // 6
    {"LocalRestoreDestinationDrivePath", Form::UserStandardized}, // 7
    {"DeduplicationTraceFilePath", Form::Plain}, // 8
    {"WifdIvivaPath", Form::Standardized}, // 9
    {"ApplicationRootFolderPath", Form::Plain}, // 10
    {"ApplicationUserFolderPath", Form::Standardized}, // 11
    {"DeamonPreferencePath", Form::Plain}, // 12
    {"ShortcutPreferencePath", Form::Standardized}, // 13
    {"ShortcutPath", Form::Standardized}, // 14
    {"SourceAFilePath", Form::UserStandardized}, // 15
    {"SourceBFilePath", Form::UserStandardized}, // 16
    {"Engine1ErrorPath", Form::UserStandardized}, // 17
    {"Engine2ErrorPath", Form::UserStandardized}, // 18
    {"NodeChecklistPath", Form::User}, // 19
    {"BackupsetPath", Form::UserStandardized}, // 20
    {"networkDriveBackupSetPath", Form::UserStandardized}, // 21
    {"LocalBackupsetPath", Form::UserStandardized}, // 22
    {"TempLocalBackupsetPath", Form::UserStandardized}, // 23
    {"ApplicationStatusPath", Form::Plain}, // 24
    {"MultiplePCStateFilePath", Form::Plain}, // 25
    {"InteractiveTraceFilePath", Form::Plain}, // 26
    {"OperationTraceFilePath", Form::Plain}, // 27
    {"AppInterfaceTraceFilePath", Form::Plain}, // 28
    {"MonitorTraceFilePath", Form::Plain}, // 29
    {"DaemonTraceFilePath", Form::Plain}, // 30
    {"ScheduleTraceFilePath", Form::Plain}, // 31
    {"InteractiveSessionLog", Form::Plain}, // 32
    {"ScheduledBackupLog", Form::Plain}, // 33
    {"UserDetailsPath", Form::User}, // 34
    {"UserInfoPath", Form::User}, // 35
    {"LoginDetailsFilePath", Form::UserStandardized}, // 36
    {"ThinClientFilePath", Form::Plain}, // 37
    {"SyncDetailsFilePath", Form::UserStandardized}, // 38
    {"InProcessState", Form::UserStandardized}, // 39
    {"LogsFolderPath", Form::Plain}, // 40
    {"SessionLogsFolderPath", Form::Standardized}, // 41
    {"SessionLogsNewFolderPath", Form::Standardized}, // 42
    {"InteractiveBackupFolderPath", Form::UserStandardized}, // 43
    {"InteractiveBackupProgressFilePath", Form::Numbered}, // 44
    {"InteractiveBackupRequestListA", Form::UserStandardized}, // 45
    {"InteractiveBackupRequestListB", Form::UserStandardized}, // 46
    {"InteractiveBackupRequestIncrementListA", Form::UserStandardized}, // 47
    {"InteractiveBackupRequestIncrementListB", Form::UserStandardized}, // 48
    {"InteractiveBackupRequestSizeA", Form::UserStandardized}, // 49
    {"InteractiveBackupRequestSizeB", Form::UserStandardized}, // 50
    {"LoginCheckilePath", Form::UserStandardized}, // 51
    {"LastUserLoginDetailsFilePath", Form::Standardized}, // 52
    {"LastSyncUserLoginDetailsFilePath", Form::Standardized}, // 53
    {"SyncFolderReference", Form::Standardized}, // 54
    {"SyncUnlinkFilePath", Form::Standardized}, // 55
    {"SyncEnableStateFilePath", Form::Standardized}, // 56
    {"UserFolder", Form::UserStandardized}, // 57
    {"RootUserFolder", Form::User}, // 58
    {"LoginInfo", Form::Standardized}, // 59
    {"STunnelRelativePath", Form::Plain}, // 60
    {"STunnelPath", Form::Standardized}, // 61
    {"STunnelConfName", Form::Standardized}, // 62
    {"STunnelPIDName", Form::Standardized}, // 63
    {"BandwidthThrottleFilePath", Form::UserStandardized}, // 64
    {"BandwidthThrottleFilePathForStova", Form::UserStandardized}, // 65
    {"SchedulerSettingsFile", Form::Plain}, // 66
    {"SchedulerState", Form::Plain}, // 67
    {"MachineAdoptStatus", Form::User}, // 68
    {"RemoteEnumerationFileListPath", Form::Standardized}, // 69
    {"LDBFolder", Form::User}, // 70
    {"LDBDetailsFilePath", Form::User}, // 71
    {"LDBTempFolderPath", Form::User}, // 72
    {"BGFilePath", Form::Standardized}, // 73
    {"LDBLocalFolder", Form::DestinationDrive}, // 74
    {"LDBLocalFolder", Form::RestoreDrive}, // 75
    {"WifiLDBLocalFolder", Form::DestinationDrive}, // 76
    {"LDBDetailsLocalFilePath", Form::User}, // 77
    {"LDBTempLocalFolderPath", Form::User}, // 78
    {"BGLocalFilePath", Form::Standardized}, // 79
    {"BackupsetSizePath", Form::UserStandardized}, // 80
    {"networkDriveSizePath", Form::UserStandardized}, // 81
    {"DedupBackupsetSize", Form::UserStandardized}, // 82
    {"DedupBackupsetOrder", Form::UserStandardized}, // 83
    {"OldBackupsetSize", Form::UserStandardized}, // 84
    {"OldBackupsetOrder", Form::UserStandardized}, // 85
    {"LocalBackupsetSizePath", Form::UserStandardized}, // 86
    {"RestoreSetSizePath", Form::UserStandardized}, // 87
    {"BackupsetSizeFlagPath", Form::UserStandardized}, // 88
    {"LocalBackupsetSizeFlagPath", Form::UserStandardized}, // 89
    {"DrivePermissions", Form::Plain}, // 90
    {"LocalDriveUsedSpace", Form::User}, // 91
    {"SyncErrorFile", Form::UserStandardized}, // 92
    {"SyncCommandOutput", Form::UserStandardized}, // 93
    {"TempFile", Form::UserStandardized}, // 94
    {"TempFileOne", Form::UserStandardized}, // 95
    {nullptr, Form::None}, // 96
    {nullptr, Form::None}, // 97
    {"ProxySetting", Form::Standardized}, // 98
    {"LoggedInUserNamesListPath", Form::Plain}, // 99
    {"EncryptionKeyPath", Form::UserStandardized}, // 100
    {"DefaultKeyPath", Form::UserStandardized}, // 101
    {"TempEncryptionKeyPath", Form::UserStandardized}, // 102
    {"DecryptionKeyPath", Form::UserStandardized}, // 103
    {"StovaUserDetails", Form::UserStandardized}, // 104
    {"RSyncCancelFilePath", Form::Standardized}, // 105
    {"WebManagementLogFilePath", Form::Plain}, // 106
    {"SelectiveSyncFilePath", Form::UserStandardized}, // 107
    {"SyncDaemonTraceLogFilePath", Form::Plain}, // 108
    {"ApplicationBandwidthThrottleForRestore", Form::User}, // 109
    {"EncPrefKeyPath", Form::Standardized}, // 110
    {"EncKeyPath", Form::UserStandardized}, // 111
    {"CDPFilePath", Form::User}, // 112
    {"MonitorPreferenceFile", Form::Standardized}, // 113
    {"RestoresetPath", Form::UserStandardized}, // 114
    {"LocalRestoresetPath", Form::UserStandardized}, // 115
    {"LocalRestoreSetSizePath", Form::UserStandardized}, // 116
    {"DatabaseReIndexingStatusPath", Form::Plain}, // 117
    {"AppDefaultSettings", Form::Standardized}, // 118
    {"lockDetailsPath", Form::UserStandardized}, // 119
    {"EnumerationVerifySelectionSettings", Form::AccountRecord}, // 120
    {"ExpendCollapse", Form::AccountRecord}, // 121
    {"DeviceInfoPath", Form::User}, // 122
    {"RootDeviceInfoPath", Form::Plain}, // 123
    {"ArchiveCleanupRecreateDBDetails", Form::UserStandardized}, // 124
    {"PermissionDeniedFilePath", Form::UserStandardized}, // 125
    {"SyncFirstTimeUsageDetails", Form::UserStandardized}, // 126
    {"NewOnlineBackupsetSizePath", Form::UserStandardized}, // 127
    {"NewLocalBackupsetSizePath", Form::UserStandardized}, // 128
}};

// A path written by hand: no empty or "." parts, ".." resolved, no
// trailing "/"; a leading "~" is the home folder.
QString standardized(QString path)
{
    if (path.startsWith(QLatin1Char('~')))
        path.replace(0, 1, KVAppUser::homeFolder());
    if (path.isEmpty())
        return path;
    QString clean = QDir::cleanPath(path);
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

// The arguments of a template: a template that starts with a placeholder
// takes the desktop user's home folder there, then the form's own.
QString filled(const QString &pattern, const QStringList &arguments)
{
    const QStringList all = pattern.startsWith(QLatin1String("%@")) ? QStringList{KVAppUser::homeFolder()} + arguments : arguments;
    return TRFormatTemplate(pattern, all);
}

} // namespace

KVSupportFileManager &KVSupportFileManager::idFileManager()
{
    static KVSupportFileManager shared;
    return shared;
}

void KVSupportFileManager::setKavoraUserName(const QString &name)
{
    if (name.isNull())
        return;
    QMutexLocker locker(&mLock);
    gKavoraUserName = name;
    guserName = name;
}

void KVSupportFileManager::setUserName(const QString &name)
{
    if (name.isNull())
        return;
    QMutexLocker locker(&mLock);
    guserName = name;
}

QString KVSupportFileManager::kavoraUserName() const
{
    QMutexLocker locker(&mLock);
    return gKavoraUserName;
}

void KVSupportFileManager::storeDrive(QString &held, const QString &drive, bool *isChanged)
{
    QMutexLocker locker(&mLock);
    if (isChanged)
        *isChanged = !drive.isNull() && drive != held;
    if (!drive.isNull())
        held = drive;
}

void KVSupportFileManager::setDestinationDrive(const QString &drive, bool *isChanged)
{
    storeDrive(gDestinationDrive, drive, isChanged);
}

QString KVSupportFileManager::destinationDrive() const
{
    QMutexLocker locker(&mLock);
    return gDestinationDrive;
}

void KVSupportFileManager::setLocalRestoreDestinationDrive(const QString &drive, bool *isChanged)
{
    storeDrive(gLocalRestoreDestinationDrive, drive, isChanged);
}

QString KVSupportFileManager::restoreDestinationDrive() const
{
    QMutexLocker locker(&mLock);
    return gLocalRestoreDestinationDrive;
}

QString KVSupportFileManager::applicationName()
{
    return TRLocalizedString(QStringLiteral("ApplicationFullName"));
}

QString KVSupportFileManager::loginDetailForKey(const QString &key) const
{
    return PropertyList::readFile(pathForApplicationFile(52)).toMap().value(key).toString();
}

QString KVSupportFileManager::pathForApplicationFile(int fileId) const
{
    // Compared as unsigned: a negative id is above the table.
    if (unsigned(fileId) > unsigned(kLastFileId))
        return QString();
    const Entry &entry = kTable[size_t(fileId)];
    if (entry.form == Form::None)
        return QString();
    const QString pattern = TRLocalizedString(QLatin1String(entry.key));
    QString user;
    QString destination;
    QString restoreDrive;
    {
        QMutexLocker locker(&mLock);
        user = isKavoraApplication() ? gKavoraUserName : guserName;
        destination = gDestinationDrive;
        restoreDrive = gLocalRestoreDestinationDrive;
    }
    switch (entry.form) {
    case Form::Plain:
        return filled(pattern, {});
    case Form::Standardized:
        return standardized(filled(pattern, {}));
    case Form::User:
        return filled(pattern, {user});
    case Form::UserStandardized:
        return standardized(filled(pattern, {user}));
    case Form::AccountRecord:
        return standardized(filled(pattern, {TRUtility::accountUserName()}));
    case Form::DestinationDrive:
        return TRFormatTemplate(pattern, {destination, user});
    case Form::RestoreDrive:
        return TRFormatTemplate(pattern, {restoreDrive, user});
    case Form::Numbered:
        return standardized(filled(pattern, {user, QStringLiteral("%d")}));
    case Form::None:
        break;
    }
    return QString();
}
