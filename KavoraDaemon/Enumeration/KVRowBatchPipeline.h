#pragma once
#include "KavoraDaemon/FileDatabase/KVFileRowWriter.h"
#include "Platform/OperationQueue.h"

#include <functional>

// The walk's batches of file rows on their way into the file database, in
// two stages: each batch is made ready (paths turned into their stored
// forms) on one queue while the batch before it is written on another. The
// database's writer thread, which every row goes through and which an
// unchanged re-run keeps busy, is then fed without a pause and only
// inserts. Batches are written in the order they were added; a few may wait
// in each stage, and add() blocks the walk beyond that, so memory stays
// bounded whatever the walk's pace.
class KVRowBatchPipeline
{
public:
    using Prepare = std::function<KVPreparedFileRows()>;
    using Write = std::function<void(const KVPreparedFileRows &)>;

    // ahead: batches that may wait in each stage (at least 1).
    explicit KVRowBatchPipeline(int ahead, const QString &name = QString());
    // Drops the batches not yet being written, and waits for the one that
    // is.
    ~KVRowBatchPipeline();
    KVRowBatchPipeline(const KVRowBatchPipeline &) = delete;
    KVRowBatchPipeline &operator=(const KVRowBatchPipeline &) = delete;

    void add(Prepare prepare, Write write);
    // Blocks until every batch added has been written.
    void waitUntilAllOperationsAreFinished();

private:
    const int mAhead;
    // The writing stage is declared first so that it goes last: a batch
    // being made ready hands itself to it.
    OperationQueue mWriting;
    OperationQueue mPreparing;
};
