#include "KavoraSync/Shell/SupportFilePaths.h"

#include "Platform/KavoraRoot.h"
#include "KavoraSync/Shell/SyncStringTable.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <array>

namespace {

using Rule = SupportFilePaths::Rule;

struct Entry
{
    QString key;
    Rule rule;
};

const std::array<Entry, SupportFilePaths::kLastFileId + 1> &entries()
{
    static const std::array<Entry, SupportFilePaths::kLastFileId + 1> table = {{
    {QStringLiteral("ApplicationRootFolderPath"), Rule::Plain}, // 0
    {QStringLiteral("ApplicationUserFolderPath"), Rule::Home}, // 1
    {QStringLiteral("DeamonPreferencePath"), Rule::Plain}, // 2
    {QStringLiteral("ApplicationPreferenceFile"), Rule::Home}, // 3
    {QStringLiteral("ShortcutPreferencePath"), Rule::Home}, // 4
    {QStringLiteral("ShortcutPath"), Rule::Home}, // 5
    {QStringLiteral("SourceAFilePath"), Rule::HomeAndUser}, // 6
    {QStringLiteral("SourceBFilePath"), Rule::HomeAndUser}, // 7
    {QStringLiteral("Engine1ErrorPath"), Rule::HomeAndUser}, // 8
    {QStringLiteral("Engine2ErrorPath"), Rule::HomeAndUser}, // 9
    {QStringLiteral("SchedulerSourceAFilePath"), Rule::User}, // 10
    {QStringLiteral("SchedulerSourceBFilePath"), Rule::User}, // 11
    {QStringLiteral("SchedulerEngine1ErrorPath"), Rule::User}, // 12
    {QStringLiteral("SchedulerEngine2ErrorPath"), Rule::User}, // 13
    {QStringLiteral("NodeChecklistPath"), Rule::User}, // 14
    {QStringLiteral("BackupsetPath"), Rule::User}, // 15
    {QStringLiteral("ApplicationStatusPath"), Rule::Plain}, // 16
    {QStringLiteral("MultiplePCStateFilePath"), Rule::Plain}, // 17
    {QStringLiteral("InteractiveTraceFilePath"), Rule::Home}, // 18
    {QStringLiteral("MonitorTraceFilePath"), Rule::Plain}, // 19
    {QStringLiteral("DaemonTraceFilePath"), Rule::Plain}, // 20
    {QStringLiteral("InteractiveSessionLog"), Rule::Plain}, // 21
    {QStringLiteral("ScheduledBackupLog"), Rule::Home}, // 22
    {QStringLiteral("UserDetailsPath"), Rule::PlaceholderKept}, // 23
    {QStringLiteral("LoginDetailsFilePath"), Rule::HomeAndUser}, // 24
    {QStringLiteral("InProcessState"), Rule::HomeAndUser}, // 25
    {QStringLiteral("LastUserLoginDetailsFilePath"), Rule::Home}, // 26
    {QStringLiteral("UnlinkRefFilePath"), Rule::Home}, // 27
    {QStringLiteral("BandwidthThrottleFilePath"), Rule::HomeAndUser}, // 28
    {QStringLiteral("BandwidthThrottleFilePathForStova"), Rule::UserStandardized}, // 29
    {QStringLiteral("SchedulerBandwidthThrottleFilePath"), Rule::User}, // 30
    {QStringLiteral("LogsFolderPath"), Rule::Home}, // 31
    {QStringLiteral("SessionLogsFolderPath"), Rule::Home}, // 32
    {QStringLiteral("InteractiveBackupFolderPath"), Rule::HomeAndUser}, // 33
    {QStringLiteral("InteractiveBackupProgressFilePath"), Rule::HomeAndUser}, // 34
    {QStringLiteral("InteractiveBackupRequestListA"), Rule::HomeAndUser}, // 35
    {QStringLiteral("InteractiveBackupRequestListB"), Rule::HomeAndUser}, // 36
    {QStringLiteral("InteractiveBackupRequestIncrementListA"), Rule::HomeAndUser}, // 37
    {QStringLiteral("InteractiveBackupRequestIncrementListB"), Rule::HomeAndUser}, // 38
    {QStringLiteral("InteractiveBackupRequestSizeA"), Rule::HomeAndUser}, // 39
    {QStringLiteral("InteractiveBackupRequestSizeB"), Rule::HomeAndUser}, // 40
    {QStringLiteral("ScheduleBackupRequestListA"), Rule::User}, // 41
    {QStringLiteral("ScheduleBackupRequestListB"), Rule::User}, // 42
    {QStringLiteral("ScheduleBackupRequestIncrementListA"), Rule::User}, // 43
    {QStringLiteral("ScheduleBackupRequestIncrementListB"), Rule::User}, // 44
    {QStringLiteral("ScheduleBackupRequestSizeA"), Rule::User}, // 45
    {QStringLiteral("ScheduleBackupRequestSizeB"), Rule::User}, // 46
    {QStringLiteral("LoginCheckilePath"), Rule::HomeAndUser}, // 47
    {QString(), Rule::Empty}, // 48
    {QStringLiteral("UserFolder"), Rule::HomeAndUser}, // 49
    {QStringLiteral("RootUserFolder"), Rule::HomeAndUser}, // 50
    {QStringLiteral("LoginInfo"), Rule::Home}, // 51
    {QStringLiteral("SchedulerLoginInfo"), Rule::Plain}, // 52
    {QStringLiteral("SchedulerProgress"), Rule::Plain}, // 53
    {QStringLiteral("UninstallPath"), Rule::Plain}, // 54
    {QStringLiteral("STunnelRelativePath"), Rule::Plain}, // 55
    {QStringLiteral("STunnelPath"), Rule::Home}, // 56
    {QStringLiteral("STunnelConfName"), Rule::Home}, // 57
    {QStringLiteral("STunnelPIDName"), Rule::Home}, // 58
    {QStringLiteral("SchedulerSTunnelRelativePath"), Rule::Plain}, // 59
    {QStringLiteral("SchedulerSTunnelPath"), Rule::PlainFormat}, // 60
    {QStringLiteral("SchedulerSTunnelConfName"), Rule::PlainFormat}, // 61
    {QStringLiteral("SchedulerSTunnelPIDName"), Rule::PlainFormat}, // 62
    {QStringLiteral("ScheduleBackupFolderPath"), Rule::User}, // 63
    {QStringLiteral("InteractiveBackupFolderPath"), Rule::HomeAndUser}, // 64
    {QStringLiteral("SchedulerSettingsFile"), Rule::Plain}, // 65
    {QStringLiteral("SchedulerState"), Rule::Plain}, // 66
    {QStringLiteral("LDBFolder"), Rule::HomeAndUser}, // 67
    {QStringLiteral("DedupLDBFolder"), Rule::HomeAndUser}, // 68
    {QStringLiteral("LDBDetailsFilePath"), Rule::PlaceholderKept}, // 69
    {QStringLiteral("LDBTempFolderPath"), Rule::User}, // 70
    {QStringLiteral("BGFilePath"), Rule::Plain}, // 71
    {QStringLiteral("LDBMergeFolderPath"), Rule::Plain}, // 72
    {QStringLiteral("LDBListingFolder"), Rule::Plain}, // 73
    {QStringLiteral("LDBSearchMergeFolder"), Rule::Plain}, // 74
    {QStringLiteral("SyncErrorFile"), Rule::HomeAndUser}, // 75
    {QStringLiteral("LogoutStatePath"), Rule::Plain}, // 76
    {QStringLiteral("BackupFailCountFilePath"), Rule::PlaceholderKept}, // 77
    {QStringLiteral("MonitorExecPath"), Rule::Plain}, // 78
    {QStringLiteral("MonitorExecName"), Rule::Plain}, // 79
    {QStringLiteral("LogoutCommandOutputFilePath"), Rule::Plain}, // 80
    {QStringLiteral("TempdFile"), Rule::User}, // 81
    {QStringLiteral("TempdFileOne"), Rule::User}, // 82
    {QStringLiteral("ApplicationStatus"), Rule::Plain}, // 83
    {QStringLiteral("ApplicationFolderName"), Rule::Plain}, // 84
    {QStringLiteral("ProxySetting"), Rule::Home}, // 85
    {QStringLiteral("RSyncCancelFilePath"), Rule::Plain}, // 86
    {QStringLiteral("LDBError"), Rule::PlaceholderKept}, // 87
    {QStringLiteral("LDBSource"), Rule::PlaceholderKept}, // 88
    {QStringLiteral("LDBDestination"), Rule::PlaceholderKept}, // 89
    {QStringLiteral("LDBRSyncCancelPath"), Rule::Plain}, // 90
    {QStringLiteral("LDBListingSSLConfFile"), Rule::Plain}, // 91
    {QStringLiteral("LDBListingSSLPIDFile"), Rule::Plain}, // 92
    {QStringLiteral("LoggedInUserNamesListPath"), Rule::Plain}, // 93
    {QStringLiteral("EncryptionKeyPath"), Rule::UserStandardized}, // 94
    {QStringLiteral("DefaultKeyPath"), Rule::UserStandardized}, // 95
    {QStringLiteral("TempEncryptionKeyPath"), Rule::UserStandardized}, // 96
    {QStringLiteral("DecryptionKeyPath"), Rule::UserStandardized}, // 97
    {QStringLiteral("StovaUserDetails"), Rule::UserStandardized}, // 98
    {QStringLiteral("EncKeyPath"), Rule::UserStandardized}, // 99
    {QStringLiteral("CDPTempFile"), Rule::User}, // 100
    {QStringLiteral("CDPFilePath"), Rule::User}, // 101
    {QStringLiteral("SyncBackupFilesDir"), Rule::HomeAndUser}, // 102
    {QStringLiteral("SyncDaemonEventsPathDir"), Rule::HomeAndUser}, // 103
    {QStringLiteral("SyncDeleteFilesDir"), Rule::HomeAndUser}, // 104
    {QStringLiteral("SyncRenameFilesDir"), Rule::HomeAndUser}, // 105
    {QStringLiteral("SyncRestoreFilesDir"), Rule::HomeAndUser}, // 106
    {QStringLiteral("SyncNotificationFilesDir"), Rule::HomeAndUser}, // 107
    {QStringLiteral("LDBPath"), Rule::HomeAndUser}, // 108
    {QStringLiteral("ListingFiles"), Rule::HomeAndUser}, // 109
    {QStringLiteral("DedupListingFiles"), Rule::HomeAndUser}, // 110
    {QStringLiteral("ListingDeleteFiles"), Rule::HomeAndUser}, // 111
    {QStringLiteral("SyncFolderPath"), Rule::Home}, // 112
    {QStringLiteral("SyncDedupCheckSumFilesList"), Rule::HomeAndUser}, // 113
    {QStringLiteral("PendingSyncDedupCheckSumFilesList"), Rule::HomeAndUser}, // 114
    {QStringLiteral("SyncDedupCreateLinkList"), Rule::HomeAndUser}, // 115
    {QStringLiteral("PendingSyncDedupCreateLinkList"), Rule::HomeAndUser}, // 116
    {QStringLiteral("SyncDedupCheckSumStovaOutPutFile"), Rule::HomeAndUser}, // 117
    {QStringLiteral("SyncDedupCheckSumStovaErrorFile"), Rule::HomeAndUser}, // 118
    {QStringLiteral("SyncDedupCheckCreateLinkStovaOutPutFile"), Rule::HomeAndUser}, // 119
    {QStringLiteral("SyncDedupCheckCreateLinkStovaErrorFile"), Rule::HomeAndUser}, // 120
    {QStringLiteral("ExecuterPathDedupStova"), Rule::Plain}, // 121
    {QStringLiteral("ExecuterPathDedupStova"), Rule::Plain}, // 122
    {QStringLiteral("SyncDedupBackupFilesDir"), Rule::HomeAndUser}, // 123
    {QStringLiteral("SyncDedupListingDataFile"), Rule::HomeAndUser}, // 124
    {QStringLiteral("SyncDedupListingErrorFile"), Rule::HomeAndUser}, // 125
    {QStringLiteral("SyncGetDedupStatusDataFile"), Rule::HomeAndUser}, // 126
    {QStringLiteral("SyncGetDedupStatusErrorFile"), Rule::HomeAndUser}, // 127
    {QStringLiteral("ListOutFilePath"), Rule::HomeAndUser}, // 128
    {QStringLiteral("ListErrorFilePath"), Rule::HomeAndUser}, // 129
    {QStringLiteral("BackupFileEntries"), Rule::HomeAndUser}, // 130
    {QStringLiteral("BackupFileEntriesAfterDelete"), Rule::User}, // 131
    {QStringLiteral("InstallerRef"), Rule::Home}, // 132
    {QStringLiteral("UnlinkRefFilePath"), Rule::Home}, // 133
    {QStringLiteral("LDBPath"), Rule::HomeUserThenUserFolder}, // 134
    {QStringLiteral("RestoreFileEntries"), Rule::HomeAndUser}, // 135
    {QStringLiteral("OBRestoreFileEntries"), Rule::HomeAndUser}, // 136
    {QStringLiteral("SyncCreateDir"), Rule::HomeAndUser}, // 137
    {QStringLiteral("InstallerRefForUser"), Rule::HomeAndUser}, // 138
    {QStringLiteral("LDBQueryRef"), Rule::HomeAndUser}, // 139
    {QStringLiteral("OBLDBQueryRef"), Rule::HomeAndUser}, // 140
    {QStringLiteral("UserQuotaDetails"), Rule::HomeAndUser}, // 141
    {QStringLiteral("SyncOBBackupFilesDir"), Rule::HomeAndUser}, // 142
    {QStringLiteral("SyncOBDeleteFilesDir"), Rule::HomeAndUser}, // 143
    {QStringLiteral("SyncOBRenameFilesDir"), Rule::HomeAndUser}, // 144
    {QStringLiteral("SyncOBCreateDir"), Rule::HomeAndUser}, // 145
    {QStringLiteral("SyncOBRestoreFilesDir"), Rule::HomeAndUser}, // 146
    {QStringLiteral("SyncBackupFilesCount"), Rule::HomeAndUser}, // 147
    {QStringLiteral("SyncDeleteFilesCount"), Rule::HomeAndUser}, // 148
    {QStringLiteral("SyncRenameFilesCount"), Rule::HomeAndUser}, // 149
    {QStringLiteral("SelectiveSyncRefPath"), Rule::HomeAndUser}, // 150
    {QStringLiteral("FileEventsPath"), Rule::HomeAndUser}, // 151
    {QStringLiteral("SyncRenameFileList"), Rule::HomeAndUser}, // 152
    {QStringLiteral("RecID"), Rule::HomeAndUser}, // 153
    {QStringLiteral("RecentItems"), Rule::HomeAndUser}, // 154
    {QStringLiteral("ListingSearchFiles"), Rule::HomeAndUser}, // 155
    {QStringLiteral("RestoreStatus1"), Rule::Home}, // 156
    {QStringLiteral("RestoreStatus2"), Rule::Home}, // 157
    {QStringLiteral("RestoreStatus3"), Rule::Home}, // 158
    {QStringLiteral("RestoreStatus4"), Rule::Home}, // 159
    {QStringLiteral("UnlinkedUserDetails"), Rule::Plain}, // 160
    {QStringLiteral("InstalledRef"), Rule::Plain}, // 161
    {QStringLiteral("FinderRestarted"), Rule::Home}, // 162
    {QStringLiteral("KVLoginDetailsFile"), Rule::Home}, // 163
    {QStringLiteral("SyncBackupFilesCount"), Rule::HomeAndUser}, // 164
    {QStringLiteral("KVSyncUtilityInfoFile"), Rule::Plain}, // 165
    {QStringLiteral("FinderPidFile"), Rule::Home}, // 166
    {QStringLiteral("LOGXMLFile"), Rule::Home}, // 167
    {QStringLiteral("KVSyncUtility"), Rule::Plain}, // 168
    {QStringLiteral("SystemInIdleState"), Rule::Plain}, // 169
    {QStringLiteral("SessionLogFilePath"), Rule::HomeAndUser}, // 170
    {QStringLiteral("InSyncList"), Rule::Home}, // 171
    {QStringLiteral("SyncList"), Rule::Home}, // 172
    }};
    return table;
}

// Fills the template's "%@" in order with the values ("%%" is a "%").
QString fill(const QString &format, const QStringList &values)
{
    QString result;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar marker = format.at(i + 1);
            if (marker == QLatin1Char('@')) {
                result += values.value(next++);
                ++i;
                continue;
            }
            if (marker == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        result += format.at(i);
    }
    return result;
}

bool needsHome(Rule rule)
{
    return rule == Rule::Home || rule == Rule::HomeAndUser || rule == Rule::HomeUserThenUserFolder;
}

} // namespace

SupportFilePaths::SupportFilePaths() = default;

SupportFilePaths::SupportFilePaths(const QVariantMap &table)
    : mTable(table)
    , mOwnTable(true)
{
}

void SupportFilePaths::setConsoleUserName(const QString &name)
{
    m_ConsoleUserName = name;
}

QString SupportFilePaths::consoleUser() const
{
    return m_ConsoleUserName;
}

void SupportFilePaths::setSyncUserName(const QString &name)
{
    m_syncUserName = name;
}

QString SupportFilePaths::syncUser() const
{
    return m_syncUserName;
}

QString SupportFilePaths::keyForFileId(int fileId)
{
    return fileId < 0 || fileId > kLastFileId ? QString() : entries().at(fileId).key;
}

SupportFilePaths::Rule SupportFilePaths::ruleForFileId(int fileId)
{
    return fileId < 0 || fileId > kLastFileId ? Rule::Empty : entries().at(fileId).rule;
}

QString SupportFilePaths::templateFor(const QString &key) const
{
    return mOwnTable ? mTable.value(key, key).toString() : SyncStringTable::value(key);
}

QString SupportFilePaths::homeFolder() const
{
    return m_ConsoleUserName.isEmpty() ? QString() : UserDatabase::homeDirectoryForUser(m_ConsoleUserName);
}

// A leading "~" becomes the home folder; absolute paths go below the root prefix.
QString SupportFilePaths::finish(const QString &path) const
{
    QString result = path;
    if (result == QLatin1String("~") || result.startsWith(QLatin1String("~/"))) {
        const QString home = homeFolder();
        if (home.isEmpty())
            return QString();
        result = home + result.mid(1);
    }
    return result.startsWith(QLatin1Char('/')) ? KavoraRoot::path(result) : result;
}

QString SupportFilePaths::pathInHome(const QString &key) const
{
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : finish(fill(templateFor(key), {home}));
}

QString SupportFilePaths::pathForApplicationFile(int fileId) const
{
    const Rule rule = ruleForFileId(fileId);
    if (rule == Rule::Empty)
        return QString("");
    const QString format = templateFor(keyForFileId(fileId));
    const QString home = homeFolder();
    if (needsHome(rule) && home.isEmpty())
        return QString("");
    switch (rule) {
    case Rule::Empty:
    case Rule::Plain:
        return finish(format);
    case Rule::PlainFormat:
        return finish(fill(format, {}));
    case Rule::Home:
        return finish(fill(format, {home}));
    case Rule::HomeAndUser:
        return finish(fill(format, {home, m_syncUserName}));
    case Rule::User:
        return finish(fill(format, {m_syncUserName}));
    case Rule::UserStandardized:
        return QDir::cleanPath(finish(fill(format, {m_syncUserName})));
    case Rule::PlaceholderKept:
        return finish(fill(format, {QStringLiteral("%@")}));
    case Rule::HomeUserThenUserFolder:
        return finish(fill(format, {home, m_syncUserName})) + QLatin1Char('/') + m_syncUserName;
    }
    return QString("");
}

QString SupportFilePaths::versionsTriggerFile(const QString &consoleUser)
{
    const QString home = UserDatabase::homeDirectoryForUser(consoleUser);
    return home.isEmpty() ? QString() : home + QStringLiteral("/Downloads/.version.txt");
}

QString SupportFilePaths::versionsEndRequestFile(const QString &consoleUser)
{
    const QString home = UserDatabase::homeDirectoryForUser(consoleUser);
    return home.isEmpty() ? QString() : home + QStringLiteral("/Downloads/.version.end");
}
