#pragma once
#include <QString>
#include <QStringList>

// The messages of the daemon's command channel: each name has one code, the
// daemon dispatches on it and the monitor reads the ones sent to it. One
// table serves both ends, so that a name never means two things.
struct KVDaemonMessageCodes
{
    enum MessageCode {
        OpenDesktopNotification = 0,
        ShowDesktopNotification = 1,
        SetToolTip = 2,
        PingMessage = 3,
        ScheduledBackupStatus = 4,
        OpenWindowforUpgrade = 5,
        OpenWindowToViewFile = 6,
        SetPauseState = 7,
        SetResumeState = 8,
        SetPermisson = 9,
        InProgressLog = 10,
        BackupRestore = 11,
        StopLocalBackupAndRestartOnlineBackup = 12,
        ScThrottlechanged = 13,
        PingFromMonitor = 14,
        Logout = 15,
        ResetProfileUser = 16,
        RemoteManage = 19,
        AutoLogin = 20,
        NormalLogin = 21,
        FullDiskAccess = 22,
        LogReports = 23,
        RegisterAlerts = 24,
        Enumeration = 25,
        FileEnumeration = 26,
        DeleteOperation = 27,
        DeleteFilesFromDB = 28,
        ExcludeChanged = 29,
        EnumerationNow = 30,
        SaveRootDeviceInfo = 31,
        ArchiveCleanup = 32,
        FireBackupTimer = 33,
        BackupSetChanged = 34,
        ResetBackupStatus = 35,
        clientCoreOperation = 37,
        bandwidthThrottleChanged = 38,
        CDPTimer = 39,
        StopSizeCalculation = 40,
        CalculateSize = 41,
        RecreateArchiveCleanupDB = 42,
        LocalReIndexing = 43,
        StopAllChannel = 44,
        logoutOnMachineDelete = 45,
        UpdateLoginItem = 46,
        DeduplicationState = 47,
        FDAMessage = 48,
        MachineDelete = 49,
        StopSync = 50,
        // From the application: store the proxy settings of its window
        // (data: the settings dictionary, password scrambled; none keeps
        // the stored one for the same proxy user). Stored only for root and
        // the machine's administrators. Answered on the same connection with
        // a "SaveProxySetting" frame whose data holds "Status" ("Success" or
        // "Failed") and, on failure, "Reason". Accepted as a connection's
        // first message: the window saves before any sign-in.
        SaveProxySetting = 51,
        // From the application: the stored proxy settings for its own web
        // requests, since the file is root's. Answered on the same
        // connection with a "GetProxySetting" frame whose data holds
        // "Status" and, on success, "ProxySetting" (the stored form without
        // the password, "ProxyPasswordStored" saying whether one is kept)
        // or, on failure, "Reason". Accepted as a connection's first
        // message, like the save: the sign-in itself goes through the proxy.
        GetProxySetting = 52,
        // From the application or the monitor: send an error report to
        // support, with only the log lines that name the sender's profile or
        // accounts unless the sender is root (data: "kavoraUserName", "userEmailId",
        // "userContactNumber", "troubleTicketNumber", "subject",
        // "message"). Answered on the same connection with a
        // "SendErrorReport" frame whose data holds "Status" ("Success" or
        // "Failed") and, on failure, "Reason" (the text to show).
        SendErrorReport = 53,
        // From the application's scheduler page: list, save or delete the
        // schedules of the connection's own account and profile
        // (KVScheduleRequests). Answered on the same connection with a
        // "ScheduleDetails" frame.
        ScheduleDetails = 54,
        // From the application's settings tab: read or store the account's
        // transfer limits (KVBandwidthSettingsRequests); a stored change
        // reaches the profile's running backup at once. Answered on the same
        // connection with a "BandwidthSettings" frame.
        BandwidthSettings = 55,
        // From the application's settings tab: read or store the account's
        // continuous backup choice (KVContinuousBackupRequests); a stored
        // change restarts the account's continuous backup timer. Answered on
        // the same connection with a "ContinuousBackupSettings" frame.
        ContinuousBackupSettings = 56,
        // From the application's settings tab: read or store the name of
        // this computer's folder on the account (KVComputerNameRequests).
        // Answered on the same connection with a "ComputerName" frame.
        ComputerName = 57,
        // From the monitor: switch every scheduled job of the computer off
        // ("0") or on ("1"), for root and the machine's administrators only
        // (KVSchedulerStatusRequests). Answered on the same connection with
        // a "SchedulerStatus" frame.
        SchedulerStatus = 58,
        // From the monitor: install the update it downloaded into the
        // profile's update folder, once its signature verifies
        // (KVUpdateOrderRequests). Answered on the same connection with an
        // "UpdateOrder" frame.
        UpdateOrder = 59,
        // From the application's settings tab: read or store the account's
        // deduplication choice (KVDeduplicationSettingsRequests); a stored
        // switch moves the account over as "DeduplicationState" does.
        // Answered on the same connection with a "DeduplicationSettings" frame.
        DeduplicationSettings = 60,
        // From the application's restore page: list one folder of the local
        // backup of the connection's own account on a drive
        // (KVLocalRestoreListingRequests). Answered on the same connection
        // with a "LocalRestoreListing" frame.
        LocalRestoreListing = 61,
        // From the application's restore page: rebuild the database of the
        // connection's own account's local backup on a drive from the
        // backup there (KVLocalReindexRequests). Answered on the same
        // connection with a "LocalDatabaseReindex" frame when done.
        LocalDatabaseReindex = 62,
        // From the application's search page of an account of the older
        // type: one page of the files of the connection's own account whose
        // names match a key, listed by the daemon through its tunnel so that
        // the password never leaves it (KVOlderAccountSearchRequests).
        // Answered on the same connection with an "OlderAccountSearch" frame.
        OlderAccountSearch = 106,
        // From the application: one of its own account-side operations
        // (a deletion, a rename, items put back) for the account's logs of
        // the connection's own account, staged and sent by the daemon
        // (KVOperationLogUploadRequests). Answered on the same connection
        // with an "OperationLogUpload" frame.
        OperationLogUpload = 107,
        // From the monitor: the user chose the schedule details of the
        // repeated-failure notice ("Set"), or the monitor takes that choice
        // to show them ("Take"), for the connection's own account
        // (KVViewScheduleDetailsRequests). Answered on the same connection
        // with a "ViewScheduleDetails" frame.
        ViewScheduleDetails = 128,
        // From a program of the profile's session: ask the profile's monitor
        // to open a session log of the profile's own logs folder
        // ("SessionLogPath"; the last classic run's without it) as the user
        // (KavoraDaemonController::openLogfile). Answered on the same
        // connection with an "OpenLogfile" frame.
        OpenLogfile = 148,
        // From a program of the profile's session: fetch an upgrade token for
        // the connection's own account and ask the profile's monitor to open
        // the upgrade page (KavoraDaemonController::upgradeAccount).
        // Answered on the same connection with an "UpgradeAccount" frame.
        UpgradeAccount = 149,
        // From the application's restore set: the size and date of a file,
        // or the size and file count of a folder, of the local backup of the
        // connection's own account on a drive
        // (KVLocalRestoreListingRequests). Answered on the same connection
        // with a "LocalRestoreProperties" frame.
        LocalRestoreProperties = 150,
        // From the application's search page: the files of the local backup
        // of the connection's own account on a drive whose name holds a key
        // (KVLocalRestoreListingRequests). Answered on the same connection
        // with a "LocalRestoreSearch" frame.
        LocalRestoreSearch = 151,
        // From the application's search page: the versions a drive's local
        // backup of the connection's own account holds of one file
        // (KVLocalRestoreListingRequests). Answered on the same connection
        // with a "LocalRestoreVersions" frame.
        LocalRestoreVersions = 152,
        // From the application's local page: the local-backup details list
        // of the connection's own account (KVLocalBackupDetails). Answered
        // on the same connection with a "LocalBackupDetails" frame.
        LocalBackupDetails = 153,
        // From the application's close sequence: stop the re-index of the
        // local backup's database on a drive ("Drive") that this
        // connection's own account asked for (KVLocalReindexRequests). The
        // drive keeps its database as it was; the re-index's own answer
        // says it failed.
        StopLocalDatabaseReindex = 170,
        // From the application's archive cleanup of an older account: the
        // files the account's listing database holds under backup-set
        // entries ("Entries", local paths, a folder's ending in "/") and
        // those of them gone from the disk of the connection's own profile
        // (ArchiveCleanupController::olderAccountListingAnswer). Answered on
        // the same connection with an "ArchiveCleanupListing" frame.
        ArchiveCleanupListing = 176,
        // To the monitor: the daemon refused the backup or restore it asked
        // for, as the account's operation of that kind runs already
        // ({"UserName", "operationKind": "Backup"|"Restore"}).
        OperationUnderway = 177,
    };

    // The most hits one search answer carries and the search page keeps:
    // a listing with more is cut there, and the page says so.
    static constexpr int kSearchHitLimit = 20000;
    // The most folders or files one look-up of a drive's backup names.
    static constexpr int kSearchPathLimit = 1000;

    // The message names the daemon maps, in table order.
    static const QStringList &messageNames();
    // The code of a name; 0 (OpenDesktopNotification) for a name not in the table.
    static int messageEnum(const QString &name);
    // The monitor's reading: the daemon's table and the names the daemon
    // only sends ("ResetProfileUser", "UpdateLoginItem", "OperationUnderway").
    static int monitorMessageEnum(const QString &name);
};
