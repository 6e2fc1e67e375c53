#pragma once
// Holds a program's opening of a file in one folder until the test has
// changed what the folder looks like, so that a change the program must not
// be led astray by lands between two of its steps at exactly that moment.
// It rests on the kernel's permission events on opens (fanotify, root only):
// every open of an entry of the folder waits for the gate's answer, which
// is given at once for every name but the awaited one; for that one, the
// test's action runs first.
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class OpenGate
{
public:
    OpenGate() = default;
    ~OpenGate();
    OpenGate(const OpenGate &) = delete;
    OpenGate &operator=(const OpenGate &) = delete;

    // Watches the entries of the folder: the first open of one whose name
    // begins with the prefix runs the action before it goes on. False, with
    // *error, where the kernel offers no permission events.
    bool start(const QString &folder, const QString &namePrefix, std::function<void()> action, QString *error);
    // Whether the action has run.
    bool fired() const { return mFired; }

private:
    void serve();

    int mGroup = -1;
    int mStop = -1;
    QString mPrefix;
    std::function<void()> mAction;
    std::atomic<bool> mFired{false};
    std::thread mThread;
};
