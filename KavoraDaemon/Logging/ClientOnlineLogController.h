#pragma once
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The desktop backup report of one operation: its session file (one text
// line per message, ended by CR LF), the staging and upload of that file
// with the day's upload records to "/backup_restore_logs_do_not_delete/"
// of the account, and the backup-summary post.
//
// The session file, the upload folder and "FailedUploads" belong to the
// daemon. A staging folder ("TEMP<time stamp>/" of the upload folder) gets
// copies of what goes, and is then handed to the profile's user, whose
// storage tool sends it; from then on the daemon touches it only with that
// user's rights, so nothing the user puts there leads a write of the daemon
// elsewhere. The list of staged paths ("BAckup_01.txt") lies in the staging
// folder for the same reason.
class ClientOnlineLogController
{
public:
    struct Setup
    {
        QString profile;
        QString operationStartTime;
        QString status;
        QString sessionFolder;
        QString userName;
        QString encodedPassword;
        QString privateKeyPath;
        QString server;
        QString newServer;
        QString port;
        QString toolPath;
        QString computerName;
        bool isCDP = false;
        bool oneFilePerDay = false;
        bool isStovaUser = true;
        bool isDefaultKey = false;
    };

    // One staged upload, as the uploader receives it.
    struct SessionUpload
    {
        Setup account;
        QString listFile;      // "BAckup_01.txt": the staged paths, relative to the staging folder
        QString stagingFolder; // with a trailing "/"
        QString serverPath;    // "/backup_restore_logs_do_not_delete/"
        QString errorFile;
        // The shared controller's upload: its session file is not kept
        // for the next upload when this one fails.
        bool shared = false;
    };
    // What runs the storage tool over a staged folder, which it hands to the
    // profile's user first: upload answers 0 on success, -1 on failure with
    // the tool's error text; removeFolder removes a staging folder with the
    // rights of the user it was handed to. The daemon sets it at start-up;
    // without one every upload fails.
    struct Uploader
    {
        std::function<int(const SessionUpload &upload, QString *errorText)> upload;
        std::function<void(const QString &folder, const QString &profile)> removeFolder;
    };
    static void setSessionUploader(const Uploader &uploader);

    ClientOnlineLogController() = default;
    virtual ~ClientOnlineLogController() = default;

    void setUp(const Setup &setup);
    Setup setup() const;
    void setStatus(const QString &status);
    void setIsCDP(bool isCDP);
    bool isCDP() const;

    // Adds a line to the session file, which the first line of an operation
    // creates (a continuous backup's file of the day is replaced by it).
    void AppendOperationMessage(const QString &message);
    // Many lines in one write, as if added one by one.
    void AppendOperationMessages(const QStringList &messages);
    // Deletes the transfer lines of these files from the session file.
    void removeSuccessFileEntries(const QStringList &files);
    // The completion text a continuous backup's session file gets before
    // its upload.
    void setCdpcompllog(const QString &text);
    // Adds the record to the day's upload records of the upload folder,
    // stages them with the session file and the failed uploads kept from
    // earlier, and sends the staging folder to the account folder (the
    // parent of serverPath) on a thread of its own.
    void AppendMessageSessionUpload(const QString &record, const QString &uploadFolder, const QString &serverPath);

    // An operation's end as the account's logs keep it: the record and the
    // session file go up for the computer's folder, and the computer's
    // upload folder of the account ("<account folder>/SessionUpload/<computer>/")
    // keeps the time of the upload and, when given, the counts.
    void uploadRecordForComputer(const QString &record, const QString &accountFolder, const QString &computer,
                                 const QString &backupTime, const QVariantMap &counts);

    // Sends one file of an upload folder of the daemon's on its own to the
    // computer's folder of the account that serverPath names
    // ("/backup_restore_logs_do_not_delete/<computer>"), on the calling
    // thread. False, with the tool's or the staging's reason, when it did
    // not go.
    bool uploadFileForComputer(const QString &file, const QString &serverPath, QString *errorText);

    // The name of the day's upload records in an upload folder; stale files
    // of the folder (other days' records and continuous-backup texts) go.
    static QString SessionFile(const QString &uploadFolder);
    // True when an upload failed for a reason that passes (network, password
    // or maintenance): its session files wait in "FailedUploads".
    static bool shouldConsiderFailedUpload(const QString &errorText);

    // Posts the backup summary ("/cgi-bin/kavora_backup_summary.cgi") after
    // the proxy check; {"user", "deviceType", "status" (letter), "backupType"
    // (operation name), "size", "date", "mpc", "considered", "success",
    // "failure", "inSync"}. The reply is only traced. The post runs on a
    // thread of its own, so the operation's end does not wait for it.
    void postBackupSummary(const QVariantMap &summary);
    // The post itself; blocks until the request ends.
    static void sendDashboardInfo(const QVariantMap &summary);
    // The code of an operation name ("Backup" 1, "Schedule Backup" 2 ...);
    // 0 for an unknown name.
    static int getOperationType(const QString &name);
    // An empty path lets the next line start a new session file.
    void SetOperationSessionFile(const QString &path);
    // The name of the current session file; empty while there is none.
    QString currentSessionFileName() const;
    // Its whole path; empty while there is none.
    QString currentSessionFilePath() const;

protected:
    enum class Variant { PerOperation, Shared };
    explicit ClientOnlineLogController(Variant variant)
        : mVariant(variant)
    {
    }
    mutable QMutex mMutex;
    Setup mSetup;

private:
    void appendToOperationSessionFile(const QByteArray &line);
    // A new staging folder in the upload folder, with this controller's
    // account; the caller holds the lock.
    SessionUpload stagingIn(const QString &uploadFolder, const QString &serverPath) const;
    void joinContinuousTexts(const QString &uploadFolder, const QString &session) const;
    // The upload thread's work: sends the staging folder, keeps the session
    // file in "FailedUploads" when the failure passes, then cleans up.
    static void backupSessionFile(const SessionUpload &upload, const QString &session);
    static void OperationState(const SessionUpload &upload, const Uploader &uploader);

    const Variant mVariant = Variant::PerOperation;
    QString mOperationSessionFile;
    // The session file, kept open for appending while the operation runs
    // (a line per file, so no open and close each time). Each line is one
    // write that reaches the file at once, as before. Closed whenever the
    // file is replaced, so the next line goes to the new one.
    QFile mSessionAppend;
    QString mCdpCompletionLog;
};
