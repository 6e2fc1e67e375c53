#pragma once
#include <QString>

class KavoraCoreOperationProcessLib;

// What a KavoraCoreOperationProcessLib tells the engine operation that owns
// it. Every call but taskDidExitWithoutError comes on the thread that runs
// startProcess.
class KavoraCoreOperationProcessLibProtocol
{
public:
    virtual ~KavoraCoreOperationProcessLibProtocol() = default;
    // One or more complete output lines, each ending with "\n".
    virtual void taskDidReceiveData(const QString &text, KavoraCoreOperationProcessLib *engine) = 0;
    // All error-file text that arrived since the previous read, as it came.
    virtual void taskDidReceiveError(const QString &text, KavoraCoreOperationProcessLib *engine) = 0;
    // Once per start, after the tool's files were read a last time.
    virtual void taskDidFinishedForEngine(KavoraCoreOperationProcessLib *engine) = 0;
    // Asked right after the tool's exit, while its exit status is known
    // (terminationStatus), before the files are drained.
    virtual bool taskCancelledDuringExecution() = 0;
    // The tool could not be started (missing, not executable, bad folder or
    // credentials); the run then completes as usual, without output.
    virtual void taskDidFailToLaunch(const QString & /*reason*/, KavoraCoreOperationProcessLib * /*engine*/) {}
    // The tool has exited with status 0 and left no error text, so no retry
    // can follow, whatever its output still to be read says. Comes at once
    // on the thread that reaped the tool, before the files are drained, and
    // must return at once.
    virtual void taskDidExitWithoutError(KavoraCoreOperationProcessLib * /*engine*/) {}
};
