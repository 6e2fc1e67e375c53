#pragma once
#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

#include <sys/types.h>

class MessageSendingDelegate;
class MessageSendingReceiver;
class QThread;

// The message link between two local programs of one user: each side takes a
// name of its own on the D-Bus session bus and sends to the name of its peer.
//
// A registered name ("SyncDM" + machine id + user name) becomes a well-known
// bus name through busNameForRegisteredName(). A message is the list
// [payload, type as decimal text, own name, peer name] handed to the peer's
// didReceiveDataFromOtherProcess method; the call waits at most 3 seconds for
// the peer's return. A message that cannot be delivered (no peer, time-out,
// peer gone) is dropped: nothing is retried or reported to the caller.
//
// Only messages from connections of this process's Linux user are accepted
// (the bus daemon is asked for the sender's user id); others are refused with
// a trace line.
class MessageSendingModule
{
public:
    static constexpr int kTimeoutMs = 3000;

    MessageSendingModule();
    ~MessageSendingModule();
    MessageSendingModule(const MessageSendingModule &) = delete;
    MessageSendingModule &operator=(const MessageSendingModule &) = delete;

    // Not owned; called on the listening thread.
    void setDelegate(MessageSendingDelegate *delegate);
    MessageSendingDelegate *delegate() const;

    // Stores both names and starts listening under the own name (an empty
    // own name listens to nothing; sending still works).
    void setupConnection(const QString &localName, const QString &remoteName);

    // Builds the message and hands it to a sender; returns at once. With
    // runInThread a thread of its own sends it, else the module's sender
    // thread, one message after the other.
    void sendIPCMessage(const QVariant &payload, qint32 type, bool runInThread);

    // Entry of the peer's call: passes the message to the delegate.
    void didReceiveDataFromOtherProcess(const QVariantList &message);

    // Gives up the own name when it is the given one.
    void closeConnection(const QString &name);
    // True when the program may quit now; while a message is being handled
    // the module stops listening and answers false.
    bool applicationShouldTerminate();
    void closeIPCConnection();

    void setCurrentlyReceivingData();
    void resetCurrentlyReceivingData();
    bool isListening() const;

    QString getLocalHost() const;
    void setLocalHost(const QString &name);
    QString getRemoteHost() const;
    void setRemoteHost(const QString &name);

    // The Linux user whose connections may send to this module; this
    // process's user unless changed.
    void setAcceptedUid(uid_t uid);
    uid_t acceptedUid() const;

    // Deterministic well-known bus name for a registered name: a fixed prefix
    // and the name with every byte outside [A-Za-z0-9] written as "_" and two
    // hex digits (so different names never meet); names that would exceed the
    // bus's 255 characters end in a digest instead.
    static QString busNameForRegisteredName(const QString &name);
    static QString objectPath();
    static QString interfaceName();

    // Where refusals and delivery failures are written (default: qWarning).
    static void setTraceWriter(std::function<void(const QString &)> writer);
    static void trace(const QString &line);

private:
    struct Link;
    void listenForRequests();
    void stopListening();
    QVariantList buildMessage(const QVariant &payload, qint32 type) const;

    std::shared_ptr<Link> mLink;
    MessageSendingReceiver *mReceiver = nullptr;
    QThread *mListenThread = nullptr;
    QThread *mSenderThread = nullptr;
    QObject *mSender = nullptr;
    MessageSendingDelegate *mDelegate = nullptr;
    bool mCurrentlyReceivingData = false;
    bool mListening = false;
    uid_t mAcceptedUid;
    QString mLocalHost;
    QString mRemoteHost;
    mutable QMutex mNamesLock;
};
