/*
 * Turns numeric file ids into paths for one account, profile and drive. The setters only store
 * fields; pathForApplicationFile copies the current ones into a set of values and lets the shared
 * table fill the template of the id's key. The table is the same for every object, while the
 * fields belong to each object, so two managers can serve different accounts side by side. The
 * profile must be set before a path below the home folder is asked for, and that includes
 * loginDetailForKey, which finds its file through the same table.
 */
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"

#include "KavoraDaemon/Foundations/KVPathTable.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QVariantMap>

// The manager table. Where a key also serves the controller's table (or is
// formatted directly elsewhere) one template has to fit every user of it, so
// the arguments here are those the key's template takes: ids 8, 10, 13, 14,
// 52, 54 and 60 get the profile's home folder, ids 15 to 19, 51 and 88 the
// home folder before the account, and id 43 the account alone.
const KVPathTable &KVSupportFileManager::table()
{
    using enum KVPathTable::Argument;
    // Built once, on the first call, and shared read-only by every manager from then on. A row
    // holds the id, the key of the path template, the arguments in the order the template takes
    // them, and a flag. The order matters: with {Home, Account} the home folder fills the first
    // place and the account the second, so swapping them gives a wrong path without any error
    // here. Ids 92 and 93 have no key but keep their rows, so that the numbering runs from 0 to
    // 121 without a gap.
    static const KVPathTable managerTable = {
        {0, "ApplicationUserDefault", {Home}, false},
        {1, "RestoreSetSizePathTS", {Home, Account}, true},
        {2, "RestoresetPathTS", {Home, Account}, true},
        {3, "RestoresetPathSnapShot", {Home, Account}, true},
        {4, "ApplicationPreferenceFile", {Home}, false},
        {5, "MonitorUserDefaultsFile", {Home}, true},
        {6, "DestinationDrivePermissionCheck", {Home, Account}, true},
        {7, "DestinationDrivePath", {Home, Account}, true},
        {8, "WifdIvivaPath", {Home}, true},
        {9, "ApplicationRootFolderPath", {}, false},
        {10, "ApplicationUserFolderPath", {Home}, true},
        {11, "UserStatusForDedup", {Home, Account}, true},
        {12, "DeamonPreferencePath", {}, false},
        {13, "ShortcutPreferencePath", {Home}, true},
        {14, "ShortcutPath", {Home}, true},
        {15, "SourceAFilePath", {Home, Account}, true},
        {16, "SourceBFilePath", {Home, Account}, true},
        {17, "Engine1ErrorPath", {Home, Account}, true},
        {18, "Engine2ErrorPath", {Home, Account}, true},
        {19, "NodeChecklistPath", {Home, Account}, false},
        {20, "BackupsetPath", {Home, Account}, true},
        {21, "LocalBackupsetPath", {Home, Account}, true},
        {22, "TempLocalBackupsetPath", {Account}, true},
        {23, "ApplicationStatusPath", {}, false},
        {24, "ApplicationFolderName", {}, false},
        {25, "MultiplePCStateFilePath", {}, false},
        {26, "InteractiveTraceFilePath", {}, false},
        {27, "AppInterfaceTraceFilePath", {}, false},
        {28, "MonitorTraceFilePath", {}, false},
        {29, "DaemonTraceFilePath", {}, false},
        {30, "DeduplicationTraceFilePath", {}, false},
        {31, "RemoteTraceFile", {}, false},
        {32, "ScheduleTraceFilePath", {}, false},
        {33, "OperationTraceFilePath", {}, false},
        {34, "InteractiveSessionLog", {}, false},
        {35, "ScheduledBackupLog", {}, false},
        {36, "UserDetailsPath", {Account}, false},
        {37, "UserInfoPath", {Account}, false},
        {38, "LoginDetailsFilePath", {Home, KeepObject}, true},
        {39, "SyncDetailsFilePath", {Account}, true},
        {40, "LogsFolderPath", {}, false},
        {41, "SessionLogsFolderPath", {Home}, true},
        {42, "SessionLogsNewFolderPath", {Home}, true},
        {43, "InteractiveBackupFolderPath", {Account}, true},
        {44, "InteractiveBackupProgressFilePath", {Account, KeepInt}, true},
        {45, "InteractiveBackupRequestListA", {Account}, true},
        {46, "InteractiveBackupRequestListB", {Account}, true},
        {47, "InteractiveBackupRequestIncrementListA", {Account}, true},
        {48, "InteractiveBackupRequestIncrementListB", {Account}, true},
        {49, "InteractiveBackupRequestSizeA", {Account}, true},
        {50, "InteractiveBackupRequestSizeB", {Account}, true},
        {51, "LoginCheckilePath", {Home, Account}, true},
        {52, "LastUserLoginDetailsFilePath", {Home}, true},
        {53, "ThinClientFilePath", {}, false},
        {54, "LastSyncUserLoginDetailsFilePath", {Home}, true},
        {55, "SyncFolderReference", {}, true},
        {56, "SyncUnlinkFilePath", {Home}, true},
        {57, "SyncEnableStateFilePath", {}, true},
        {58, "UserFolder", {Home, Account}, true},
        {59, "RootUserFolder", {Account}, false},
        {60, "LoginInfo", {Home}, true},
        {61, "STunnelRelativePath", {}, false},
        {62, "STunnelPath", {}, true},
        {63, "STunnelConfName", {Home}, true},
        {64, "SchedulerSTunnelPath", {}, false},
        {65, "STunnelPIDName", {Home}, true},
        {66, "BandwidthThrottleFilePath", {Account}, true},
        {67, "BandwidthThrottleFilePathForStova", {Account}, true},
        {68, "SchedulerSettingsFile", {}, false},
        {69, "SchedulerState", {}, false},
        {70, "SchedulerSTunnelConfName", {}, false},
        {71, "SchedulerSTunnelPIDName", {}, false},
        {72, "RemoteEnumerationFileListPath", {}, true},
        {73, "LDBFolder", {Account}, false},
        {74, "LDBDetailsFilePath", {Account}, false},
        {75, "LDBTempFolderPath", {Account}, false},
        {76, "BGFilePath", {}, true},
        {77, "LDBLocalFolder", {Drive, Account}, false},
        {78, "WifiLDBLocalFolder", {Drive, Account}, false},
        {79, "LDBDetailsLocalFilePath", {Account}, false},
        {80, "LDBTempLocalFolderPath", {Account}, false},
        {81, "BGLocalFilePath", {}, true},
        {82, "BackupsetSizePath", {Home, Account}, true},
        {83, "LocalBackupsetSizePath", {Home, Account}, true},
        {84, "RestoreSetSizePath", {Home, Account}, true},
        {85, "RestoresetSizePathSnapShot", {Home, Account}, true},
        {86, "BackupsetSizeFlagPath", {Account}, true},
        {87, "LocalBackupsetSizeFlagPath", {Account}, true},
        {88, "SyncErrorFile", {Home, Account}, true},
        {89, "SyncCommandOutput", {Account}, true},
        {90, "TempFile", {Account}, true},
        {91, "TempFileOne", {Account}, true},
        {92, nullptr, {}, false},
        {93, nullptr, {}, false},
        {94, "ProxySetting", {}, true},
        {95, "LoggedInUserNamesListPath", {}, false},
        {96, "EncryptionKeyPath", {Account}, true},
        {97, "DefaultKeyPath", {Account}, true},
        {98, "TempEncryptionKeyPath", {Account}, true},
        {99, "DecryptionKeyPath", {Account}, true},
        {100, "StovaUserDetails", {Account}, true},
        {101, "RSyncCancelFilePath", {}, true},
        {102, "WebManagementLogFilePath", {}, false},
        {103, "SelectiveSyncFilePath", {Account}, true},
        {104, "SyncDaemonTraceLogFilePath", {}, false},
        {105, "ApplicationBandwidthThrottleForRestore", {Account}, false},
        {106, "EncPrefKeyPath", {}, true},
        {107, "EncKeyPath", {Account}, true},
        {108, "CDPFilePath", {Account}, false},
        {109, "LocalDriveUsedSpace", {Home, Account}, false},
        {110, "MonitorPreferenceFile", {Home}, false},
        {111, "RestoresetPath", {Home, Account}, true},
        {112, "LocalRestoresetPath", {Home, Account}, true},
        {113, "DrivePermissions", {Home, Account}, true},
        {114, "LocalRestoreSetSizePath", {Home, Account}, true},
        {115, "DatabaseReIndexingStatusPath", {}, false},
        {116, "BackupFailCountFilePath", {Account}, false},
        {117, "DeviceInfoPath", {Account}, false},
        {118, "RootDeviceInfoPath", {}, false},
        {119, "DBPathXMLFilePath", {KeepObject, Account}, false},
        {120, "NetworkBackupsetPath", {Home, Account}, true},
        {121, "LocalFolderForDestinationDrive", {Drive, Account}, false},
    };
    // Callers get a reference to the static table, which stays valid for the life of the program
    // and must not be copied into per-account state.
    return managerTable;
}

QString KVSupportFileManager::pathForApplicationFile(int fileId) const
{
    // The values are gathered anew at each call and nothing is cached, so a changed account,
    // profile or drive shows in the next path, while paths handed out earlier keep the old one.
    KVPathTable::Values values;
    values.home = mHomeDirectory;
    // The account argument comes from gKavoraUserName alone; a name set through setUserName does
    // not change any path.
    values.account = gKavoraUserName;
    values.drive = gDestinationDrive;
    return table().path(fileId, values);
}

void KVSupportFileManager::setProfileName(const QString &name)
{
    // Unlike the other setters, this one has no test for null: an empty name replaces the profile
    // too, and the home folder is looked up again to match it.
    mProfile = name;
    mHomeDirectory = UserDatabase::homeDirectoryForUser(name);
    // The lookup result is tested after it is stored, so the home folder of the profile set before
    // is gone in either case and cannot leak into the new profile's paths.
    if (mHomeDirectory.isEmpty()) {
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Could not fetch home directory for profile %1").arg(name), true);
        // With a profile "anna" that has no home folder, the Home argument becomes "anna". If the
        // name is empty as well, the home folder stays empty and the ids that need it give the
        // empty text.
        mHomeDirectory = name;
    }
}

void KVSupportFileManager::setDestinationDrive(const QString &drivePath, bool *)
{
    // Null and empty differ here: a null path leaves the drive as it was, while an empty but
    // non-null one clears it, after which ids 77, 78 and 121, the rows with a Drive argument, give
    // the empty text.
    if (!drivePath.isNull())
        gDestinationDrive = drivePath;
}

void KVSupportFileManager::setKavoraUserName(const QString &name)
{
    // A null name leaves both fields alone; an empty, non-null one clears both.
    if (name.isNull())
        return;
    gKavoraUserName = name;
    // The second name follows the account, so a caller that wants the two to differ must call
    // setUserName after this method; the other way round, its name is overwritten here.
    guserName = name;
}

void KVSupportFileManager::setUserName(const QString &name)
{
    // Changes the second name and leaves the account, and with it the paths, untouched.
    if (!name.isNull())
        guserName = name;
}

QString KVSupportFileManager::applicationName()
{
    return TRLocalizedString(QStringLiteral("ApplicationFullName"));
}

QVariant KVSupportFileManager::loginDetailForKey(const QString &key) const
{
    // Id 52 takes only the home folder, so the answer depends on the profile and not on the
    // account. The file is read again at each call, which picks up a new login but makes a loop
    // over many keys read it once per key. A file that holds no map gives an empty map here, and
    // so an invalid value.
    const QVariant value = PropertyList::readFile(pathForApplicationFile(52)).toMap().value(key);
    // The result is thus a valid variant in every case; a caller cannot tell a missing entry from
    // one stored as an empty text.
    return value.isValid() ? value : QVariant(QStringLiteral(""));
}
