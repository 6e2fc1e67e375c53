#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <optional>

// The programs' toolbox: class functions only. Files, folders, volumes and
// sizes (TRUtilityFiles.cpp); texts, digests, encodings, size texts, server
// listings and storage-tool output names (TRUtility.cpp); console user,
// processes, system facts and reachability (TRUtilitySystem.cpp); machine
// identity and names (TRUtilityMachine.cpp); dates and number texts
// (TRUtilityDates.cpp); per-account and per-device state files
// (TRUtilityAccountFiles.cpp).
//
// Paths come from the path keys of TRLocalizedString. Process-wide state
// (the listing checklists, the network-device set, the account type) is
// guarded, so any thread may call any function.
class TRUtility
{
public:
    TRUtility() = delete;

    // ================= files, folders and volumes
    static bool isFileExists(const QString &path);
    static bool isWritableFileAtPath(const QString &path);
    static bool isDirectory(const QString &path);
    // A name that stays one folder entry when joined to a path: not empty,
    // not "." or "..", without "/" or NUL.
    static bool isSafeFileName(const QString &name);
    // Removes a file or a whole folder (links are removed, never followed).
    static void removeFile(const QString &path);
    // The records of a deduplicating backup set ("DedupBackupsetSize") cut
    // down to whether each item is a file ("IsFile" "1") or a folder ("0"):
    // what is on disk now, else what the record said.
    static QVariantMap backupsetItemKinds(const QVariantMap &records);
    // As removeFile, but never for "." or "..".
    static void removeFolder(const QString &path);
    // size bytes from offset; a null QByteArray when the file cannot be opened.
    static QByteArray dataWithContentsOfFile(const QString &path, qint64 offset, qint64 size);
    // Sum over the paths that exist: folders by getFolderSize, files by their size.
    static quint64 calculateTotalSizeInArray(const QStringList &paths);
    // "/" or a volume root: the used space of the file system; else the sum of
    // the sizes of the regular files below (links not followed); 0 when missing.
    static quint64 getFolderSize(const QString &path);
    // "/" followed by the mount points of the mounted volumes.
    static QStringList listMountedVolumesPaths();
    // Whether the folder is the mount point of a mounted file system.
    static bool isVolume(const QString &folder);
    static bool isSupportedImageFile(const QString &path, const QStringList &extensions);
    static bool isTimeMachineFolderPresentLocallyAndInBackupSet(const QStringList &backupSetPaths);
    // Whether the item itself (not what it points to) is a symbolic link.
    static bool isSymbolicLink(const QString &path);
    // Whether a key of the user's "User specified Exclusion" marked true is
    // the path or a folder above it.
    static bool shouldExcludeUserFile(const QString &path, const QVariantMap &userDictionary);
    // Something that is backed up as one item: false when nothing is there
    // or a folder (a link taken as what it points to), true for anything
    // else. A folder is always a folder here, whatever its name ends in.
    static bool isMacDirectory(const QString &path);
    // False when a folder on the way to path (from "/", each prefix built
    // with a trailing "/", the full path included) exists and cannot be read.
    static bool hasReadPermissionForFile(const QString &path);
    // True when the folder cannot be listed or holds no entry.
    static bool isEmptyFolder(const QString &path);
    // Summed sizes of the paths marked true under "Default Exclusion" (or
    // "User specified Exclusion") of the user's entry of an exclusion
    // dictionary (user name -> {"Default Exclusion": {path: bool},
    // "User specified Exclusion": {path: bool}}): a folder counts every item
    // inside it at any depth, folders included, links inside not followed;
    // anything else its own size, links resolved. 0 when the user or the
    // dictionary is missing.
    static quint64 totalSizeOfDefaultExclusionForUser(const QString &user, const QVariantMap &excluded);
    static quint64 totalSizeOfUserExclusionForUser(const QString &user, const QVariantMap &excluded);
    // The used space of the file system when path is "/" or a mounted
    // volume (listMountedVolumesPaths), nothing for any other path.
    static std::optional<quint64> volumeUsedSpace(const QString &path);
    // The size a backup set shows for "/" or a mounted volume whose file
    // system uses usedSpace; the daemon's sizes and the application's size
    // lists both take it, so the two never disagree. A volume is its used
    // space. "/" is its used space less the user's selected default and
    // user exclusions of the exclusion dictionary that lie on its file
    // system: one elsewhere (a home on its own partition, a memory file
    // system) takes nothing from it, an entry inside another selected
    // folder or named by both lists is counted once, and exclusions larger
    // than the used space give 0. The exclusions are sized with the
    // caller's rights.
    static quint64 sizeOfVolumeItem(const QString &path, quint64 usedSpace, const QString &user, const QVariantMap &excluded);
    // The folders a profile's backups leave out by default, below the given
    // home folder and on the computer (ProfileDefaultExclusions): the
    // application passes the signed-in user's home, the daemon the
    // profile's, never a process's own home (root's, for the daemon).
    static QStringList getUserProfileSpecificDefaultExclude(const QString &homeFolder);
    // Volumes: a network mount; the mounted volumes other than "/" and the
    // network ones; the local disks a desktop mounted (under /media,
    // /run/media or /mnt), in table order; whether the volume that holds
    // path is FAT; the file-system type that holds path ("ext4", "vfat",
    // "nfs", ...; empty when unknown); whether the volume is a network
    // share or a disk attached over USB (false where no volume holds it).
    static bool isNetworkVolume(const QString &path);
    static QStringList getListOfVolume();
    static QStringList getLocalDrive();
    static bool isFATFileSystem(const QString &path);
    static QString getExternalVolumeInfo(const QString &path);
    static bool isConnectedViaNetworkOrUSB(const QString &path);

    // The process-wide set of network and external-device mount points, each ending in "/".
    static void listOfNetworkDevices();  // adds the network mounts
    static void getUsbDeviceList();      // adds the mounted external disks
    static void updateListOfNetworkDevices(); // rebuilds the set from scratch
    static QSet<QString> listOfNetworkDevice();
    static bool IsNetworkDrive(const QString &path);
    // Writes the mount points of the disk partitions other than the root one
    // as a plist array to the path of key systemDiskPartitionDetails.
    static bool writeAppleFileSystemPartionDetails();

    // ================= texts, digests and encodings
    // false when either is empty; case-sensitive containment.
    static bool isString(const QString &text, const QString &part);
    static bool isStringContainsKeyStringCaseInsesitive(const QString &text, const QString &key);
    // Index of the first occurrence of c; -1 when absent or the text is empty.
    static int LocateCharecter(const QString &text, QChar c);
    static bool isEmailID(const QString &text);
    // isEmailID with a mailbox before the "@", of printable ASCII without a
    // blank or any of ( ) < > [ ] : ; , \ and a double quote: an address
    // that can stand in a list of addresses joined by ",".
    static bool isValidEmailID(const QString &text);
    // 32 lower-case hexadecimal digits; empty when nothing is at path.
    static QString md5HashOfFilePath(const QString &path);
    // Compact JSON of a dictionary or list; a null text for anything else.
    static QString getJSONstringFromObject(const QVariant &object);
    // An account or profile name that can stand as one path component.
    static bool isPlainName(const QString &name);
    static QString MD4HashOfString(const QString &text);
    static QString hash_stringFromDigest(const QByteArray &digest);
    // "ERROR GETTING FILE MD5" when the file cannot be opened.
    static QString MD5HashValueForFilepath(const QString &path);
    // Empty text when the file cannot be opened.
    static QString get_File_checksum(const QString &path);
    // 0 SHA-1, 1 MD5, 2 SHA-256, 3 SHA-384, 4 SHA-512, 5 SHA-224; a null text otherwise.
    static QString HMACHashOfString(const QString &text, const QString &key, int algorithm);
    static QString getBase64EncodedStringFromString(const QString &text);
    // UTF-8, gzip, Base64; and back (a null text when the input is no such text).
    static QString getCompressedStringFromString(const QString &text);
    static QString decompressedStringFromString(const QString &text);
    // Invalid QVariant when the text is no JSON array or object.
    static QVariant getObjectFromJSONString(const QString &text);
    // The input text itself when it is no Base64; invalid when the bytes are no JSON.
    static QVariant getBase64DecodedObjectFromString(const QString &text);

    // ================= size texts (an invalid QVariant stands for "no number")
    // Every size a person reads, quotas included: 1000-based, 2 decimals.
    static QString formatedFileSizeAsString(const QVariant &bytes);
    // The number as an unsigned 64-bit count (0 for no number or a negative one).
    static quint64 formatedFileSize(const QVariant &bytes);
    static QString formatedFileSizeAsStringWithDecimalTruncated(const QVariant &bytes);
    static QString formatedFileSizeInBits(const QVariant &bytesPerSecond);

    // ================= server listings and storage-tool output
    // Parses a plist array of listing lines of the folder; returns (and keeps)
    // the entries {"filePath", "fileModificationDate", "fileSize"}.
    static QVariantList collectServerFiles(const QString &folder, const QString &listingFile,
                                           bool isSnapshotEnabled);
    // One record of an older account's listing script reply
    // ("/<folder>//<path>|<size>|<date>|<mode>", records joined by "||"):
    // its path below the account, size, date and mode texts.
    struct OlderListingRecord
    {
        QString path;
        QString size;
        QString date;
        QString mode;
    };
    // The well-formed records of a reply, in order; *unread, when asked
    // for, counts the records that are not blank and that it could not take.
    static QList<OlderListingRecord> olderListingRecords(const QString &reply, qsizetype *unread = nullptr);
    // The entries of such a reply, in its order, as the server file list
    // keeps them: {"filePath" (the entry's name), "remotePath" ("/" and
    // its path, the checklists' name of it), "fileSize",
    // "fileModificationDate" (the reply's text), "isDirectory" (its mode is
    // a folder's, beginning with "4")}; the size and directory checklists
    // learn each entry under "/" and its path. Hidden names (a leading ".")
    // only with showHidden; the service's own files never. With the
    // listed folder ("/" and its path, "/" for the top) the checklists
    // also forget what they kept below it that this listing no longer
    // names (an item deleted since, with all below it), and keep whether
    // the listing left any entry out.
    static QVariantList collectServerFilesForUser(const QString &reply, bool showHidden,
                                                  const QString &listedFolder = QString());
    // The bytes and the count of the files below a folder ("/" and its
    // path) as the checklists learnt them; none when the folder, or a
    // folder below it, is not listed here (listedHere, asked with "/" and
    // a folder's path) or its listing left an entry out.
    struct ListedSize
    {
        quint64 bytes = 0;
        qint64 files = 0;
    };
    static std::optional<ListedSize> listedSizeBelow(const QString &remoteFolder,
                                                     const std::function<bool(const QString &)> &listedHere);
    // The names the service keeps for itself in an account's folders.
    static bool isServerServiceFile(const QString &name);
    // Whether an account path ("/..." from the account's top) is the
    // account's folder of session logs or lies in it: the service keeps it
    // for the runs' records, so no computer syncs it down or offers it.
    static bool isAccountLogsFolderPath(const QString &path);
    static QVariantList uServerFiles();
    // The process's checklists of listed remote entries ("/" and the path
    // from the account's top): what is a folder and how large each file
    // is. A listing parser makes them on its first run; until then the
    // two setters store nothing.
    // True when the directory checklist says "directory" for the path.
    static bool isRemoteDirectory(const QString &remotePath);
    // The size text kept for the path; null when none is kept.
    static QString remoteFileSize(const QString &remotePath);
    static void setRemoteSize(const QString &size, const QString &remotePath);
    static void setRemoteDirectoryState(const QString &state, const QString &remotePath);
    // An entry of a listing under its parent ("/" for the top): makes both
    // checklists, keeps the size under the entry's remote path and marks it
    // "directory" when its permission text begins with "d", "0" or "D",
    // else "not directory".
    static void setDirNode(const QString &permission, const QString &size, const QString &name, const QString &parent);
    static QVariantMap uDirectoryChecklist(); // full path -> "directory" / "not directory"
    static QVariantMap uSizeChecklist();      // full path -> size column (13 characters)
    // Entries whose "filePath" ends with "_MAC" first, each group in its order.
    static void sortMacFoldersInSnapshots(QVariantList &entries);
    // The order an older account's folders are shown in: the nightly
    // snapshots' folders (a name beginning with "BackUp_nightly") first,
    // then the other computers' folders (a name ending with "_MAC"), then
    // the rest, each group in its order. nameOf gives an item's name.
    template <typename Iterator, typename NameOf>
    static void moveSnapshotFoldersToTop(Iterator from, Iterator to, NameOf nameOf)
    {
        const Iterator computers = groupFirst(from, to, [&nameOf](const auto &item) {
            return nameOf(item).startsWith(QLatin1String("BackUp_nightly"));
        });
        groupFirst(computers, to, [&nameOf](const auto &item) { return nameOf(item).endsWith(QLatin1String("_MAC")); });
    }
    // The version of an older account's nightly snapshot a path lies in
    // (one leading "/" aside, a path holding "BackUp_nightly."): the second
    // "_"-separated field's second "."-separated part; "" for any other path.
    static QString snapshotVersion(const QString &path);
    // {snapshot version, path}: a path inside a snapshot folder gives the
    // folder's version and "/" followed by the path below that folder; any
    // other path gives "" and "/" followed by the path (one leading "/"
    // dropped first).
    static QStringList parentFolderAndFilePath(const QString &path);
    static void parsedEntriesForOutputInfoSearch(const QString &line, QString *fileSize, QString *filePath,
                                                 QString *fileModifiedDate);
    static QString trimPath(const QString &line, const QString &pattern);
    static QString trimSpecialPath(const QString &line, const QString &pattern);
    static QString getStovaOutFileName(const QString &line);
    static QString getStovaOutFileName1(const QString &line);
    static QString getStovaOutSpecialFileName(const QString &line);
    static QString getFileName(const QString &line);

    // ================= console user, processes and the system
    // The console user (may be "loginwindow" while the login screen shows); empty when none.
    static QString currentConsoleUserName();
    // The most recent console login of the login history; empty when none.
    static QString lastConsoleUserName();
    // The console user's numeric id as decimal text; empty when nobody is
    // at the console or the name has no entry in the user database.
    static QString currentConsoleUserID();
    // The console user when real and with a home folder, else lastConsoleUserName.
    static QString getConsoleUserName();
    static QStringList getBSDProcessList();
    static bool is24HourFormatEnabledRoot();
    static QString MacOSVersion();            // "major.minor" of the system release
    static QString MacOSVersionWithBugfix();  // "major.minor.patch"
    static bool isOSVersionGreaterThan(int major, int minor);
    static bool isMojaveOrLaterOS();
    static QString getUserAgent();            // "Kavora Mac:<version>"
    // A process of this computer: {"pid", "name" (the program's file name,
    // else the kernel's short name), "path", "uid"} from /proc; empty when
    // there is none or it has ended.
    static QVariantMap infoForPID(qint64 pid);
    // The first process, of any user, whose kernel name is exactly the
    // kernel's name for name; -1 when none (read from /proc, no command run).
    static qint64 getPIdOfProcess(const QString &name);
    // Whether the daemon's process runs (getPIdOfProcess of the installed
    // daemon's name, any owner); writes the answer with the process id to
    // the application-interface trace. It finds the process only: the
    // application talks to the daemon through its link.
    static bool areKavoraRootAppsRunning();
    // Whether this computer is an installation prepared for internal support
    // use: its marker (the path key "MagicFile") is there. Such a computer
    // sends no logs or reports, and syncs and is managed from the web only
    // once its user said so.
    static bool isMagicFileExists();
    // Stops a process this program started, at once (SIGKILL): 0 without
    // action for an id below 1; otherwise 0 when the signal went, -1 when
    // it did not. Only a child of this process that has not been reaped is
    // signalled, through a descriptor of the process itself, so an id that
    // names another program's process (or one the system gave again after
    // the child ended) is refused and left alone.
    static int killProcess(qint64 pid);

    // ================= machine identity and names
    static QString machineID();               // stored id, else hardware serial; null when neither
    static QString machineIDForRemoteMange(); // as machineID, "/" removed from a serial number
    static QString machineIDForNullCheck();   // hardware serial, or "null"
    static QString machineName();             // computer name, letters and digits only
    static QString currentMachineName();      // computer name as it is
    // Letters, digits, "_", "-" and the en dash only.
    static QString validateText(const QString &text);
    static QString getValidRemoteFolderName(const QString &name);
    static QString getValidMachineName();     // the computer name through validateText
    // Letters and digits of the computer name, else of the host name.
    static QString remoteManageComputereName();
    static QString GetMachineHardwareName();  // uname's machine ("x86_64", "aarch64")
    static QString systemArchitecture();      // the same on Linux
    // "/" + this computer's folder name on the account.
    static QString mpcName();
    // The account's entry of the machine's computer names
    // ("MultiplePCStateFilePath") as this program reads it: root's file for
    // root, else her own part of it (PerUserRecord), which holds the
    // entries of her accounts alone. Empty when there is none.
    static QVariantMap computerNamesEntry(const QString &account);
    // Who the current account user is (mpcName asks it); set by the program at start.
    static void setAccountUserNameSource(std::function<QString()> source);
    // The signed-in account as that source tells; empty without one.
    static QString accountUserName();
    static QString machineDetails();
    static QString getIPAddress();            // last IPv4 interface address, or "error"
    // Whether the maker's web site (key ReachabilityURL) answers: directly a
    // TCP connection, through the configured proxy an HTTP 200.
    static bool isActiveInternetAvailable();
    static bool isActiveInternetAvailableProxyCheck();
    // The check itself, for a given address and proxy-settings dictionary.
    static bool isURLReachable(const QUrl &url, const QVariantMap &proxySettings);

    // ================= dates, times and number texts
    static QString getSessionLogTime();         // "MM-dd-yyyy HH:mm:ss"
    static QString getLogTime();                // "MM-dd-yyyy-HH-mm-ss"
    static QString getSessionLogDisplayTime();  // "MMM dd, yyyy hh:mm:ss AM", English month names
    // A "yyyy-MM-dd HH:mm:ss" text (at least 19 characters) in local time,
    // or as UTC; invalid when shorter or unreadable.
    static QDateTime dateFromString(const QString &text);
    static QDateTime serverDateFromString(const QString &text);
    // 1 when the text's date is later than the file's modification time,
    // -1 when earlier, 0 when equal, unreadable or the file is missing.
    static int compareDate(const QString &text, const QString &path);
    // Today at 05:00:00, local time: the start of new schedules.
    static QDateTime getDefault5AMDateValue();
    // Whether the user's locale writes times without AM and PM.
    static bool is24HourTimeFormatEnabled();
    static QString getLogTimeWithMiliSeconds(); // "MM-dd-yyyy-HH-mm-ss.SSS"
    // A log file named by the time in folder that no earlier run took.
    static QString freeLogPath(const QString &folder);
    static QString getCurrentGMTTimeInSeconds();
    // Unix seconds of a local "MM-dd-yyyy HH:mm:ss"; null for null, "0" when unreadable.
    static QString convertDateFormatToUnixWithIntegerType(const QString &date);
    // Local "MM-dd-yyyy HH:mm:ss" of Unix seconds; null for null.
    static QString convertDateFormatToGMT(const QString &unixSeconds);
    static bool compareDates(const QString &nanosecondsA, const QString &nanosecondsB);
    // "HH:mm:ss" between two "MM-dd-yyyy HH:mm:ss" texts, "--:--:--" when not positive.
    static QString getSessionDurationWithStartDate(const QString &start, const QString &end);
    static QString timeDisplayFormatHour(int hour, int minute, int seconds);
    static QString removePrefixedZeroesFromString(const QString &text);
    static QString appendZeroesToString(const QString &text);
    static qint64 randomNumberBetween(qint64 minimum, qint64 maximum);
    static QString randomStringOfLength(int length);
    static QString modifyTravineUserName(const QString &name);
    // A frame of the given size centred on the main window's saved frame, or a null rectangle.
    static QRectF centerFrameForWindowFrame(const QRectF &frame);

    // ================= account and device state files
    // The last-login-details file of a login user (key LastUserLoginDetailsFilePath, home folder).
    static QString pathForApplicationFile(const QString &userName);
    // The storage tool's port file, beside the last sign-in's details file:
    // where the sign-in keeps a private cloud's storage port for the tools
    // the programs run (writePort), and where they take it from (portParam).
    static QString storageToolPortFile(const QString &loginDetailsPath);
    // "--port=" with the port the file keeps, else "--port=443": a file
    // that holds anything but a port (1 to 65535, blanks around it aside)
    // counts as none.
    static QString portParam(const QString &portFile);
    // Writes the port (decimal, 1 to 65535) into the port file, atomically;
    // false, with nothing written, for any other text or a failed write.
    static bool writePort(const QString &portFile, const QString &port);
    static QString getStovaSrvPort(const QString &userName); // "443" when unknown
    static QString getStovaSrvPort();
    // The storage web server's port of the last sign-in's details; empty
    // when they name none.
    static QString getStovaWebSrvPort();
    static void setUserTypeWithDedupServerState(bool isDedupServer);
    static void setUserTypeWithDedupState(bool isDedup) { setUserTypeWithDedupServerState(isDedup); }
    // The web server a private cloud's login details map the address to;
    // the address itself without a mapping (or without an address). The
    // first reads the last sign-in's details file, the second the details
    // a caller holds.
    static QString getWebSvrIP(const QString &address);
    static QString getWebSvrIP(const QVariantMap &loginDetails, const QString &address);
    // Whether sync was ever activated for the signed-in account: its entry,
    // of any value, in the running user's own sync state file (the one the
    // Devar Ereze page keeps); the second form asks the states a caller
    // has read, for the account named.
    static bool isSyncActivatedForUser();
    static bool isSyncActivatedForUser(const QVariantMap &syncStates, const QString &account);
    static bool isDedupServer();
    static bool isDedupUser();
    static QString getFileIndexForDedupUser(const QString &user);
    static void setFileIndexForDedupUser(const QString &user, const QString &index);
    // The fixed LAN address of the product's Wi-Fi storage device.
    static QString kavoraWifiDeviceAddress();
    static bool isKavoraWifiDiskForProfile(const QString &profile);
    // Whether the user's backup destination volume is one of the console
    // user's Wi-Fi drives (list "WifdIviva" of the file at WifdIvivaPath).
    static bool isWifiDiskForUser(const QString &user);
    // The descrambled private key of an account; null when it cannot be read.
    static QString privateKeyEncodedStringForUser(const QString &user);
    // The account's stored key list; the storage tool is given the account
    // password only when it exists.
    static QString keyListPathForUser(const QString &user);
    static QString getServername1(const QString &host);
    static bool shouldRetainLogs();
    static bool shouldRetainCoreOperationFiles();
    static bool shouldFollowPollingFlowForUser(const QString &user, const QString &profile);
    static bool isMachineDeletedForUser(const QString &user, const QString &profile);
    static void removeMachineDeleteEntryForUser(const QString &user, const QString &profile);
    static void updateTrustInfoForUser(const QString &user, int value);
    static bool readTrustInfoForUser(const QString &user);
    static bool isAccountDBDownloadedForUser(const QString &user);
    static bool isRepoDBDownloadedForUser(const QString &user);
    static bool isRealDedupUser(const QString &user, const QString &profile);
    static bool shouldDisableThumbnailBackup();
    // The storage-tool switch: every folder of the account is listed by the
    // tool rather than by the storage web server.
    static bool shouldRunCLUCommand();
    // Thin-client mode of this process: the application takes it at start
    // from the administrator's setting; the daemon never does, so its
    // thin-client branches stay off.
    static bool isThinClient();
    static void setThinClient(bool thinClient);

private:
    // The items of the group first, each part in its order; where they
    // stand so already (most listings hold none) nothing is moved.
    template <typename Iterator, typename InGroup>
    static Iterator groupFirst(Iterator from, Iterator to, InGroup inGroup)
    {
        if (std::is_partitioned(from, to, inGroup))
            return std::partition_point(from, to, inGroup);
        return std::stable_partition(from, to, inGroup);
    }
};
