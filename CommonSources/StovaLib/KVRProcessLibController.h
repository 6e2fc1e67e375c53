#pragma once
#include <QString>

class KVRProcessLib;

// Receiver of a KVRProcessLib's output, errors and end.
class KVRProcessLibController
{
public:
    virtual ~KVRProcessLibController() = default;
    // Complete output lines, each with its line feed, as one text.
    virtual void updateProgress(const QString &output, KVRProcessLib *engine) = 0;
    // Error text as it arrived.
    virtual void getError(const QString &error, KVRProcessLib *engine) = 0;
    // The controller's own affair; the runner never sends it.
    virtual void processStartedOfEngine(KVRProcessLib *engine) = 0;
    virtual void processFinishedOfEngine(KVRProcessLib *engine) = 0;
};
