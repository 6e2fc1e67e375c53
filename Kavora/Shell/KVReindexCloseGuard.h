#pragma once
#include <memory>
#include <functional>

class RemoteViewController;
class QWidget;

// The re-index of a local backup's database during the close sequence, a
// disconnect and at the application's end. Closing or disconnecting with no
// job to ask about but a re-index under way asks first whether to stop it;
// Yes (or the application's end by any other way) asks the daemon to stop
// it, and the drive keeps its database as it was.
class KVReindexCloseGuard
{
public:
    // The question's answer: 1 for the default button ("Yes").
    using Question = std::function<int(const QString &message)>;

    KVReindexCloseGuard(RemoteViewController *restorePage, Question question)
        : mRestorePage(restorePage), mQuestion(std::move(question))
    {
    }

    // True when the window may close (no re-index, or the user agreed to
    // stop it: it is stopped); false keeps the window.
    bool mayClose();
    // The application ends: a re-index still under way is stopped.
    void stopAtTermination();

    static const char *kQuestion;

private:
    RemoteViewController *mRestorePage;
    Question mQuestion;
};
