/*
 * Translates message names into the codes the enum declares. One static table feeds both the name
 * list and the hash that messageEnum searches, so a row added there reaches both.
 * monitorMessageEnum tests three further names first and hands the rest to messageEnum. Table,
 * list and hash are each built once, on first use, even with several threads calling, and do not
 * change afterwards, so reading them needs no lock.
 */
#include "CommonSources/Utility/KVDaemonMessageCodes.h"

#include <QHash>
#include <QList>
#include <QPair>

namespace {

// Name and code, in the order the table is read.
const QList<QPair<QString, int>> &messageTable()
{
    using D = KVDaemonMessageCodes;
    // A row's place is not its code: LocalReIndexing stands second but carries 43. An enum value
    // without a row here comes out of messageEnum as 0, so a new message needs both.
    // ResetProfileUser, UpdateLoginItem and OperationUnderway have no row; monitorMessageEnum
    // handles those.
    static const QList<QPair<QString, int>> table = {
        {"OpenDesktopNotification", D::OpenDesktopNotification},
        {"LocalReIndexing", D::LocalReIndexing},
        {"StopLocalBackupAndRestartOnlineBackup", D::StopLocalBackupAndRestartOnlineBackup},
        {"ShowDesktopNotification", D::ShowDesktopNotification},
        {"SetToolTip", D::SetToolTip},
        {"PingMessage", D::PingMessage},
        {"ScheduledBackupStatus", D::ScheduledBackupStatus},
        {"OpenWindowforUpgrade", D::OpenWindowforUpgrade},
        {"OpenWindowToViewFile", D::OpenWindowToViewFile},
        {"SetPauseState", D::SetPauseState},
        {"SetResumeState", D::SetResumeState},
        {"SetPermisson", D::SetPermisson},
        {"InProgressLog", D::InProgressLog},
        {"BackupRestore", D::BackupRestore},
        {"ScThrottlechanged", D::ScThrottlechanged},
        {"PingFromMonitor", D::PingFromMonitor},
        {"Logout", D::Logout},
        {"RemoteManage", D::RemoteManage},
        {"AutoLogin", D::AutoLogin},
        {"MachineDelete", D::MachineDelete},
        {"StopSync", D::StopSync},
        {"NormalLogin", D::NormalLogin},
        {"FullDiskAccess", D::FullDiskAccess},
        {"LogReports", D::LogReports},
        {"RegisterAlerts", D::RegisterAlerts},
        {"Enumeration", D::Enumeration},
        {"FileEnumeration", D::FileEnumeration},
        {"DeleteOperation", D::DeleteOperation},
        {"DeleteFilesFromDB", D::DeleteFilesFromDB},
        {"ExcludeChanged", D::ExcludeChanged},
        {"EnumerationNow", D::EnumerationNow},
        {"SaveRootDeviceInfo", D::SaveRootDeviceInfo},
        {"ArchiveCleanup", D::ArchiveCleanup},
        {"FireBackupTimer", D::FireBackupTimer},
        {"StopAllChannel", D::StopAllChannel},
        {"ResetBackupStatus", D::ResetBackupStatus},
        {"BackupSetChanged", D::BackupSetChanged},
        {"clientCoreOperation", D::clientCoreOperation},
        {"bandwidthThrottleChanged", D::bandwidthThrottleChanged},
        {"CDPTimer", D::CDPTimer},
        {"CalculateSize", D::CalculateSize},
        {"StopSizeCalculation", D::StopSizeCalculation},
        {"RecreateArchiveCleanupDB", D::RecreateArchiveCleanupDB},
        {"logoutOnMachineDelete", D::logoutOnMachineDelete},
        {"DeduplicationState", D::DeduplicationState},
        {"FDAMessage", D::FDAMessage},
        {"SaveProxySetting", D::SaveProxySetting},
        {"GetProxySetting", D::GetProxySetting},
        {"SendErrorReport", D::SendErrorReport},
        {"ScheduleDetails", D::ScheduleDetails},
        {"BandwidthSettings", D::BandwidthSettings},
        {"ContinuousBackupSettings", D::ContinuousBackupSettings},
        {"ComputerName", D::ComputerName},
        {"SchedulerStatus", D::SchedulerStatus},
        {"UpdateOrder", D::UpdateOrder},
        {"DeduplicationSettings", D::DeduplicationSettings},
        {"LocalRestoreListing", D::LocalRestoreListing},
        {"LocalDatabaseReindex", D::LocalDatabaseReindex},
        {"OlderAccountSearch", D::OlderAccountSearch},
        {"OperationLogUpload", D::OperationLogUpload},
        {"ViewScheduleDetails", D::ViewScheduleDetails},
        {"OpenLogfile", D::OpenLogfile},
        {"UpgradeAccount", D::UpgradeAccount},
        {"LocalRestoreProperties", D::LocalRestoreProperties},
        {"LocalRestoreSearch", D::LocalRestoreSearch},
        {"LocalRestoreVersions", D::LocalRestoreVersions},
        {"LocalBackupDetails", D::LocalBackupDetails},
        {"StopLocalDatabaseReindex", D::StopLocalDatabaseReindex},
        {"ArchiveCleanupListing", D::ArchiveCleanupListing},
    };
    return table;
}

} // namespace

const QStringList &KVDaemonMessageCodes::messageNames()
{
    // The list is static, so the reference handed out stays valid after the call; the names keep
    // the spelling of the rows.
    static const QStringList names = [] {
        QStringList list;
        for (const auto &entry : messageTable())
            list << entry.first;
        return list;
    }();
    return names;
}

int KVDaemonMessageCodes::messageEnum(const QString &name)
{
    // Insert replaces the code under a name the hash already has, so of two rows with the same
    // name the later one would count.
    static const QHash<QString, int> codes = [] {
        QHash<QString, int> map;
        for (const auto &entry : messageTable())
            map.insert(entry.first, entry.second);
        return map;
    }();
    // Names match exactly, case included: "Logout" gives 15, "logout" gives 0. As 0 is also the
    // code of a real message, a caller that must tell an unknown name apart can look for it in
    // messageNames.
    return codes.value(name, OpenDesktopNotification);
}

int KVDaemonMessageCodes::monitorMessageEnum(const QString &name)
{
    // These names have to be tested before the table is asked: messageEnum alone gives 0 for
    // "ResetProfileUser", while this gives 16.
    if (name == QLatin1String("ResetProfileUser"))
        return ResetProfileUser;
    if (name == QLatin1String("UpdateLoginItem"))
        return UpdateLoginItem;
    if (name == QLatin1String("OperationUnderway"))
        return OperationUnderway;
    return messageEnum(name);
}
