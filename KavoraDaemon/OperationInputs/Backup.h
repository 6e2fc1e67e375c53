#pragma once
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"

#include <QString>
#include <QStringList>

#include <memory>

class LocalKavoraDBManager;

// One upload of a list of files (or of metadata lines) to the account with
// one synchronous run of the storage tool: previews and image metadata are
// sent this way, beside the backups of the user's set.
//
// The tool runs with the profile user's rights, in the list's folder, which
// that user owns; the secret options go in files beside the argument file
// (below "stova_temp" of that folder), readable by that user alone, never
// on the command line. An account of the older type takes the list through
// its rsync-style client into the account's module instead; the password
// goes to that child's environment alone. A run succeeds when the tool exits with 0 and writes
// no error text, neither on its error output nor into the error file.
class Backup
{
public:
    struct Account
    {
        QString exePath;
        QString userName;
        QString password;
        QString serverIP;
        QString port;
        QString privateKey;
        bool isDefaultKey = true;
        QString proxyArgument;
        QString nickName;
        QString deviceID;
        // An account of the older type; userName is then its module login.
        bool olderAccount = false;
        // The list goes into the account's store on an attached drive, not
        // to the account: serverPath is then a path on that drive.
        bool localBackup = false;
    };
    // The tool's work folder below the list's folder.
    static const QString kToolFolder;

    Backup(const Account &account, const QString &errorFile, const QString &backupSetPath, const QString &serverPath);

    void setThumbnailUploadFlag(bool value) { mIsThumbnail = value; }
    // Asks the tool to keep a log of the upload ("--backup-log").
    void setUploadLogFlag(bool value) { mUploadLog = value; }
    // The list holds "--f=" and "--a=" metadata lines instead of files.
    void setshouldUpdateIMD(bool value) { mIsIMDUpload = value; }
    void setOwner(const QString &profile, const KavoraEngineCredentials &owner);
    // A run of the tool longer than this (its user may have stopped it) is
    // ended, with the whole group of processes it started, and fails as
    // timed out; without one the run is waited for to its end.
    void setTimeLimit(int msecs) { mTimeLimitMsecs = msecs; }
    // A local destination: the files each run writes into the drive's store
    // are handed to the drive's database manager (bound by the caller), so
    // that a restore from the drive finds them.
    void setLocalDatabase(std::shared_ptr<LocalKavoraDBManager> database) { mLocalDatabase = std::move(database); }

    // The tool's arguments for a list (the program first).
    QStringList arguments(const QString &listFile) const;
    // 0 on success, -1 on failure.
    int BackupData(const QString &listFile);
    // BackupData up to attempts times, waitMsecs apart (never after the
    // last): each wait leaves a daemon trace line that says what failed and
    // how long it waits. 0 on success, -1 when every attempt failed.
    int BackupDataWithRetries(const QString &listFile, int attempts, int waitMsecs);
    // What the tool reported of the last run's failure: its error output
    // and its error file; empty after a success.
    QString errorText() const { return mErrorText; }

    // Sends a finished operation's staged session files with the profile
    // user's rights; 0 on success, -1 on failure with the tool's error text.
    // The tool has the time limit of the daemon's setting
    // "SessionUploadTimeLimitSeconds" (an hour without it): the uploads of
    // the account's computer folder wait behind it.
    static int uploadSessionFiles(const ClientOnlineLogController::SessionUpload &upload, QString *errorText);
    // Removes a staging folder: what is in it with the profile user's
    // rights, the folder from its parent's checked descriptor.
    static void removeSessionStaging(const QString &folder, const QString &profile);
    // The two above, for the session-file controllers.
    static ClientOnlineLogController::Uploader sessionUploader();

    // Hands the local database one record per file the tool's output
    // reports written ("filename" is the file's own path: the destination
    // below the account's computer folder, and the name); the number handed.
    int parseServerOutputAndUpdateDB(const QString &output) const;

private:
    QStringList olderAccountArguments(const QString &listFile) const;
    QStringList localBackupArguments(const QString &listFile, bool keyList) const;
    // The drive store a local upload writes into: the server path up to its
    // deepest component named as the account, and the one below it; empty
    // when no component is so named.
    QString portableDestination() const;
    // The server path below the account's folder without the computer's
    // folder: where the listed files lie on this computer.
    QString localOriginPath(const QString &computer) const;

    Account mAccount;
    QString mErrorFiles;
    QString mBackupSetPath;
    QString mServerPath;
    bool mIsThumbnail = false;
    bool mIsIMDUpload = false;
    bool mUploadLog = false;
    int mTimeLimitMsecs = -1;
    QString mErrorText;
    QString mProfile;
    KavoraEngineCredentials mOwner;
    std::shared_ptr<LocalKavoraDBManager> mLocalDatabase;
};
