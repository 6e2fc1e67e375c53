#pragma once
#include "KavoraSync/Transfer/User.h"

#include <QString>

#include <atomic>

// Asks the server whether deduplicated uploads are allowed again, after a
// link run was answered "DEDUP BLOCKED".
class StovaSyncDedupGetStatus
{
public:
    struct Files
    {
        QString output;
        QString error;
    };

    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    kavora::sync::User &userInfo() { return mUser; }
    void setFiles(const Files &files) { mFiles = files; }

    // True when the server's answer allows deduplication; blocks.
    bool CheckDedupBackupAllowedorNot();
    bool isDedupGetStatusRunning() const { return mRunning; }

    // An answer of at least two characters that holds "ENABLED".
    static bool allowsDedup(const QString &answer);

private:
    QString mExecutorPath;
    kavora::sync::User mUser;
    Files mFiles;
    std::atomic<bool> mRunning{false};
};
