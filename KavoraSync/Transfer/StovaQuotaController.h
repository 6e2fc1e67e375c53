#pragma once
#include "StovaQuotaReading.h"
#include "User.h"

#include <QString>
#include <QStringList>

#include <functional>

// Asks the storage tool for the account's quota ("--get-quota").
class StovaQuotaController
{
public:
    using Reading = StovaQuotaReading;

    User &userInfo() { return mUser; }
    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    // stopWhen is asked while the tool runs; true ends the run.
    Reading calculateQuota(const std::function<bool()> &stopWhen = {}) const;

private:
    User mUser;
    QString mExecutorPath;
};
