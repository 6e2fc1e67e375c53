#include "KavoraDaemon/Enumeration/KVRowBatchPipeline.h"

#include <algorithm>
#include <memory>

KVRowBatchPipeline::KVRowBatchPipeline(int ahead, const QString &name)
    : mAhead(std::max(ahead, 1)), mWriting(1, name + QLatin1String(".write")),
      mPreparing(1, name + QLatin1String(".prepare"))
{
}

KVRowBatchPipeline::~KVRowBatchPipeline()
{
    // The preparing stage ends first (its running batch may still wait for
    // room in the writing stage, which keeps running until then).
    mPreparing.cancelAllOperations();
    mPreparing.waitUntilAllOperationsAreFinished();
}

void KVRowBatchPipeline::add(Prepare prepare, Write write)
{
    mPreparing.waitUntilOperationCountIsBelow(mAhead);
    mPreparing.addOperation([this, prepare = std::move(prepare), write = std::move(write)]() mutable {
        auto rows = std::make_shared<const KVPreparedFileRows>(prepare());
        mWriting.waitUntilOperationCountIsBelow(mAhead);
        mWriting.addOperation([rows, write = std::move(write)] { write(*rows); });
    });
}

void KVRowBatchPipeline::waitUntilAllOperationsAreFinished()
{
    // A batch leaves the first stage only once it is queued in the second.
    mPreparing.waitUntilAllOperationsAreFinished();
    mWriting.waitUntilAllOperationsAreFinished();
}
