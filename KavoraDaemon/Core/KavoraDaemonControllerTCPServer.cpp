// The local command channel: its opening, its dispatch and the send
// operations of the controller.
#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/Core/KVCommandChannel.h"
#include "KavoraDaemon/Core/KVDaemonLogsRegistry.h"
#include "KavoraDaemon/Core/KVMessageDispatcher.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QTcpSocket>
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

// A time of a log message in the session log's form ("MM-dd-yyyy HH:mm:ss"),
// whichever of the forms the daemon's logs use it came in; empty when it is
// none of them.
QString asSessionTime(const QString &text)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    static const QStringList forms = {QStringLiteral("MM-dd-yyyy HH:mm:ss"), QStringLiteral("MMM dd, yyyy hh:mm:ss AP"),
                                      QStringLiteral("MM/dd/yyyy hh:mm:ss AP")};
    for (const QString &form : forms) {
        const QDateTime time = english.toDateTime(text.trimmed(), form);
        if (time.isValid())
            return english.toString(time, forms.first());
    }
    return QString();
}

} // namespace

void KavoraDaemonController::initializeTCPServer()
{
    auto *dispatcher = new KVMessageDispatcher(this, this);
    auto *channel = new KVCommandChannel(this);
    // What a handler traces for a connection is written for the profile the
    // connection is bound to.
    channel->setMessageHandler([dispatcher, channel](const QVariantList &message) {
        auto *socket = qobject_cast<QTcpSocket *>(message.value(2).value<QObject *>());
        const TRBackupProgressLogger::Subject subject(socket ? channel->boundProfile(socket) : QString());
        dispatcher->didReceiveIPCMessage(message);
    });
    connect(channel, &KVCommandChannel::socketAccepted, this, [this](QTcpSocket *socket) {
        connectedSockets.append(socket);
    });
    connect(channel, &KVCommandChannel::socketRemoved, this, [this](QTcpSocket *socket) {
        connectedSockets.removeAll(socket);
        UserDS::userDsObject()->removeSocket(socket);
    });
    KVCommandChannel::setShared(channel);
    static KVDaemonLogsRegistry logsRegistry;
    KVLogsRegistry::setShared(&logsRegistry);
    mTCPWithMonitor = channel->server();
    channel->initializeTCPServer(QDir::cleanPath(TRLocalizedString(QStringLiteral("TCPPortFile"))));
}

void KavoraDaemonController::didReceiveIPCMessage(const QVariantList &message)
{
    if (auto *dispatcher = findChild<KVMessageDispatcher *>(QString(), Qt::FindDirectChildrenOnly))
        dispatcher->didReceiveIPCMessage(message);
}

int KavoraDaemonController::messageEnum(const QString &name)
{
    return KVMessageDispatcher::messageEnum(name);
}

void KavoraDaemonController::sendData(const QVariantMap &data, long tag, const QString &profile)
{
    UserDS::userDsObject()->sendData(data, tag, profile);
}

void KavoraDaemonController::sendData(const QVariantMap &data, long tag, const QString &profile, const QString &user)
{
    UserDS::userDsObject()->sendData(data, tag, profile, user);
}

void KavoraDaemonController::sendTCPToClientSpecifiedProfileWithData(const QVariantMap &data, long tag,
                                                                    const QString &profile, const QString &user)
{
    UserDS::userDsObject()->sendData(data, tag, profile, user);
}

void KavoraDaemonController::postLogMsgToMonitor(const QString &profile, const QString &account, const QString &operation,
                                                 const QString &status,
                                                 const QString &start, const QString &end)
{
    // The notice names the profile's session log: only that profile's own
    // monitor may hear of it, never another user's of the same computer.
    if (profile.isEmpty())
        return;
    QVariantMap data = {{QStringLiteral("opType"), operation},
                        {QStringLiteral("Status"), status},
                        {QStringLiteral("TotalFileCount"), QString::number(mTotalFileCount.load())},
                        {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
                        {QStringLiteral("kavoraUserName"), account}};
    const QString session = mSessionFilePath.get();
    if (!session.isEmpty())
        data.insert(QStringLiteral("logFilePath"), QDir::cleanPath(session));
    // The day of the session file: the first three "-" parts of its name.
    QStringList parts = QFileInfo(session).fileName().split(QLatin1Char('-'));
    for (QString &part : parts)
        part = part.trimmed();
    data.insert(QStringLiteral("logfile"), parts.mid(0, 3).join(QLatin1Char('-')));
    if (!start.isNull())
        data.insert(QStringLiteral("StartTime"), start);
    // The callers hand the operation's start time (the one the session file
    // controller keeps) and the end time in the index's form; either may
    // come in the session log's form too.
    data.insert(QStringLiteral("duration"),
                TRUtility::getSessionDurationWithStartDate(asSessionTime(start), asSessionTime(end)));
    UserDS::userDsObject()->sendData({{QStringLiteral("type"), QStringLiteral("InProgressLog")}, {QStringLiteral("data"), data}},
                                     10, profile);
}
