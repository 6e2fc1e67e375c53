#pragma once
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class DataBaseController;
class KVServerDatabaseController;

// The sync check of a deduplicated account before a database-fetch backup:
// the storage tool's index search ("--search --app-index64") lists what
// the account saw change since the file index this computer last received,
// and every file and folder it names is marked for backup again in the
// profile's file database. An answer of index -1 (the index is unknown to
// the service) or a changed recreate time of the service's index marks
// every file for backup. What the account lost leaves the server mirrors
// too, so that a later backup never links a file to content the account no
// longer holds. A failed run is tried twice more, the later runs
// on port 4437 (and on the account's server address after a name-resolution
// error); when all three fail every file is marked for backup instead of
// failing the backup. A critical answer (an unknown device, a blocked
// account) fails the backup.
//
// The tool runs with the profile user's rights; the account's secrets reach
// it through files only that user can read (KVAccountToolRun).
class KavoraDBFetchSyncCheck
{
public:
    static constexpr int kAttempts = 3;
    static const QString kRetryPort;

    struct Settings
    {
        QString userName;
        QString profileName;
        QString deviceId;
        // The account's last-login details ("Username", "EPassword",
        // "encpvtkey", "serverName", "serverIP").
        QVariantMap login;
        // "--port=<n>" of the profile.
        QString portArgument;
        // Where the tool's work files go.
        QString workFolder;
        QString lastCreateTimePath;
        // Whether the checksum run of the profile's set is over; while it
        // runs, its copy of the file database is marked as well, or the
        // run would carry the old statuses back.
        std::function<bool()> isChecksumCreationComplete;
    };

    // What one index search answered.
    struct Answer
    {
        bool resetAll = false;
        QStringList files;
        // {"fileName", "fullPathSeekID"} of each file named, where the
        // answer gives its seek id.
        QVariantList fileEntries;
        QStringList folders;
        QString index;
        QString recreateTime;
    };

    // mirrors: the server mirrors of a deduplicating account that are
    // there (account, repository); none for another account.
    KavoraDBFetchSyncCheck(Settings settings, std::shared_ptr<DataBaseController> database,
                           std::vector<std::shared_ptr<KVServerDatabaseController>> mirrors = {});

    // Runs the check; false after a critical error, whose record is then in
    // *critical. mayContinue is asked before each retry.
    bool perform(KavoraOperationErrorDataModel *critical, const std::function<bool()> &mayContinue);

    // The arguments of attempt 0, 1 or 2 (without the secrets, which the
    // runner adds as files).
    QStringList arguments(int attempt, const QString &outputFile, const QString &errorFile) const;
    // Reads the tool's answer lines against the stored recreate time.
    static Answer parse(const QString &output, const QString &storedRecreateTime);

    int failedAttempts() const { return mFailedAttempts; }
    bool isDNSRetryError() const { return mIsDNSRetryError; }

private:
    void apply(const Answer &answer);
    void forgetInServerMirrors(const Answer &answer);
    void resetAllFiles(const QString &reason);
    bool checksumRunGoesOn() const;
    void trace(const QString &text) const;

    Settings mSettings;
    std::shared_ptr<DataBaseController> mDatabase;
    std::vector<std::shared_ptr<KVServerDatabaseController>> mMirrors;
    int mFailedAttempts = 0;
    bool mIsDNSRetryError = false;
};
