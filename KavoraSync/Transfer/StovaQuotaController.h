#pragma once
#include "CommonSources/StovaLib/StovaQuotaReading.h"
#include "KavoraSync/Transfer/User.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kavora::sync {

// Asks the storage tool for the account's quota ("--get-quota").
class StovaQuotaController
{
public:
    using Reading = StovaQuotaReading;

    kavora::sync::User &userInfo() { return mUser; }
    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    // stopWhen is asked while the tool runs; true ends the run.
    Reading calculateQuota(const std::function<bool()> &stopWhen = {}) const;

private:
    kavora::sync::User mUser;
    QString mExecutorPath;
};

} // namespace kavora::sync
