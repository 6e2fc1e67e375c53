/*
 * Turns a numeric file id into a path by combining a fixed table with two names held for the whole
 * process. The setters store the console user and the account under a write lock. A path request
 * copies each name out under a read lock, looks up the home folder from the first, and hands both
 * values to the table. Nothing is cached between calls, so a changed name takes effect at the next
 * request, while paths handed out earlier stay as they were.
 */
#include "KavoraDaemon/Foundations/FilePathAPIs.h"

#include "KavoraDaemon/Foundations/KVPathTable.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QReadWriteLock>

namespace {

// Both names share one lock, but each setter and getter takes it for a single name. Two calls in a
// row are therefore not one atomic step: code that needs a matching pair of user and account must
// see to it that neither is set in between.
struct ControllerNames
{
    QReadWriteLock lock;
    QString consoleUserName;
    QString kavoraUserName;
};

ControllerNames &names()
{
    // Built at the first call, which C++ makes safe when several threads arrive together. It also
    // means that a static object in another source file can use the names during start-up without
    // depending on the order of initialisation.
    static ControllerNames shared;
    return shared;
}

} // namespace

// Returns the one table by reference; it is constant after its first use, so readers need no lock.
const KVPathTable &FilePathAPIs::table()
{
    using enum KVPathTable::Argument;
    // Each row gives its id, the key of its text, the arguments its path takes and a flag. Ids run
    // from 0 to 117 without a gap, and the last must agree with kLastFileId; 58 keeps its place
    // with a null key. Related rows differ by a fixed step: the interactive request files 45 to 50
    // have their scheduled counterparts at 51 to 56, six higher. The argument list matters when a
    // row is changed: 9 takes Home and Account, while its scheduler counterpart 13 takes Account
    // alone and so does not depend on a console user.
    static const KVPathTable controllerTable = {
        {0, "RemoteTraceFile", {}, false},
        {1, "ApplicationUserDefault", {Home}, false},
        {2, "ApplicationRootFolderPath", {}, false},
        {3, "ApplicationUserFolderPath", {Home}, false},
        {4, "DeamonPreferencePath", {}, false},
        {5, "ApplicationPreferenceFile", {Home}, false},
        {6, "ShortcutPreferencePath", {Home}, false},
        {7, "ShortcutPath", {Home}, false},
        {8, "UserStatusForDedup", {Home, Account}, true},
        {9, "SourceAFilePath", {Home, Account}, false},
        {10, "SourceBFilePath", {Home, Account}, false},
        {11, "Engine1ErrorPath", {Home, Account}, false},
        {12, "Engine2ErrorPath", {Home, Account}, false},
        {13, "SchedulerSourceAFilePath", {Account}, false},
        {14, "SchedulerSourceBFilePath", {Account}, false},
        {15, "SchedulerEngine1ErrorPath", {Account}, false},
        {16, "SchedulerEngine2ErrorPath", {Account}, false},
        {17, "NodeChecklistPath", {Home, Account}, false},
        {18, "BackupsetPath", {Home, Account}, false},
        {19, "RestoresetPath", {Home, Account}, false},
        {20, "ApplicationStatusPath", {}, false},
        {21, "MultiplePCStateFilePath", {}, false},
        {22, "InteractiveTraceFilePath", {}, false},
        {23, "OperationTraceFilePath", {}, false},
        {24, "AppInterfaceTraceFilePath", {}, false},
        {25, "ScheduleTraceFilePath", {}, false},
        {26, "MonitorTraceFilePath", {}, false},
        {27, "DaemonTraceFilePath", {}, false},
        {28, "DeduplicationTraceFilePath", {}, false},
        {29, "OldDeduplicationTraceFilePath", {}, false},
        {30, "InteractiveSessionLog", {}, false},
        {31, "ScheduledBackupLog", {}, false},
        {32, "UserDetailsPath", {KeepObject}, false},
        {33, "LoginDetailsFilePath", {Home, KeepObject}, false},
        {34, "LastUserLoginDetailsFilePath", {Home}, false},
        {35, "ThinClientFilePath", {}, false},
        {36, "EnumerationVerifySelectionSettings", {Home}, false},
        {37, "BandwidthThrottleFilePath", {Account}, false},
        {38, "BandwidthThrottleFilePathForStova", {Account}, true},
        {39, "SchedulerBandwidthThrottleFilePath", {Account}, false},
        {40, "LogsFolderPath", {}, false},
        {41, "SessionLogsFolderPath", {Home}, false},
        {42, "SessionLogsNewFolderPath", {Home}, false},
        {43, "InteractiveBackupFolderPath", {Account}, false},
        {44, "InteractiveBackupProgressFilePath", {Account}, false},
        {45, "InteractiveBackupRequestListA", {Account}, false},
        {46, "InteractiveBackupRequestListB", {Account}, false},
        {47, "InteractiveBackupRequestIncrementListA", {Account}, false},
        {48, "InteractiveBackupRequestIncrementListB", {Account}, false},
        {49, "InteractiveBackupRequestSizeA", {Account}, false},
        {50, "InteractiveBackupRequestSizeB", {Account}, false},
        {51, "ScheduleBackupRequestListA", {Account}, false},
        {52, "ScheduleBackupRequestListB", {Account}, false},
        {53, "ScheduleBackupRequestIncrementListA", {Account}, false},
        {54, "ScheduleBackupRequestIncrementListB", {Account}, false},
        {55, "ScheduleBackupRequestSizeA", {Account}, false},
        {56, "ScheduleBackupRequestSizeB", {Account}, false},
        {57, "LoginCheckilePath", {Home, Account}, false},
        {58, nullptr, {}, false},
        {59, "UserFolder", {Home, Account}, true},
        {60, "RootUserFolder", {Account}, false},
        {61, "LoginInfo", {Home}, false},
        {62, "SchedulerLoginInfo", {}, false},
        {63, "SchedulerProgress", {}, false},
        {64, "UninstallPath", {}, false},
        {65, "STunnelRelativePath", {}, false},
        {66, "STunnelPath", {Home}, false},
        {67, "STunnelConfName", {Home}, false},
        {68, "STunnelPIDName", {Home}, false},
        {69, "SchedulerSTunnelRelativePath", {}, false},
        {70, "SchedulerSTunnelPath", {}, false},
        {71, "SchedulerSTunnelConfName", {}, false},
        {72, "SchedulerSTunnelPIDName", {}, false},
        {73, "ScheduleBackupFolderPath", {Account}, false},
        {74, "ScheduleBackupProgressFilePath", {Account, KeepLong}, false},
        {75, "ScheduleBackupProgressFilePath_ForLessThan3MB", {Account, KeepLong}, false},
        {76, "SchedulerSettingsFile", {}, false},
        {77, "SchedulerState", {}, false},
        {78, "LDBFolder", {}, false},
        {79, "LDBLocalFolder", {}, false},
        {80, "LDBDetailsFilePath", {KeepObject}, false},
        {81, "LDBTempFolderPath", {Account}, false},
        {82, "BGFilePath", {}, false},
        {83, "BGLocalFilePath", {}, false},
        {84, "LDBMergeFolderPath", {}, false},
        {85, "LDBListingFolder", {}, false},
        {86, "LDBSearchMergeFolder", {}, false},
        {87, "SyncErrorFile", {Home, Account}, false},
        {88, "LogoutStatePath", {}, false},
        {89, "BackupFailCountFilePath", {KeepObject}, false},
        {90, "MonitorExecPath", {}, false},
        {91, "MonitorExecName", {}, false},
        {92, "LogoutCommandOutputFilePath", {}, false},
        {93, "TempdFile", {Account}, false},
        {94, "TempdFileOne", {Account}, false},
        {95, "ApplicationStatus", {}, false},
        {96, "ApplicationFolderName", {}, false},
        {97, "ProxySetting", {}, false},
        {98, "RSyncCancelFilePath", {}, false},
        {99, "LDBError", {KeepObject}, false},
        {100, "LDBSource", {KeepObject}, false},
        {101, "LDBDestination", {KeepObject}, false},
        {102, "LDBRSyncCancelPath", {}, false},
        {103, "LDBListingSSLConfFile", {}, false},
        {104, "LDBListingSSLPIDFile", {}, false},
        {105, "LoggedInUserNamesListPath", {}, false},
        {106, "EncryptionKeyPath", {Account}, true},
        {107, "DefaultKeyPath", {Account}, true},
        {108, "TempEncryptionKeyPath", {Account}, true},
        {109, "DecryptionKeyPath", {Account}, true},
        {110, "StovaUserDetails", {Account}, true},
        {111, "EncKeyPath", {Account}, true},
        {112, "CDPTempFile", {Account}, false},
        {113, "CDPFilePath", {Account}, false},
        {114, "LastSyncUserLoginDetailsFilePath", {Home}, false},
        {115, "UserInfoPath", {Account}, false},
        {116, "DeviceInfoPath", {Account}, false},
        {117, "RootDeviceInfoPath", {}, false},
    };
    return controllerTable;
}

// Fills in the home folder and the account whatever the id, and leaves it to the table to use what
// the row lists. Rows that list KeepObject or KeepLong, such as 32 and 74, get no value for those
// from here.
QString FilePathAPIs::pathForApplicationFile(int fileId)
{
    KVPathTable::Values values;
    // consoleUserName() has released the lock by the time the home folder is looked up, so a slow
    // lookup does not hold up a thread that sets a name.
    values.home = UserDatabase::homeDirectoryForUser(consoleUserName());
    values.account = kavoraUserName();
    return table().path(fileId, values);
}

QString FilePathAPIs::pathForApplicationFile(int fileId, const QString &consoleUser)
{
    // Other ids are turned away even when their row takes only Home, as 5 does. Row 1 needs no
    // account, so values.account can stay empty below, and the stored console user is neither read
    // nor changed.
    if (fileId != 1)
        return QString();
    KVPathTable::Values values;
    values.home = UserDatabase::homeDirectoryForUser(consoleUser);
    return table().path(fileId, values);
}

QString FilePathAPIs::applicationName()
{
    return TRLocalizedString(QStringLiteral("ApplicationName"));
}

void FilePathAPIs::setConsoleUserName(const QString &name)
{
    // The lock is not recursive: calling one of the getters while it is held here would block the
    // thread on itself.
    QWriteLocker lock(&names().lock);
    names().consoleUserName = name;
}

QString FilePathAPIs::consoleUserName()
{
    // The returned copy is made before the locker is destroyed, so a setter in another thread
    // cannot change the text while it is being copied.
    QReadLocker lock(&names().lock);
    return names().consoleUserName;
}

// Affects later requests for rows that list Account; the console user and its home folder are left
// alone.
void FilePathAPIs::setKavoraUserName(const QString &name)
{
    QWriteLocker lock(&names().lock);
    names().kavoraUserName = name;
}

QString FilePathAPIs::kavoraUserName()
{
    QReadLocker lock(&names().lock);
    return names().kavoraUserName;
}
