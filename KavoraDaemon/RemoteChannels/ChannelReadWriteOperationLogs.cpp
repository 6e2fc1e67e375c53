// The dashboard's log page: the list of the last days' operation logs, the
// text of one session log and the deletion of one log, answered from the
// logs the daemon wrote in the profile's home, read with its rights.
#include "KavoraDaemon/RemoteChannels/ChannelReadWriteOperation.h"

#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/RemoteChannels/ProfileLogIndex.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMostLogDetailCharacters = 4096;

} // namespace

QString ChannelReadWriteOperation::sessionLogFolderFor(const QString &operation)
{
    static const QHash<QString, QString> folders{{QStringLiteral("Scheduled Backup"), QStringLiteral("Backup")},
                                                 {QStringLiteral("Local Scheduled Backup"), QStringLiteral("Backup")},
                                                 {QStringLiteral("Local Backup"), QStringLiteral("Backup")},
                                                 {QStringLiteral("Continuous Data Protection"), QStringLiteral("Backup")},
                                                 {QStringLiteral("Scheduled Restore"), QStringLiteral("Restore")},
                                                 {QStringLiteral("Local Scheduled Restore"), QStringLiteral("Restore")},
                                                 {QStringLiteral("Local Restore"), QStringLiteral("Restore")},
                                                 {QStringLiteral("Periodic Cleanup"), QStringLiteral("Archive Cleanup")},
                                                 {QStringLiteral("Local Delete"), QStringLiteral("Delete")}};
    if (folders.contains(operation))
        return folders.value(operation);
    // Any other name is taken as a folder only when it is an operation's
    // own name, so that the dashboard cannot lead the read elsewhere.
    for (int code = 1; !LogNode::getOpName(code).isNull(); ++code) {
        if (LogNode::getOpName(code) == operation)
            return operation;
    }
    return {};
}

QVariant ChannelReadWriteOperation::fetchLogsAndSend(int days) const
{
    trace(QStringLiteral("Log channel. fetch and send logs. period: %1. %2").arg(days).arg(who()));
    QString lines;
    QVariantList entries;
    for (const LogNode &record : ProfileLogIndex::records(mProfileName, mUserName, QDateTime::currentDateTime().addDays(-days))) {
        const QList<std::pair<QString, QString>> values{{QStringLiteral("optype"), LogNode::getOpName(record.optype().toInt())},
                                                        {QStringLiteral("datetime"), record.datetime()},
                                                        {QStringLiteral("duration"), record.duration()},
                                                        {QStringLiteral("status"), record.status()},
                                                        {QStringLiteral("files"), record.files()},
                                                        {QStringLiteral("type"), record.optype()},
                                                        {QStringLiteral("filename"), QFileInfo(record.logfile()).fileName()}};
        if (polling())
            lines += DashboardItem::item(values) + QStringLiteral("\r\n");
        else
            entries.append(reply(values));
    }
    if (!polling())
        return entries;
    return lines.isEmpty() ? QStringLiteral("\r\n") : lines;
}

QString ChannelReadWriteOperation::sendLogDetailsOfFile(const QString &fileName, const QString &operation) const
{
    trace(QStringLiteral("Log channel. send log details for \t\t\tfile: %1. browser: %2 User: %3 Profile: %4")
              .arg(tracedText(fileName), mBrowserId, mUserName, mProfileName));
    const QString folder = sessionLogFolderFor(operation);
    // Only a file name: no folder of the dashboard's choosing.
    const QString name = QFileInfo(fileName).fileName();
    if (folder.isEmpty() || name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        return QStringLiteral("\r\n");
    QString text;
    {
        const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
        if (!access.canActAsUser())
            return QStringLiteral("\r\n");
        const KVProfileAccess::Scope scope(access);
        // Her folder: a plain file of one name, through no link and without
        // waiting on a pipe; only its start is read.
        QFile file;
        QString refusal;
        if (NoFollowFolder::openFileAt(ProfileLogIndex::sessionLogsFolder(mProfileName) + QLatin1Char('/') + folder
                                           + QLatin1Char('/') + name,
                                       &file, &refusal))
            text = QString::fromUtf8(file.read(kMostLogDetailCharacters * 4)).left(kMostLogDetailCharacters);
    }
    if (text.isEmpty())
        return QStringLiteral("\r\n");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

bool ChannelReadWriteOperation::deleteLog(const QString &fileName, const QString &operationType) const
{
    trace(QStringLiteral("Log channel. Delete log: %1. %2").arg(tracedText(fileName), who()));
    const QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) {
        trace(QStringLiteral("Log channel. No log named %1 to delete. %2").arg(tracedText(fileName), who()));
        return false;
    }
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                     {QStringLiteral("data"),
                                      QVariantMap{{QStringLiteral("logFile"), QFileInfo(fileName).fileName()},
                                                  {QStringLiteral("operation"), operationType},
                                                  {QStringLiteral("ChannelType"), QStringLiteral("DeleteLog")}}}},
                                    1, mProfileName, mUserName);
    return true;
}
