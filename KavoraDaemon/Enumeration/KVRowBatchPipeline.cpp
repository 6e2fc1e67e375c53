#include "KavoraDaemon/Enumeration/KVRowBatchPipeline.h"

#include <malloc.h>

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
        mWriting.addOperation([rows = std::move(rows), write = std::move(write)]() mutable {
            write(*rows);
            rows.reset();
        });
        // A batch's paths and rows were made on one thread and freed on
        // others: the allocator keeps such memory scattered in each
        // thread's pool, and over a walk of many batches the pools grew by
        // more than the batches in flight. Once a batch is handed on, what
        // the written ones left free goes back to the system; from this
        // stage, since the writer is the thread every row waits for.
        malloc_trim(0);
    });
}

void KVRowBatchPipeline::waitUntilAllOperationsAreFinished()
{
    // A batch leaves the first stage only once it is queued in the second.
    mPreparing.waitUntilAllOperationsAreFinished();
    mWriting.waitUntilAllOperationsAreFinished();
}
