#pragma once
#include <QString>

class KavoraProcessLib;

// Receiver of a KavoraProcessLib's output, errors and end.
class KavoraProcessLibController
{
public:
    virtual ~KavoraProcessLibController() = default;
    // Complete output lines, each with its line feed, as one text.
    virtual void updateProgress(const QString &output, KavoraProcessLib *engine) = 0;
    // Error text that is not a name-resolution or network failure.
    virtual void getError(const QString &error, KavoraProcessLib *engine) = 0;
    virtual void processFinishedOfEngine(KavoraProcessLib *engine) = 0;
    virtual void processStartedOfEngine(KavoraProcessLib *) {}
    // Sent by stopProcess when no tool had been launched.
    virtual void cleanUpSection() {}
};
