#pragma once
#include <QString>
#include <atomic>
#include <functional>

// What a worker of the file database knows besides the open handle: whose
// backup set it works on, the account type that chooses statements and row
// forms, and the controller's switches it must honour between records.
struct KVBackupSetScope {
    QString userName;
    QString profileName;
    QString backupType;
    QString backupSetName;           // "Default Backupset_<profile>"
    int accountType = 0;
    QString databasePath;            // the main file, named in log lines
    const std::atomic<bool> *stopFlag = nullptr;
    // True while the (profile, backup type) pair is being emptied.
    std::function<bool()> markedForEmptying;
    // Records the quoted name of a file whose mark could not be written.
    std::function<void(const QString &)> recordFailedUpdate;
    // This computer's name on the account (multi-computer layout).
    std::function<QString()> mpcName;
    // Whether an enumeration of this backup set is running.
    std::function<bool()> enumerationInProgress;

    bool shouldStop() const { return stopFlag && stopFlag->load(); }
    // Deduplicating accounts keep one computer per file: UNIQUE(NAME) and a root row.
    bool isSingleComputerLayout() const { return accountType == 1 || accountType == 2; }
    bool isMarkedForEmptying() const { return markedForEmptying && markedForEmptying(); }
    void failedUpdate(const QString &quotedName) const
    {
        if (recordFailedUpdate)
            recordFailedUpdate(quotedName);
    }
};
