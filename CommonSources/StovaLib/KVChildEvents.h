#pragma once
#include "Platform/ChildProcess.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

// Hands a child's events to members of a runner on the runner's own thread.
// Each run has a number, so the runner can drop the events of a run it has
// left behind; nothing reaches a runner that is gone.
template <class Runner>
void deliverChildEvents(ChildProcess &task, Runner *runner, quint64 run,
                        void (Runner::*onData)(int channel, const QByteArray &data, quint64 run),
                        void (Runner::*onFinished)(quint64 run))
{
    const QPointer<Runner> target(runner);
    const auto post = [target](std::function<void(Runner *)> call) {
        if (target)
            QMetaObject::invokeMethod(target, [target, call] {
                if (target)
                    call(target.data());
            }, Qt::QueuedConnection);
    };
    if (onData)
        task.setDataCallback([post, onData, run](ChildProcess::Channel channel, const QByteArray &data) {
            post([=](Runner *r) { (r->*onData)(int(channel), data, run); });
        });
    task.setFinishedCallback([post, onFinished, run](int, bool) { post([=](Runner *r) { (r->*onFinished)(run); }); });
}
