#pragma once
#include <QString>

class KVCommandExcecuter;

// Receiver of a KVCommandExcecuter's results. The blocking run with streamed
// callbacks sends getOutput, getError and onTaskCompletion (from reader
// threads); the asynchronous runs send readOutPut for every listing chunk
// file written and stovaTaskFinished at the end.
class KVCommandDelegate
{
public:
    virtual ~KVCommandDelegate() = default;
    virtual void getOutput(const QString &output) = 0;
    virtual void getError(const QString &error) = 0;
    virtual void onTaskCompletion() = 0;
    virtual void updateProgress(const QString &, KVCommandExcecuter *) {}
    virtual void stovaTaskFinished(KVCommandExcecuter *) {}
    virtual void readOutPut(KVCommandExcecuter *) {}
};
