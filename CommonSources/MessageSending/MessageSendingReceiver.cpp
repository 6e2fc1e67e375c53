/*
 * Screens each call that comes in over the bus before the module sees it: first who sent it, then,
 * once the D-Bus types are turned into plain ones, whether it has the shape of a message. A call
 * that fails a check is traced and answered with a D-Bus error, so the waiting peer gets a reason
 * at once. An accepted message is passed on by a direct call on the same thread.
 */
#include "CommonSources/MessageSending/MessageSendingReceiver.h"

#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/MessageSending/MessageSendingModule.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

MessageSendingReceiver::MessageSendingReceiver(MessageSendingModule *module)
    : mModule(module)
{
}

void MessageSendingReceiver::didReceiveDataFromOtherProcess(const QVariantList &message)
{
    QString reason;
    if (!senderIsAccepted(&reason)) {
        // this->message() is the bus message kept by QDBusContext; the parameter of the same name
        // hides it.
        MessageSendingModule::trace(QStringLiteral("MessageSendingModule %1: refused a message from %2: %3")
                                        .arg(mModule->getLocalHost(), this->message().service(), reason));
        sendErrorReply(QDBusError::AccessDenied, reason);
        return;
    }
    const QVariantList plain = DistributedNotificationCenter::fromDBus(message).toList();
    if (!isWellFormed(plain)) {
        MessageSendingModule::trace(QStringLiteral("MessageSendingModule %1: refused a malformed message from %2")
                                        .arg(mModule->getLocalHost(), this->message().service()));
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("a message is [payload, type, sender, receiver]"));
        return;
    }
    mModule->didReceiveDataFromOtherProcess(plain);
}

bool MessageSendingReceiver::senderIsAccepted(QString *reason) const
{
    // connection() and message() are usable only while a bus call is being delivered, so this test
    // comes first.
    if (!calledFromDBus()) {
        *reason = QStringLiteral("not a bus call");
        return false;
    }
    // The user id comes from the bus daemon, not from the message. A sender that has already left
    // the bus gives an invalid reply and is refused.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (!uid.isValid()) {
        *reason = QStringLiteral("the bus does not know the sender's user: ") + uid.error().message();
        return false;
    }
    if (uid.value() != mModule->acceptedUid()) {
        *reason = QStringLiteral("the sender runs as user id %1").arg(uid.value());
        return false;
    }
    return true;
}

bool MessageSendingReceiver::isWellFormed(const QVariantList &message)
{
    // The size is tested first because at() needs a valid index. The type must read as a whole
    // number: "500" passes, "" and "5x" do not. The payload may be anything.
    if (message.size() != 4)
        return false;
    bool numeric = false;
    message.at(1).toString().toInt(&numeric);
    return numeric && message.at(2).canConvert<QString>() && message.at(3).canConvert<QString>();
}
