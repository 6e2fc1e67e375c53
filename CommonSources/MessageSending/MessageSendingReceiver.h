#pragma once
#include <QDBusContext>
#include <QObject>
#include <QVariantList>

class MessageSendingModule;

// The object a MessageSendingModule shows on the bus. It lives on the
// module's listening thread, checks who called and hands accepted messages to
// the module.
class MessageSendingReceiver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kavora.MessageSending")
public:
    explicit MessageSendingReceiver(MessageSendingModule *module);

public slots:
    Q_SCRIPTABLE void didReceiveDataFromOtherProcess(const QVariantList &message);

private:
    bool senderIsAccepted(QString *reason) const;
    static bool isWellFormed(const QVariantList &message);

    MessageSendingModule *mModule;
};
