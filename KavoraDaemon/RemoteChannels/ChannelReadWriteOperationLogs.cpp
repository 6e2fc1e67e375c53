// The dashboard's log page: the list of the last days' operation logs, the
// text of one session log and the deletion of one log, answered from the
// logs the daemon wrote in the profile's home, read with its rights.
#include "ChannelReadWriteOperation.h"

#include "DailyLogIndex.h"
#include "DashboardItem.h"
#include "KVProfileAccess.h"
#include "LogNode.h"
#include "LogParseOperation.h"
#include "RemoteDaemonLink.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qsizetype kMostLogDetailCharacters = 4096;

void trace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

QString sessionLogsFolder(const QString &profile)
{
    return TRLocalizedPath(QStringLiteral("SessionLogsNewFolderPath"), {UserDatabase::homeDirectoryForUser(profile)});
}

// The daily index files of the profile, read with its rights.
QList<QByteArray> readIndexFiles(const QString &profile)
{
    QList<QByteArray> files;
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.canActAsUser())
        return files;
    const KVProfileAccess::Scope scope(access);
    const QDir folder(DailyLogIndex::folderPath(sessionLogsFolder(profile)));
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files)) {
        QFile file(entry.filePath());
        if (file.open(QIODevice::ReadOnly))
            files.append(file.readAll());
    }
    return files;
}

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

QString ChannelReadWriteOperation::fetchLogsAndSend(int days) const
{
    trace(QStringLiteral("Log channel. fetch and send logs. period: %1. %2").arg(days).arg(who()));
    const QDateTime start = QDateTime::currentDateTime().addDays(-days);
    QString reply;
    for (const QByteArray &data : readIndexFiles(mProfileName)) {
        const std::optional<QList<LogNode>> records = LogParseOperation(data, nullptr).parsedData();
        for (const LogNode &record : records.value_or(QList<LogNode>())) {
            const QDateTime when = QDateTime::fromString(record.datetime(), QStringLiteral("MM-dd-yyyy HH:mm:ss"));
            if (!when.isValid() || when < start || record.uname().toLower() != mUserName.toLower())
                continue;
            reply += DashboardItem::item({{QStringLiteral("optype"), LogNode::getOpName(record.optype().toInt())},
                                          {QStringLiteral("datetime"), record.datetime()},
                                          {QStringLiteral("duration"), record.duration()},
                                          {QStringLiteral("status"), record.status()},
                                          {QStringLiteral("files"), record.files()},
                                          {QStringLiteral("type"), record.optype()},
                                          {QStringLiteral("filename"), QFileInfo(record.logfile()).fileName()}})
                     + QStringLiteral("\r\n");
        }
    }
    return reply.isEmpty() ? QStringLiteral("\r\n") : reply;
}

QString ChannelReadWriteOperation::sendLogDetailsOfFile(const QString &fileName, const QString &operation) const
{
    trace(QStringLiteral("Log channel. send log details for \t\t\tfile: %1. browser: %2 User: %3 Profile: %4")
              .arg(fileName, mBrowserId, mUserName, mProfileName));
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
        QFile file(sessionLogsFolder(mProfileName) + QLatin1Char('/') + folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.read(kMostLogDetailCharacters * 4)).left(kMostLogDetailCharacters);
    }
    if (text.isEmpty())
        return QStringLiteral("\r\n");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

void ChannelReadWriteOperation::deleteLog(const QString &fileName, const QString &operationType) const
{
    trace(QStringLiteral("Log channel. Delete log: %1. %2").arg(fileName, who()));
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                                     {QStringLiteral("data"),
                                      QVariantMap{{QStringLiteral("logFile"), QFileInfo(fileName).fileName()},
                                                  {QStringLiteral("operation"), operationType},
                                                  {QStringLiteral("ChannelType"), QStringLiteral("DeleteLog")}}}},
                                    1, mProfileName, mUserName);
}
