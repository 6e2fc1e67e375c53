// The dashboard's deletion of this computer: acted on only when it names
// exactly this channel's account, profile, machine and computer name.
#include "WebSocketChannel.h"

#include <QJsonDocument>
#include <QMutex>
#include <QThreadPool>

namespace {

QMutex gDeleteLock;
WebSocketChannel::MachineDeleteHandler gDeleteHandler;

} // namespace

void WebSocketChannel::setMachineDeleteHandler(MachineDeleteHandler handler)
{
    QMutexLocker lock(&gDeleteLock);
    gDeleteHandler = std::move(handler);
}

void WebSocketChannel::parseDeleteComputerData(const QVariantMap &content)
{
    if (content.isEmpty())
        return;
    trace(QStringLiteral("Delete computer request recieved :%1").arg(QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact))));
    trace(QStringLiteral("Current computer user:%1 profile:%2 mid:%3 hname:%4 ")
              .arg(mParams.userName, mParams.profileName, mParams.macId, mParams.machineName));
    const auto is = [&content](const char *key, const QString &value) { return content.value(QLatin1String(key)).toString() == value; };
    if (!is("cname", mParams.userName) || !is("pname", mParams.profileName) || !is("mid", mParams.macId) || !is("hname", mParams.machineName))
        return;
    MachineDeleteHandler handler;
    {
        QMutexLocker lock(&gDeleteLock);
        handler = gDeleteHandler;
    }
    if (!handler) {
        trace(QStringLiteral("No hand-off for the dashboard's deletion of this computer. User: %1 Profile: %2").arg(mParams.userName, mParams.profileName));
        return;
    }
    // Who is deleted is the channel's own account and profile.
    QThreadPool::globalInstance()->start([handler, user = mParams.userName, profile = mParams.profileName, content] {
        handler(user, profile, content);
    });
}
