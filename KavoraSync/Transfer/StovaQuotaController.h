#pragma once
#include "User.h"

#include <QString>
#include <QStringList>

#include <functional>

// Asks the storage tool for the account's quota ("--get-quota").
class StovaQuotaController
{
public:
    struct Reading
    {
        enum class State { Read, Unavailable, Failed };
        State state = State::Failed;
        QString used;  // bytes, the tool's text
        QString total; // bytes, the tool's text
        QString error;
    };

    // The tool's output lines: an element cut over two lines is joined
    // first; the last values given win. "Unable to retrieve the quota" makes
    // the reading unavailable (worth a retry); no value at all fails it.
    static Reading parseQuotaLines(const QStringList &lines);

    User &userInfo() { return mUser; }
    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    // stopWhen is asked while the tool runs; true ends the run.
    Reading calculateQuota(const std::function<bool()> &stopWhen = {}) const;

private:
    User mUser;
    QString mExecutorPath;
};
