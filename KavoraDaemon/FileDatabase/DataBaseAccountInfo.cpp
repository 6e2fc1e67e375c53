/*
 * Holds one process-wide provider of account answers behind a mutex, with a built-in fallback that
 * is created on first use.
 */
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"

#include "CommonSources/Utility/TRUtility.h"

#include <QMutex>

namespace {

class FallbackAccountInfo : public DataBaseAccountInfo
{
public:
    int typeOfUser(const QString &) override { return 0; }
    QString currentMPCNameForUser(const QString &) override { return TRUtility::machineName(); }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override
    {
        return false;
    }
};

QMutex gMutex;
std::shared_ptr<DataBaseAccountInfo> gInstalled;

} // namespace

std::shared_ptr<DataBaseAccountInfo> DataBaseAccountInfo::current()
{
    QMutexLocker lock(&gMutex);
    // Installing a null pointer therefore brings the fallback back on the next call.
    if (!gInstalled)
        gInstalled = std::make_shared<FallbackAccountInfo>();
    // The caller shares ownership, so a provider replaced by install() lives until its last user
    // lets go.
    return gInstalled;
}

void DataBaseAccountInfo::install(std::shared_ptr<DataBaseAccountInfo> info)
{
    QMutexLocker lock(&gMutex);
    gInstalled = std::move(info);
}
