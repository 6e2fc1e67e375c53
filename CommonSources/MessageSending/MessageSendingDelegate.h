#pragma once
#include <QString>
#include <QVariantList>

// Receiver of the messages that arrive on a MessageSendingModule. It is called
// on the module's listening thread, never on the caller's: a receiver that
// touches state of the main thread must hand the message over itself.
class MessageSendingDelegate
{
public:
    virtual ~MessageSendingDelegate() = default;

    // message: [payload, type as decimal text, sender's name, receiver's name]
    virtual void didReceiveIPCMessage(const QVariantList &message) = 0;
};
