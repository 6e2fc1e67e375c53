#include "KavoraDaemon/OperationInputs/KavoraLocalRestoreDatabase.h"

#include <QMutex>

namespace {

QMutex gLock;
std::shared_ptr<KavoraLocalRestoreDatabase> gShared;

} // namespace

std::shared_ptr<KavoraLocalRestoreDatabase> KavoraLocalRestoreDatabase::shared()
{
    QMutexLocker locker(&gLock);
    return gShared;
}

void KavoraLocalRestoreDatabase::setShared(std::shared_ptr<KavoraLocalRestoreDatabase> database)
{
    QMutexLocker locker(&gLock);
    gShared = std::move(database);
}
