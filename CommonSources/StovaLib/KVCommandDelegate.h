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
    // Asked by the file-mode run before each piece of the output file it
    // reads: true stops the piecewise reading (the rest is read at once).
    virtual bool isCanceled() { return false; }
    // The file-mode run's output file is larger than one piece: its last
    // piece (where the tool's summary lines stand) comes first, before the
    // file is read from its start.
    virtual void readItemFoundOutput(const QString &lastPiece) { Q_UNUSED(lastPiece); }
    // The files a thumbnail-mode run's tool writes its results to.
    virtual QString errorFilePath() { return QString(); }
    virtual QString outFilePath() { return QString(); }
};
