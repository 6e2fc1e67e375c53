#include "ChannelReadWriteOperation.h"

#include "DashboardItem.h"
#include "KVProfileAccess.h"
#include "RemoteDaemonLink.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"
#include "UserDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>

namespace {

constexpr qsizetype kMostTreeEntries = 1000;

QString itemText(const QVariantMap &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

// A text file of the profile's home, read with the profile's rights.
QString readProfileText(const QString &profile, const QString &path)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.canActAsUser())
        return {};
    const KVProfileAccess::Scope scope(access);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeProfileText(const QString &profile, const QString &path, const QString &text)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.canActAsUser())
        return false;
    const KVProfileAccess::Scope scope(access);
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

// One entry of a dashboard restore selection: "folder/", "file" or
// "file:size", in a snapshot restore "file:size:version". Sizes and
// versions are split off from the right, since a name may hold ":".
QVariantMap selectionEntry(const QString &line, bool snapShot)
{
    if (line.endsWith(QLatin1Char('/'))) {
        const QString folder = QDir::cleanPath(line);
        return {{QStringLiteral("FileName"), folder}, {QStringLiteral("FileType"), QStringLiteral("Folder")}};
    }
    QString name = line;
    QString version;
    if (snapShot && name.count(QLatin1Char(':')) >= 2) {
        version = name.section(QLatin1Char(':'), -1);
        name = name.section(QLatin1Char(':'), 0, -2);
    }
    QString size = QStringLiteral("0");
    static const QRegularExpression sized(QStringLiteral("^(.*):(\\d+)$"));
    if (const QRegularExpressionMatch match = sized.match(name); match.hasMatch()) {
        name = match.captured(1);
        size = match.captured(2);
    }
    QVariantMap entry{{QStringLiteral("FileName"), QDir::cleanPath(name)},
                      {QStringLiteral("FileType"), QStringLiteral("File")},
                      {QStringLiteral("fileSize"), size.toLongLong()}};
    if (snapShot && !version.isEmpty())
        entry.insert(QStringLiteral("fileVersion"), version);
    return entry;
}

} // namespace

ChannelReadWriteOperation::ChannelReadWriteOperation(const QString &userName, const QString &profileName,
                                                     const QString &browserId, const QString &machineName)
    : mUserName(userName), mProfileName(profileName), mBrowserId(browserId), mMachineName(machineName)
{
}

QString ChannelReadWriteOperation::home() const
{
    return UserDatabase::homeDirectoryForUser(mProfileName);
}

QString ChannelReadWriteOperation::who() const
{
    return QStringLiteral("\t\t\tbrowser: %1 User: %2 Profile: %3").arg(mBrowserId, mUserName, mProfileName);
}

void ChannelReadWriteOperation::trace(const QString &line) const
{
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true);
}

// ---------------------------------------------------------------- dispatch

QString ChannelReadWriteOperation::protectTreeViewName(const QString &message)
{
    const qsizetype at = message.indexOf(QLatin1String("name"));
    const qsizetype from = at + 6;
    const qsizetype to = message.size() - 3;
    if (at < 0 || to <= from)
        return message;
    return message.left(from) + DashboardItem::xmlEscapeCharacters(message.mid(from, to - from)) + message.mid(to);
}

QString ChannelReadWriteOperation::getContentRestoreSet(const QString &message)
{
    static const QRegularExpression content(QStringLiteral("content\\s?=\"([^\"]+)\""),
                                            QRegularExpression::CaseInsensitiveOption);
    return content.match(message).captured(1);
}

QString ChannelReadWriteOperation::parseWebSockData(const QString &message)
{
    trace(QStringLiteral("Websock channel: string received: %1").arg(message));
    if (message.isEmpty())
        return {};
    QString text = message;
    if (text.contains(QLatin1String("channel=\"treeview\"")) && !text.contains(QLatin1String("type=")))
        text = protectTreeViewName(text);
    const QVariantMap item = DashboardItem::firstAttributes(text);
    if (item.isEmpty())
        return {};
    const QString channel = itemText(item, "channel");
    const QString cmd = itemText(item, "cmd");
    if (channel == QLatin1String("restore")) {
        if (cmd == QLatin1String("getpath"))
            return getRemoteDestinationPath();
        if (cmd == QLatin1String("setpath"))
            setRestoreLocation(itemText(item, "path"));
        else if (cmd == QLatin1String("restore"))
            startOnlineRestoreWithInfo(item, message);
        else if (cmd == QLatin1String("lrestore"))
            startLocalRestoreWithInfo(item, message);
        else if (cmd == QLatin1String("stop"))
            stopOperationForProgressType(itemText(item, "prgtype").toInt());
        return {};
    }
    if (channel == QLatin1String("info") || channel == QLatin1String("log")) {
        if (item.contains(QStringLiteral("setting")))
            return sendSettingForUser();
        if (cmd.isEmpty() && item.contains(QStringLiteral("filename")))
            return sendLogDetailsOfFile(itemText(item, "filename"), itemText(item, "operation"));
        if (cmd.isEmpty() && item.contains(QStringLiteral("noofdays")))
            return fetchLogsAndSend(itemText(item, "noofdays").toInt());
        if (cmd == QLatin1String("logdelete")) {
            deleteLog(itemText(item, "filename"), itemText(item, "optype"));
            return QStringLiteral("<item cmd=\"ok\"/>");
        }
        if (cmd == QLatin1String("getlsize"))
            return getLBDriveUsage();
        if (cmd == QLatin1String("senderr")) {
            sendErrorReportClient(item);
            return {};
        }
        if (cmd == QLatin1String("getsystime"))
            return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
        return {};
    }
    if (channel == QLatin1String("treeview") && itemText(item, "type") == QLatin1String("restore")) {
        // The listing of what the account holds is not served yet: the
        // dashboard gets the answer of a failed listing, never a local
        // folder in its place.
        trace(QStringLiteral("Treeview channel. LocalRestore. request: %1 (not served yet) %2").arg(itemText(item, "name"), who()));
        return QStringLiteral("ERROR");
    }
    if (channel == QLatin1String("treeview"))
        return treeViewRequested(item);
    return {};
}

// ---------------------------------------------------------------- hand-off

void ChannelReadWriteOperation::performAction(int action, const QVariantMap &details) const
{
    QVariantMap handed = details;
    handed.insert(QStringLiteral("actionType"), action);
    handed.insert(QStringLiteral("userName"), mUserName);
    handed.insert(QStringLiteral("profileName"), mProfileName);
    handed.insert(QStringLiteral("serverType"), RemoteDaemonLink::typeOfUser(mUserName) != 0 ? 1 : 0);
    QVariantMap data = details.value(QStringLiteral("operationData")).toMap();
    data.insert(QStringLiteral("isRemoteAction"), true);
    handed.insert(QStringLiteral("operationData"), data);
    RemoteDaemonLink::handOff(handed);
}

void ChannelReadWriteOperation::stopOperationForProgressType(int progressType) const
{
    int operationType = 0;
    int startType = 0;
    switch (progressType) {
    case 1:
        break;
    case 2:
    case 4:
        startType = 1;
        break;
    case 3:
        operationType = 2;
        break;
    default:
        return;
    }
    performAction(3, {{QStringLiteral("operationType"), operationType}, {QStringLiteral("operationStartType"), startType}});
}

// ---------------------------------------------------------------- restore

QString ChannelReadWriteOperation::restoreDestinationFile() const
{
    return TRLocalizedPath(QStringLiteral("UserFolder"), {home(), mUserName}) + QStringLiteral("/RestorePath");
}

void ChannelReadWriteOperation::setRestoreDestinationPath(const QString &path) const
{
    trace(QStringLiteral("Restore channel. setRestoreDestinationPath: %1 %2").arg(path, who()));
    QString cleaned = path;
    cleaned.remove(QLatin1Char('\\'));
    if (!writeProfileText(mProfileName, restoreDestinationFile(), cleaned))
        trace(QStringLiteral("Restore channel. The restore destination could not be written. %1").arg(who()));
}

QString ChannelReadWriteOperation::getRemoteDestinationPath() const
{
    trace(QStringLiteral("Restore channel. getRemoteDestinationPath. %1").arg(who()));
    QString path = readProfileText(mProfileName, restoreDestinationFile());
    if (path.startsWith(QLatin1Char('~')))
        path = home() + path.mid(1);
    return DashboardItem::item({{QStringLiteral("cmd"), QStringLiteral("setpath")}, {QStringLiteral("path"), path}});
}

void ChannelReadWriteOperation::setRestoreLocation(const QString &path)
{
    setRestoreDestinationPath(path);
    notifyApplication(QStringLiteral("RestoreChannel"));
}

void ChannelReadWriteOperation::startOnlineRestoreWithInfo(const QVariantMap &item, const QString &data)
{
    mIsSnapShotRestore = QVariant(item.value(QStringLiteral("IsSnapShotRestore"))).toBool()
                         || itemText(item, "IsSnapShotRestore") == QLatin1String("1");
    startRestore(item, data, false);
}

void ChannelReadWriteOperation::startLocalRestoreWithInfo(const QVariantMap &item, const QString &data)
{
    startRestore(item, data, true);
}

void ChannelReadWriteOperation::startRestore(const QVariantMap &item, const QString &data, bool local)
{
    setRestoreDestinationPath(itemText(item, "path"));
    const bool snapShot = !local && mIsSnapShotRestore;
    // The selection goes to the restore with its details, instead of
    // through files in the profile's home that the restore would read back.
    QVariantList selection;
    for (const QString &line : getContentRestoreSet(data).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        selection.append(selectionEntry(line, snapShot));
    trace(QStringLiteral("Restore channel. saveData: %1 %2").arg(getContentRestoreSet(data), who()));
    trace(QStringLiteral("Restore channel. restoreFromServer. %1").arg(who()));
    notifyApplication(QStringLiteral("RefreshRestoreTreeView"));
    QVariantMap operationData{{QStringLiteral("restoreSetSize"), selection}};
    const QString location = readProfileText(mProfileName, restoreDestinationFile());
    if (!location.isEmpty())
        operationData.insert(QStringLiteral("restoreLocation"), location);
    if (snapShot && item.contains(QStringLiteral("SnapShotEndDate")))
        operationData.insert(QStringLiteral("snapShotEndDate"),
                             QString::number(itemText(item, "SnapShotEndDate").toLongLong() * 1000000));
    const int operationType = local ? 3 : 2;
    const int detailedType = local ? 10 : (snapShot ? 5 : 2);
    performAction(0, {{QStringLiteral("operationType"), operationType},
                      {QStringLiteral("operationDetailedType"), detailedType},
                      {QStringLiteral("operationStartType"), 0},
                      {QStringLiteral("operationData"), operationData}});
    trace((local ? QStringLiteral("Local Restore . %1") : QStringLiteral("Online Restore . %1")).arg(who()));
}

void ChannelReadWriteOperation::notifyApplication(const QString &kind, const QVariantMap &extra) const
{
    QVariantMap data{{QStringLiteral("profile"), mProfileName},
                     {QStringLiteral("UserName"), mUserName},
                     {QStringLiteral("ChannelType"), kind}};
    data.insert(extra);
    RemoteDaemonLink::sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), data}}, 100,
                                    mProfileName, mUserName);
}

// ---------------------------------------------------------------- computer

QString ChannelReadWriteOperation::sendSettingForUser() const
{
    trace(QStringLiteral("Log channel. send settings. %1").arg(who()));
    return DashboardItem::item(computerSummary());
}

QString ChannelReadWriteOperation::getLBDriveUsage() const
{
    trace(QStringLiteral("Log channel. getLBUsage. %1").arg(who()));
    const QString used =
        readProfileText(mProfileName, TRLocalizedPath(QStringLiteral("LocalDriveUsedSpace"), {home(), mUserName})).trimmed();
    QList<std::pair<QString, QString>> summary = computerSummary();
    summary.append({QStringLiteral("lsize"), used.isEmpty() ? QStringLiteral("0") : used});
    return DashboardItem::item(summary);
}

QList<std::pair<QString, QString>> ChannelReadWriteOperation::computerSummary() const
{
    const QString drive =
        readProfileText(mProfileName, TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {home(), mUserName})).trimmed();
    // The next scheduled job is the scheduler's, which this channel does
    // not reach: the dashboard shows that none is known.
    return {{QStringLiteral("ip"), TRUtility::getIPAddress()},
            {QStringLiteral("version"), QCoreApplication::applicationVersion()},
            {QStringLiteral("bkploc"), mMachineName},
            {QStringLiteral("drive"), QFileInfo(drive).fileName()},
            {QStringLiteral("nxtsch"), QStringLiteral("No Event")}};
}

void ChannelReadWriteOperation::sendErrorReportClient(const QVariantMap &item) const
{
    trace(QStringLiteral("Log channel. send error report. %1").arg(who()));
    QVariantMap request = item;
    request.insert(QStringLiteral("profile"), mProfileName);
    request.insert(QStringLiteral("userName"), mUserName);
    QThreadPool::globalInstance()->start([request, user = mUserName, profile = mProfileName, who = who()] {
        const QString reason = RemoteDaemonLink::sendErrorReport(user, profile, request);
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            reason.isEmpty() ? QStringLiteral("Sending error report response : sent %1").arg(who)
                             : QStringLiteral("Error in sending error report :%1 %2").arg(reason, who),
            true);
    });
}

QString ChannelReadWriteOperation::localDrives() const
{
    trace(QStringLiteral("Treeview channel. LocalBackup drives requested. %1 ").arg(who()));
    QString reply;
    for (const QString &volume : TRUtility::listMountedVolumesPaths()) {
        const QString name = QFileInfo(volume).fileName();
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('.')))
            reply += DashboardItem::item({{QStringLiteral("type"), QStringLiteral("d")}, {QStringLiteral("name"), name}})
                     + QStringLiteral("\r\n");
    }
    return reply;
}

QString ChannelReadWriteOperation::treeViewRequested(const QVariantMap &item) const
{
    trace(QStringLiteral("Treeview channel. request: %1 %2").arg(itemText(item, "name"), who()));
    const QString folderHome = home();
    QString reply;
    QString folder = itemText(item, "name");
    if (itemText(item, "name") == QLatin1String("lroot"))
        return localDrives();
    if (folder == QLatin1String("root")) {
        for (const char *name : {"Documents", "Music", "Pictures", "Desktop", "Library"})
            reply += DashboardItem::item({{QStringLiteral("type"), QStringLiteral("d")},
                                          {QStringLiteral("name"), QStringLiteral("%1/%2/").arg(folderHome, QLatin1String(name))}})
                     + QStringLiteral("\r\n");
        return reply;
    }
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    folder.replace(QLatin1String("//"), QLatin1String("/"));
    // The folder is listed with the profile's rights: what its user cannot
    // see is not shown, whatever the dashboard names.
    QFileInfoList entries;
    {
        const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
        if (access.canActAsUser()) {
            const KVProfileAccess::Scope scope(access);
            entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
        }
    }
    qsizetype counted = 0;
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (++counted > kMostTreeEntries + 1)
            break;
        const bool isFolder = entry.isDir() && !entry.isSymLink();
        reply += DashboardItem::item({{QStringLiteral("type"), isFolder ? QStringLiteral("d") : QStringLiteral("f")},
                                      {QStringLiteral("name"), entry.fileName() + (isFolder ? QStringLiteral("/") : QString())}})
                 + QStringLiteral("\r\n");
    }
    return reply.isEmpty() ? QStringLiteral("<item type=\"\" name=\"\"/>\r\n") : reply;
}
