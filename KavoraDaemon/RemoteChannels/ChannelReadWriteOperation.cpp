#include "KavoraDaemon/RemoteChannels/ChannelReadWriteOperation.h"

#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"
#include "Platform/InputBounds.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "KavoraDaemon/RemoteChannels/StovaListingController.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>

namespace {

constexpr qsizetype kMostTreeEntries = 1000;

QString itemText(const QVariantMap &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

// A text file of the profile's home, read with the profile's rights.
QString readProfileText(const QString &profile, const QString &path)
{
    return ProfileText::read(KVProfileAccess::forUser(profile), path);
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
                                                     const QString &browserId, const QString &machineName, Flow flow)
    : mUserName(userName), mProfileName(profileName), mBrowserId(browserId), mMachineName(machineName), mFlow(flow)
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

QString ChannelReadWriteOperation::tracedText(const QString &text, qsizetype limit)
{
    return KVServerNames::printable(InputBounds::traced(text, limit));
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
    trace(QStringLiteral("Websock channel: string received: %1").arg(tracedText(message)));
    if (message.isEmpty())
        return {};
    QString text = message;
    if (text.contains(QLatin1String("channel=\"treeview\"")) && !text.contains(QLatin1String("type=")))
        text = protectTreeViewName(text);
    const QVariantMap item = DashboardItem::firstAttributes(text);
    if (item.isEmpty())
        return {};
    return answerRequest(item, getContentRestoreSet(message)).toString();
}

QVariant ChannelReadWriteOperation::parseWebSockData(const QVariant &content, const QString &channelType)
{
    trace(QStringLiteral("Websock channel: string received: %1")
              .arg(tracedText(QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact)))));
    if (content.typeId() != QMetaType::QVariantMap)
        return {};
    QVariantMap item = content.toMap();
    if (item.isEmpty())
        return {};
    if (!channelType.isEmpty())
        item.insert(QStringLiteral("channel"), channelType);
    return answerRequest(item, itemText(item, "content"));
}

QVariant ChannelReadWriteOperation::answerRequest(const QVariantMap &item, const QString &selection)
{
    const QString channel = itemText(item, "channel");
    const QString cmd = itemText(item, "cmd");
    if (channel == QLatin1String("restore")) {
        if (cmd == QLatin1String("getpath"))
            return getRemoteDestinationPath();
        if (cmd == QLatin1String("setpath"))
            setRestoreLocation(itemText(item, "path"));
        else if (cmd == QLatin1String("restore"))
            startOnlineRestoreWithInfo(item, selection);
        else if (cmd == QLatin1String("lrestore"))
            startLocalRestoreWithInfo(item, selection);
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
            return reply({{QStringLiteral("cmd"), QStringLiteral("ok")}});
        }
        if (cmd == QLatin1String("getlsize"))
            return getLBDriveUsage();
        if (cmd == QLatin1String("senderr"))
            sendErrorReportClient(item);
        else if (cmd == QLatin1String("setdrive"))
            setLocalBackupDrive(itemText(item, "drive"));
        else if (cmd == QLatin1String("getsystime"))
            return TRUtility::getSessionLogDisplayTime();
        return {};
    }
    if (channel == QLatin1String("treeview") && itemText(item, "type") == QLatin1String("restore")) {
        trace(QStringLiteral("Treeview channel. LocalRestore. request: %1 %2").arg(tracedText(itemText(item, "name")), who()));
        kavora::daemon::StovaListingController listing(mProfileName, mUserName,
                                               polling() ? kavora::daemon::StovaListingController::Form::Xml
                                                         : kavora::daemon::StovaListingController::Form::Json);
        listing.setPathRoot(itemText(item, "name"));
        const QString answer = listing.startListing();
        return answer == QLatin1String("###") ? QStringLiteral("ERROR") : answer;
    }
    if (channel == QLatin1String("treeview") && itemText(item, "name") == QLatin1String("lroot"))
        return localDrives();
    if (channel == QLatin1String("treeview"))
        return treeViewRequested(item);
    return {};
}

QVariant ChannelReadWriteOperation::reply(const QList<std::pair<QString, QString>> &values) const
{
    if (polling())
        return DashboardItem::item(values);
    QVariantMap dictionary;
    for (const auto &[key, value] : values)
        dictionary.insert(key, value);
    return dictionary;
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
    trace(QStringLiteral("Restore channel. setRestoreDestinationPath: %1 %2").arg(tracedText(path), who()));
    QString cleaned = path;
    cleaned.remove(QLatin1Char('\\'));
    if (!writeProfileText(mProfileName, restoreDestinationFile(), cleaned))
        trace(QStringLiteral("Restore channel. The restore destination could not be written. %1").arg(who()));
}

QVariant ChannelReadWriteOperation::getRemoteDestinationPath() const
{
    trace(QStringLiteral("Restore channel. getRemoteDestinationPath. %1").arg(who()));
    QString path = readProfileText(mProfileName, restoreDestinationFile());
    if (path.startsWith(QLatin1Char('~')))
        path = home() + path.mid(1);
    if (!polling())
        return QVariantMap{{QStringLiteral("path"), path}};
    return DashboardItem::item({{QStringLiteral("cmd"), QStringLiteral("setpath")}, {QStringLiteral("path"), path}});
}

void ChannelReadWriteOperation::setRestoreLocation(const QString &path)
{
    setRestoreDestinationPath(path);
    notifyApplication(QStringLiteral("RestoreChannel"));
}

void ChannelReadWriteOperation::startOnlineRestoreWithInfo(const QVariantMap &item, const QString &selection)
{
    mIsSnapShotRestore = QVariant(item.value(QStringLiteral("IsSnapShotRestore"))).toBool()
                         || itemText(item, "IsSnapShotRestore") == QLatin1String("1");
    startRestore(item, selection, false);
}

void ChannelReadWriteOperation::startLocalRestoreWithInfo(const QVariantMap &item, const QString &selection)
{
    startRestore(item, selection, true);
}

void ChannelReadWriteOperation::startRestore(const QVariantMap &item, const QString &selectionText, bool local)
{
    setRestoreDestinationPath(itemText(item, "path"));
    const bool snapShot = !local && mIsSnapShotRestore;
    // The selection goes to the restore with its details, instead of
    // through files in the profile's home that the restore would read back.
    QVariantList selection;
    for (const QString &line : selectionText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        selection.append(selectionEntry(line, snapShot));
    trace(QStringLiteral("Restore channel. saveData: %1 %2").arg(tracedText(selectionText), who()));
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

QVariant ChannelReadWriteOperation::sendSettingForUser() const
{
    trace(QStringLiteral("Log channel. send settings. %1").arg(who()));
    QList<std::pair<QString, QString>> summary = computerSummary();
    if (!polling())
        summary.append({QStringLiteral("clienttype"), QStringLiteral("1")});
    return reply(summary);
}

QVariant ChannelReadWriteOperation::getLBDriveUsage() const
{
    trace(QStringLiteral("Log channel. getLBUsage. %1").arg(who()));
    const QString used =
        readProfileText(mProfileName, TRLocalizedPath(QStringLiteral("LocalDriveUsedSpace"), {home(), mUserName})).trimmed();
    QList<std::pair<QString, QString>> summary = computerSummary();
    summary.append({QStringLiteral("lsize"), used.isEmpty() ? QStringLiteral("0") : used});
    return reply(summary);
}

QString ChannelReadWriteOperation::nextScheduledJob() const
{
    const auto jobs = KavoraScheduleArchive::read(TRLocalizedString(QStringLiteral("SchedulerSettingsFile")));
    // Only the channel's own profile's jobs: the dashboard of one account
    // learns nothing of another's schedule.
    QList<KavoraScheduleItem> own;
    for (const KavoraScheduleItem &job : jobs.value_or(QList<KavoraScheduleItem>())) {
        if (job.profileName() == mProfileName && job.kavoraUserName().compare(mUserName, Qt::CaseInsensitive) == 0)
            own.append(job);
    }
    const auto next = KavoraScheduleArchive::nextScheduledItem(own, QDateTime::currentDateTime());
    return next ? QLocale::c().toString(next->scheduleTime(), QStringLiteral("MM/dd/yyyy HH-mm-ss")) : QStringLiteral("No Event");
}

QList<std::pair<QString, QString>> ChannelReadWriteOperation::computerSummary() const
{
    const QString drive =
        readProfileText(mProfileName, TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {home(), mUserName})).trimmed();
    return {{QStringLiteral("ip"), TRUtility::getIPAddress()},
            {QStringLiteral("version"), QCoreApplication::applicationVersion()},
            {QStringLiteral("bkploc"), mMachineName},
            {QStringLiteral("drive"), QFileInfo(drive).fileName()},
            {QStringLiteral("nxtsch"), nextScheduledJob()}};
}

void ChannelReadWriteOperation::sendErrorReportClient(const QVariantMap &item, std::function<void(const QString &)> done) const
{
    trace(QStringLiteral("Log channel. send error report. %1").arg(who()));
    QVariantMap request = item;
    request.insert(QStringLiteral("profile"), mProfileName);
    request.insert(QStringLiteral("userName"), mUserName);
    QThreadPool::globalInstance()->start([request, user = mUserName, profile = mProfileName, who = who(), done = std::move(done)] {
        const QString reason = RemoteDaemonLink::sendErrorReport(user, profile, request);
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            reason.isEmpty() ? QStringLiteral("Sending error report response : sent %1").arg(who)
                             : QStringLiteral("Error in sending error report :%1 %2").arg(reason, who),
            true);
        if (done)
            done(reason);
    });
}

QVariant ChannelReadWriteOperation::localDrives() const
{
    trace(QStringLiteral("Treeview channel. LocalBackup drives requested. %1 ").arg(who()));
    QString lines;
    QVariantList drives;
    for (const QString &volume : TRUtility::listMountedVolumesPaths()) {
        const QString name = QFileInfo(volume).fileName();
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
            continue;
        lines += DashboardItem::item({{QStringLiteral("type"), QStringLiteral("d")}, {QStringLiteral("name"), name}}) + QStringLiteral("\r\n");
        drives.append(QVariantMap{{QStringLiteral("parent"), QStringLiteral("root")},
                                  {QStringLiteral("type"), QStringLiteral("drive")},
                                  {QStringLiteral("path"), name},
                                  {QStringLiteral("isDefault"), false}});
    }
    return polling() ? QVariant(lines) : QVariant(drives);
}

namespace {

const char *const kDefaultFolders[] = {"Documents", "Music", "Pictures", "Desktop", "Library"};

bool isDefaultFolder(const QString &name)
{
    return std::any_of(std::begin(kDefaultFolders), std::end(kDefaultFolders),
                       [&](const char *folder) { return name == QLatin1String(folder); });
}

} // namespace

void ChannelReadWriteOperation::appendRootView(QString &lines, QVariantList &entries) const
{
    const QString folderHome = home();
    QStringList defaults;
    for (const char *name : kDefaultFolders) {
        const QString path = QStringLiteral("%1/%2/").arg(folderHome, QLatin1String(name));
        defaults.append(DashboardItem::item({{QStringLiteral("type"), QStringLiteral("d")}, {QStringLiteral("name"), path}})
                        + QStringLiteral("\r\n"));
        entries.append(QVariantMap{{QStringLiteral("children"), true},
                                   {QStringLiteral("path"), path},
                                   {QStringLiteral("parent"), QStringLiteral("root")},
                                   {QStringLiteral("type"), QStringLiteral("folder")},
                                   {QStringLiteral("displayname"), QLatin1String(name)},
                                   {QStringLiteral("isDefault"), true}});
    }
    lines += defaults.join(QStringLiteral("\r\n"));
    // The drives: the system's own volume, then every mounted one. Their
    // folders are the dashboard's to open next.
    for (const QString &volume : TRUtility::listMountedVolumesPaths()) {
        const QString name = volume == QLatin1String("/") ? QString() : QFileInfo(volume).fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = volume.endsWith(QLatin1Char('/')) ? volume : volume + QLatin1Char('/');
        lines += DashboardItem::item({{QStringLiteral("type"), QStringLiteral("drive")}, {QStringLiteral("name"), path}})
                 + QStringLiteral("\r\n");
        entries.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("drive")},
                                   {QStringLiteral("path"), DashboardItem::xmlEscapeCharacters(volume)},
                                   {QStringLiteral("children"), true},
                                   {QStringLiteral("parent"), QStringLiteral("root")},
                                   {QStringLiteral("displayname"), DashboardItem::xmlEscapeCharacters(name.isEmpty() ? volume : name)},
                                   {QStringLiteral("isDefault"), false}});
    }
}

QVariant ChannelReadWriteOperation::treeViewRequested(const QVariantMap &item) const
{
    const QString name = itemText(item, "name");
    trace(QStringLiteral("Treeview channel. request: %1 %2").arg(tracedText(name), who()));
    QString lines;
    QVariantList entries;
    if (name == QLatin1String("root")) {
        appendRootView(lines, entries);
        return polling() ? QVariant(lines) : QVariant(entries);
    }
    QString folder = name;
    if (polling()) {
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        folder.replace(QLatin1String("//"), QLatin1String("/"));
    }
    // The home's default folders are shown at the root already.
    const bool isHome = QDir::cleanPath(folder) == QDir::cleanPath(home());
    // The folder is listed with the profile's rights: what its user cannot
    // see is not shown, whatever the dashboard names.
    QFileInfoList found;
    {
        const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
        if (access.canActAsUser()) {
            const KVProfileAccess::Scope scope(access);
            found = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
        }
    }
    qsizetype counted = 0;
    for (const QFileInfo &entry : found) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        const bool isFolder = entry.isDir() && !entry.isSymLink();
        if (isHome && isFolder && isDefaultFolder(entry.fileName()))
            continue;
        if (++counted > kMostTreeEntries + 1)
            break;
        lines += DashboardItem::item({{QStringLiteral("type"), isFolder ? QStringLiteral("d") : QStringLiteral("f")},
                                      {QStringLiteral("name"), entry.fileName() + (isFolder ? QStringLiteral("/") : QString())}})
                 + QStringLiteral("\r\n");
        entries.append(QVariantMap{{QStringLiteral("type"), isFolder ? QStringLiteral("folder") : QStringLiteral("file")},
                                   {QStringLiteral("path"), DashboardItem::xmlEscapeCharacters(entry.fileName())},
                                   {QStringLiteral("children"), isFolder},
                                   {QStringLiteral("parent"), name}});
    }
    if (polling())
        return lines.isEmpty() ? QStringLiteral("<item type=\"\" name=\"\"/>\r\n") : lines;
    if (entries.isEmpty())
        return QVariantMap{{QStringLiteral("type"), QString()}, {QStringLiteral("path"), QString()},
                           {QStringLiteral("children"), QString()}, {QStringLiteral("parent"), QString()}};
    return entries;
}

bool ChannelReadWriteOperation::setLocalBackupDrive(const QString &drive) const
{
    const QString shownDrive = tracedText(drive, KVMultipleComputerState::kMaximumDriveNameBytes);
    trace(QStringLiteral("Log channel. setLocalBackupDrive: %1 %2").arg(shownDrive, who()));
    // Only a mounted volume, by its name: the dashboard cannot point the
    // local backup at a folder of its choosing.
    QString refusal;
    const QString volume = KVMultipleComputerState::mountedVolume(drive, &refusal);
    if (volume.isEmpty()) {
        trace(QStringLiteral("Log channel. setLocalBackupDrive refused: %1: %2 %3").arg(shownDrive, refusal, who()));
        return false;
    }
    const QString driveFile = QDir::cleanPath(TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {home(), mUserName}));
    if (!writeProfileText(mProfileName, driveFile, volume)) {
        trace(QStringLiteral("Log channel. The local backup drive could not be written. %1").arg(who()));
        return false;
    }
    applyDrivePermission(drive, driveFile);
    recordMultipleComputerDrive(drive);
    notifyApplication(QStringLiteral("LogChannel"));
    return true;
}

void ChannelReadWriteOperation::applyDrivePermission(const QString &drive, const QString &driveFile) const
{
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    if (!access.canActAsUser())
        return;
    const KVProfileAccess::Scope scope(access);
    const QString permissions = QFileInfo(QFileInfo(driveFile).path()).path() + QStringLiteral("/localDrivesPermissions.plist");
    const QVariantMap granted = PropertyList::readFile(permissions).toMap();
    if (!granted.contains(drive))
        return;
    const QString check = TRLocalizedPath(QStringLiteral("DestinationDrivePermissionCheck"), {home(), mUserName});
    if (granted.value(drive).toInt() == 1)
        writeProfileText(mProfileName, check, QString());
    else
        QFile::remove(check);
}

void ChannelReadWriteOperation::recordMultipleComputerDrive(const QString &drive) const
{
    // The daemon's own machine-wide record: root's file, of which each user
    // reads her own part.
    const QString refused = KVMultipleComputerState::recordLocalBackupDrive(
        TRLocalizedString(QStringLiteral("MultiplePCStateFilePath")), mUserName, drive);
    if (!refused.isEmpty())
        trace(QStringLiteral("Log channel. The multiple-computer state was not written: %1 %2").arg(refused, who()));
}
