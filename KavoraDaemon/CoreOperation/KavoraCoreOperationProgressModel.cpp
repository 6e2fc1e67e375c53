/*
 * Copies the whole record first, so fields added later are carried over too.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressModel.h"

KavoraCoreOperationProgressModel KavoraCoreOperationProgressModel::copy() const
{
    KavoraCoreOperationProgressModel record = *this;
    record.totalQuotaSize = 0;
    record.gotParseOutPut = false;
    return record;
}
