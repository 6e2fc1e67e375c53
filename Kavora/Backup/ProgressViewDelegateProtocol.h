#pragma once

class ProgressViewController;

// The owner of a progress panel: told about the panel's buttons.
class ProgressViewDelegateProtocol
{
public:
    virtual ~ProgressViewDelegateProtocol() = default;
    virtual void toggleProgressView(ProgressViewController *, bool /*hidden*/) {}
    virtual void pauseProcess(ProgressViewController *) {}
    virtual void resumeProcess(ProgressViewController *) {}
    // The panel's Stop leaves a paused run paused: the owner ends the pause
    // as it stops the run.
    virtual void stopProcess(ProgressViewController *) {}
    // The user let go of the bandwidth slider at this percentage.
    virtual void sendBandwidthchaged(int /*percent*/) {}
};
