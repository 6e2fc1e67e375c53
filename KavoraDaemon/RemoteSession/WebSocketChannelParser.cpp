// What the frames of a WebSocketChannel mean: decoding, the filter of
// frames addressed to other accounts, and the dispatch on "channeltype".
#include "KavoraDaemon/RemoteSession/WebSocketChannel.h"

#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "KavoraDaemon/RemoteSession/DashboardChange.h"
#include "KavoraDaemon/RemoteChannels/DashboardEnvelope.h"
#include "KavoraDaemon/RemoteSession/DashboardNetwork.h"
#include "KavoraDaemon/Foundations/DomainResponseHandler.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "Platform/PropertyList.h"
#include "KavoraDaemon/RemoteChannels/RemoteDaemonLink.h"
#include "KavoraDaemon/RemoteSession/RemoteDashboardProgress.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace {

// The dashboard's get requests and the types they are answered under.
const QList<std::pair<QString, QString>> kGetRequests{{QStringLiteral("getdefaultbkpset"), QStringLiteral("defaultbackupset")},
                                                      {QStringLiteral("getlocalbkpset"), QStringLiteral("localbackupset")},
                                                      {QStringLiteral("getscheduler"), QStringLiteral("scheduler")},
                                                      {QStringLiteral("getsettings"), QStringLiteral("settings")},
                                                      {QStringLiteral("getlog"), QStringLiteral("log")},
                                                      {QStringLiteral("getarchivecleanup"), QStringLiteral("archivecleanup")}};

// More than any used-space record holds.
constexpr qint64 kLongestUsedSpaceFile = 64 * 1024;

// An absent key, or a value that is a map or a list, reads as empty text, so callers test
// isEmpty() and need no contains(). A number reads as its digits: 12 becomes "12".
QString frameText(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// Names are trimmed and lowered and duplicates fall together: "Sales, HR,sales" becomes {"sales",
// "hr"}. mGroupNames is filled from here too, so group comparisons do not depend on case.
QSet<QString> listOf(const QString &commaSeparated)
{
    QSet<QString> names;
    for (const QString &name : commaSeparated.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names.insert(name.trimmed().toLower());
    return names;
}

} // namespace

// A text passes in turn through decoding, the propagation path, the address filter and parseData.
// Each gate that refuses it ends the method, so parseData sees only frames meant for this channel.
void WebSocketChannel::parseWebsocketResponse(const QString &text)
{
    const DashboardSocketFrame decoded = DashboardSocketFrame::fromText(text);
    // Left before any trace is written, so that keep-alive traffic does not fill the log.
    if (decoded.kind == DashboardSocketFrame::Empty || decoded.kind == DashboardSocketFrame::Heartbeat)
        return;
    if (decoded.kind == DashboardSocketFrame::NotBase64) {
        trace(QStringLiteral("Error parsing websock string(memory calls) : %1 for   User: %2 Profile: %3")
                  .arg(text.left(200), mParams.userName, mParams.profileName));
        return;
    }
    // Traced before the object test, so that a refused frame can still be seen in the log. The cut
    // at 2000 bytes bounds the trace line only; the frame itself is handled whole.
    trace(QStringLiteral("Websocket Data (parseWebsocketResponse): %1 \n for   User: %2 Profile: %3 ")
              .arg(QString::fromUtf8(decoded.decoded.left(2000)), mParams.userName, mParams.profileName));
    if (decoded.kind == DashboardSocketFrame::NotObject) {
        trace(QStringLiteral("Websocket frame refused: not a JSON object (%1) for   User: %2 Profile: %3")
                  .arg(decoded.refusal, mParams.userName, mParams.profileName));
        return;
    }
    const QVariantMap &frame = decoded.object;
    // The presence of the key counts, not its value: a frame with an empty "grp" is still a
    // propagated one. parsePropagationdata gives the empty group a meaning of its own for locks.
    const bool propagated = frame.contains(QStringLiteral("cname")) || frame.contains(QStringLiteral("grp"));
    if (propagated && isPropagationChannel(frameText(frame, "channeltype"))) {
        // Only what parsePropagationdata hands back is dispatched, never the propagated frame
        // itself, whose values still carry times and have not been tested. No value means that
        // nothing is left to do: refused, meant for others, or already applied, as policies and
        // locks are.
        if (const std::optional<QVariantMap> change = parsePropagationdata(frame))
            parseData(*change);
        return;
    }
    // A deletion names its computer in its content, whoever it is sent
    // to: that content alone decides (parseDeleteComputerData).
    if (frameText(frame, "channeltype") != QLatin1String("deletecomputer") && !addressedToThisAccount(frame))
        return;
    // An object without keys names no account and so passes the filter above; it is stopped here
    // before it can be traced as a type that is not served.
    if (!frame.isEmpty())
        parseData(frame);
}

// Serves the frames that do not take the propagation path. One match, by account or by group, is
// enough: with mGroupNames {"hr"}, a "grp" of "Sales,HR" is accepted.
bool WebSocketChannel::addressedToThisAccount(const QVariantMap &frame) const
{
    const QString users = frameText(frame, "cname");
    const QString groups = frameText(frame, "grp");
    // A frame that names nobody was sent to this channel alone.
    if (users.isEmpty() && groups.isEmpty())
        return true;
    if (listOf(users).contains(mParams.userName) || listOf(groups).intersects(mGroupNames))
        return true;
    trace(QStringLiteral("Websocket message for other accounts (%1) ignored for   User: %2 Profile: %3")
              .arg(users.isEmpty() ? groups : users, mParams.userName, mParams.profileName));
    return false;
}

// Takes both direct frames and the changes that parsePropagationdata has unwrapped, so content
// holds plain values here. The first matching type wins; a new type must be placed before the call
// of parseRequest or inside it, or it ends in the last trace.
void WebSocketChannel::parseData(const QVariantMap &frame)
{
    const QString type = frameText(frame, "channeltype");
    const QVariant content = frame.value(QStringLiteral("content"));
    const QString bid = frameText(frame, "bid");
    if (type == QLatin1String("heartbeat"))
        return;
    if (type == QLatin1String("timeout"))
        return parseTimeout(content);
    if (type == QLatin1String("list") || type == QLatin1String("connected") || type == QLatin1String("closed"))
        return parseBrowsers(type, content);
    if (type == QLatin1String("progress") || type == QLatin1String("backup"))
        return parseProgressChannelData(bid, content.toMap());
    if (type == QLatin1String("restorestop"))
        return mRequests.stopOperationForProgressType(content.toMap().value(QStringLiteral("prgtype")).toInt());
    if (type == QLatin1String("bkplocsize"))
        return reply(bid, type, localDriveUsedSpace());
    if (type == QLatin1String("startstop"))
        return StartStopParseData(content.toMap());
    // The device comes as a map or as the first element of a list. An empty list gives an invalid
    // value and so an empty map, which the handlers of adoption and deletion both ignore.
    if (type == QLatin1String("adopt") || type == QLatin1String("adoption"))
        return parseAdoptdata(content.typeId() == QMetaType::QVariantList ? content.toList().value(0).toMap() : content.toMap());
    if (type == QLatin1String("deletecomputer"))
        return parseDeleteComputerData(content.typeId() == QMetaType::QVariantList ? content.toList().value(0).toMap() : content.toMap());
    if (DashboardChange::isConfigurationChannel(type))
        return parseConfigurationData(type, content);
    if (type == QLatin1String("update_groups") || type == QLatin1String("rename_group") || type == QLatin1String("delete_group"))
        return parseGroups(type, content.toMap());
    // True means that the type is known, not that an answer went out: a get request without data
    // is served silently.
    if (parseRequest(type, bid, content))
        return;
    trace(QStringLiteral("Websocket message of type %1 is not served for   User: %2 Profile: %3")
              .arg(type, mParams.userName, mParams.profileName));
}

// Sets the rhythm of the pings from the time the server announces, and uses the same occasion to
// refresh the group names when they are due.
void WebSocketChannel::parseTimeout(const QVariant &content)
{
    if (!content.isValid() || content.isNull() || content.toString().isEmpty())
        return;
    const double announced = content.toDouble();
    // Two less than announced keeps the ping ahead of the server's timeout: 30 gives 28. An
    // announcement of 2 or less, or text that is no number (read as 0), gives 3.
    mPingInterval = announced > 2.0 ? announced - 2.0 : 3.0;
    trace(QStringLiteral("(memory calls) Ping interval recieved from server:%1 :for   User: %2 Profile: %3")
              .arg(mPingInterval, 0, 'f', 6)
              .arg(mParams.userName, mParams.profileName));
    // The timer is started without an argument, so the new interval has to be in mPingInterval
    // first.
    startPingTimer();
    if (groupLookUpIsDue())
        getGroupNameForUser();
}

// Keeps the count of open browsers that pushDataForChannel consults before it sends progress. Only
// elements whose "gid" is "gid_web" count: a "connected" list of three elements, two of them
// browsers, adds two.
void WebSocketChannel::parseBrowsers(const QString &type, const QVariant &content)
{
    if (content.typeId() != QMetaType::QVariantList)
        return;
    for (const QVariant &element : content.toList()) {
        if (frameText(element.toMap(), "gid") != QLatin1String("gid_web"))
            continue;
        if (type == QLatin1String("closed")) {
            // The count must not fall below zero. From 0 an unmatched "closed" would make it -1,
            // the next browser would bring it only to 0, and pushDataForChannel would withhold
            // progress from a browser that is there.
            if (mConnectedBrowsersCount <= 0)
                continue;
            --mConnectedBrowsersCount;
            trace(QStringLiteral("Browser disconnected count :%1 for User: %2 Profile: %3")
                      .arg(mConnectedBrowsersCount)
                      .arg(mParams.userName, mParams.profileName));
        } else {
            ++mConnectedBrowsersCount;
            trace((type == QLatin1String("list")
                       ? QStringLiteral("Browser connected with list chanel count :%1 for User: %2 Profile: %3")
                       : QStringLiteral("Browser connected with connected chanel coount: %1  for User: %2 Profile: %3"))
                      .arg(mConnectedBrowsersCount)
                      .arg(mParams.userName, mParams.profileName));
        }
    }
}

// Keeps mGroupNames current between two look-ups, so that the address tests follow a change of
// groups at once. Names are stored in lower case, as listOf stores them.
void WebSocketChannel::parseGroups(const QString &type, const QVariantMap &content)
{
    if (type == QLatin1String("update_groups")) {
        // The new list replaces the old one entirely when this account is among the users; an
        // empty "newGroups" leaves it in no group.
        if (listOf(frameText(content, "users")).contains(mParams.userName))
            mGroupNames = listOf(frameText(content, "newGroups"));
    } else if (type == QLatin1String("rename_group")) {
        // The new name is added only if the old one was there; otherwise the renaming of a foreign
        // group would make this account a member of it.
        if (mGroupNames.remove(frameText(content, "groupname").toLower()))
            mGroupNames.insert(frameText(content, "groupnewname").toLower());
    } else {
        mGroupNames.remove(frameText(content, "deleted_group").toLower());
    }
}

// Every doubt answers false: no home, no right to act as the profile's user, an account name unfit
// for a path, or a login record that validateUser refuses.
bool WebSocketChannel::groupLookUpIsDue() const
{
    constexpr qint64 kGroupCallSeconds = 3600;
    const QString home = UserDatabase::homeDirectoryForUser(mParams.profileName);
    const KVProfileAccess access = KVProfileAccess::forUser(mParams.profileName);
    // The account name becomes part of a file path below, so it must be a plain name before the
    // path is built.
    if (home.isEmpty() || !access.canActAsUser() || !TRUtility::isPlainName(mParams.userName))
        return false;
    // Both files lie in the user's home and are read with that user's rights; the scope has to
    // stay alive until the second one has been read.
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive()
        || !ConnectedChannels::validateUser(PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap()))
        return false;
    const QVariantMap record = PropertyList::readFile(TRLocalizedPath(QStringLiteral("UserGroupCallInfo"), {home, mParams.userName})).toMap();
    const QDateTime last = record.value(QStringLiteral("lastTimeApiCalled")).toDateTime();
    // No record, or one without a readable time, counts as due. Otherwise a full hour must have
    // passed: 3599 seconds is too early, 3600 is due.
    return !last.isValid() || last.secsTo(QDateTime::currentDateTime()) >= kGroupCallSeconds;
}

// Asks the server for the account's groups and returns at once; mGroupNames changes only when the
// answer arrives. Until then, and after any failure, the earlier names stay in force.
void WebSocketChannel::getGroupNameForUser()
{
    if (!DomainResponseHandler::isValidResponse()) {
        trace(QStringLiteral("Proxy Failure:get group name failed"));
        return;
    }
    QString passwd;
    {
        // The password belongs to the hub and is copied under its lock. The lock is released
        // before the request is posted, so nobody waits on it for the network.
        QMutexLocker lock(&mHub->mLock);
        passwd = mHub->mPasswd;
    }
    if (passwd.isEmpty()) {
        trace(QStringLiteral("Group names not asked for User: %1 Profile: %2: the profile is signed out on this computer")
                  .arg(mParams.userName, mParams.profileName));
        return;
    }
    trace(QStringLiteral("Get group name for User: %1 Profile: %2").arg(mParams.userName, mParams.profileName));
    // The channel may be destroyed before the answer comes. The guarded pointer is then null and
    // the callback leaves without touching a member.
    const QPointer<WebSocketChannel> self(this);
    mHub->mExchanges.post(this, DashboardNetwork::userGroupsRequest(mParams.userName, passwd),
                          [self](int failure, const QString &why, const QByteArray &body) {
                              if (!self)
                                  return;
                              QJsonParseError error{};
                              const QJsonDocument reply = QJsonDocument::fromJson(body, &error);
                              // A transport failure is reported ahead of the parse error, since a
                              // body that never arrived does not parse either.
                              if (failure != 0 || error.error != QJsonParseError::NoError) {
                                  self->trace(QStringLiteral("Group names not read (%1) code %2 for User: %3 Profile: %4")
                                                  .arg(failure != 0 ? why : error.errorString())
                                                  .arg(failure != 0 ? failure : int(error.error))
                                                  .arg(self->mParams.userName, self->mParams.profileName));
                                  return;
                              }
                              const QJsonValue groups = reply.object().value(QStringLiteral("grps"));
                              // Without a "grps" text the old names are kept. An empty text is an
                              // answer, and clears them.
                              if (!groups.isString())
                                  return;
                              self->mGroupNames = listOf(groups.toString());
                              // The order of a set is not fixed; sorting makes equal memberships
                              // read alike in the trace.
                              QStringList names = self->mGroupNames.values();
                              names.sort();
                              self->trace(QStringLiteral("Group names of User: %1 Profile: %2 are %3")
                                              .arg(self->mParams.userName, self->mParams.profileName, names.join(QLatin1Char(','))));
                          });
}

// Starts the backup of the one set that is named. For profile "anna", "Default BackupSet_anna"
// starts the online backup with operation type 0, and "LocalBackupSet_anna" the local one with
// types 1 and 8.
void WebSocketChannel::parseProgressChannelData(const QString &browser, const QVariantMap &content)
{
    // Only the channel's own profile's sets answer: a name of any other
    // profile or account does nothing.
    const QString name = frameText(content, "backupsetname");
    if (name.isEmpty())
        return;
    struct Start
    {
        const char *setPrefix;
        const char *kind;
        int operationType;
        int detailedType;
    };
    static const Start kStarts[] = {{"Default BackupSet_", "Online", 0, 0}, {"LocalBackupSet_", "Local", 1, 8}};
    for (const Start &start : kStarts) {
        // The whole name is compared, not its beginning: "LocalBackupSet_annabel" must not start
        // the backup of "anna". The two prefixes differ, so at most one row matches and the loop
        // needs no break.
        if (name != QLatin1String(start.setPrefix) + mParams.profileName)
            continue;
        const QString kind = QLatin1String(start.kind);
        trace(QStringLiteral("Progress channel. %1 Backup Start. \t\t\tbrowser: %2 User: %3 Profile: %4 ")
                  .arg(kind, browser, mParams.userName, mParams.profileName));
        trace(QStringLiteral("%1 Backup Started/  \t\t\tbrowser: %2 User: %3 Profile: %4 ").arg(kind, browser, mParams.userName, mParams.profileName));
        mRequests.performAction(0, {{QStringLiteral("operationType"), start.operationType},
                                    {QStringLiteral("operationStartType"), 0},
                                    {QStringLiteral("operationDetailedType"), start.detailedType}});
    }
}

// Answers what a browser asks, under the "bid" it asked with. False is kept for unknown types,
// which parseData then traces.
bool WebSocketChannel::parseRequest(const QString &type, const QString &bid, const QVariant &content)
{
    const QVariantMap item = content.toMap();
    if (type == QLatin1String("info") || type == QLatin1String("treeview")) {
        const QVariant answer = mRequests.parseWebSockData(content, type);
        if (answer.isValid())
            reply(bid, type, answer);
        // Comes after the answer to the same call, so that the browser gets its info first and
        // then the progress of operations that were already running.
        if (type == QLatin1String("info") && item.value(QStringLiteral("firstcall")).toInt() == 1)
            RemoteDashboardProgress::resendProgressOfRunningOperations(mParams.profileName, mParams.userName);
    } else if (const QString mapped = getChannelTypeFor(type); !mapped.isEmpty()) {
        // A get request is answered under another type than it was asked: "getlog" is answered as
        // "log". Without data no frame is sent, yet the request counts as served.
        if (const QVariant data = getDataForChannel(type); data.isValid())
            reply(bid, mapped, data);
    } else if (type == QLatin1String("errorreport")) {
        // The answer waits for the report's real outcome.
        QPointer<WebSocketChannel> channel(this);
        // An empty reason stands for success. The queued call brings the answer into the channel's
        // own thread, whichever thread reports the outcome.
        mRequests.sendErrorReportClient(item, [channel, bid](const QString &reason) {
            QMetaObject::invokeMethod(
                channel,
                [channel, bid, reason] {
                    // Tested when the queued call runs, because the channel may have gone since
                    // the report was sent.
                    if (channel)
                        channel->reply(bid, QStringLiteral("errorreport"), reason.isEmpty() ? QStringLiteral("success") : QStringLiteral("failed"));
                },
                Qt::QueuedConnection);
        });
    } else if (type == QLatin1String("logdelete")) {
        const bool asked = mRequests.deleteLog(frameText(item, "filename"), frameText(item, "operation"));
        reply(bid, type, asked ? QStringLiteral("success") : QStringLiteral("failed"));
    } else if (type == QLatin1String("logdetail")) {
        reply(bid, type, mRequests.sendLogDetailsOfFile(frameText(item, "filename"), frameText(item, "operation")));
    } else if (type == QLatin1String("getpath")) {
        reply(bid, type, mRequests.getRemoteDestinationPath());
    } else if (type == QLatin1String("setpath")) {
        // This request, both restores and "setdrive" are handed over without a reply from here.
        mRequests.setRestoreLocation(frameText(item, "path"));
    } else if (type == QLatin1String("restore")) {
        mRequests.startOnlineRestoreWithInfo(item, frameText(item, "content"));
    } else if (type == QLatin1String("localrestore")) {
        mRequests.startLocalRestoreWithInfo(item, frameText(item, "content"));
    } else if (type == QLatin1String("setdrive")) {
        mRequests.setLocalBackupDrive(frameText(item, "drive"));
    } else {
        return false;
    }
    return true;
}

// An adoption concerns this computer only if its "did" equals the hub's device ID; then the
// operations running here are stopped.
void WebSocketChannel::parseAdoptdata(const QVariantMap &device)
{
    if (device.isEmpty())
        return;
    trace(QStringLiteral("Found device Info list  \t\t\tdevice Info: %1 ")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(device).toJson(QJsonDocument::Compact))));
    const QString own = mHub->getDeviceIDForUser();
    trace(QStringLiteral("Current Machine device ID is :%1 ").arg(own));
    const QString did = frameText(device, "did");
    // The empty ID is refused first: compared alone, it would equal the hub's own while that is
    // empty too.
    if (did.isEmpty() || did != own)
        return;
    trace(QStringLiteral("Found deviceID:%1 matches current deviceId :%2").arg(did, own));
    RemoteDaemonLink::stopAllOperationOnMachineAdopt(mHub->userName(), did);
}

// All four details must agree to the letter. The same account and machine under another profile
// ends here, with nothing but the two traces.
void WebSocketChannel::parseDeleteComputerData(const QVariantMap &content)
{
    if (content.isEmpty())
        return;
    trace(QStringLiteral("Delete computer request recieved :%1")
              .arg(QString::fromUtf8(QJsonDocument::fromVariant(content).toJson(QJsonDocument::Compact))));
    trace(QStringLiteral("Current computer user:%1 profile:%2 mid:%3 hname:%4 ")
              .arg(mParams.userName, mParams.profileName, mParams.macId, mParams.machineName));
    if (frameText(content, "cname") != mParams.userName || frameText(content, "pname") != mParams.profileName
        || frameText(content, "mid") != mParams.macId || frameText(content, "hname") != mParams.machineName)
        return;
    // Only the four details that named this computer go on: its account
    // and profile are the hub's own.
    QVariantMap data;
    // "aname" is passed along without having been compared. A key missing from the content is
    // still inserted, as empty text, and any further key of the content is dropped.
    for (const char *key : {"aname", "cname", "hname", "mid", "pname"})
        data.insert(QLatin1String(key), frameText(content, key));
    mHub->requestMachineDelete(data);
}

QVariant WebSocketChannel::logList()
{
    return mHub->logRecordsOfProfile();
}

// Sends data that no browser has asked for. With an invalid content the current data is fetched
// instead: "log" leads back through kGetRequests to "getlog" and so to logList.
void WebSocketChannel::pushDataForChannel(const QString &type, const QVariant &content)
{
    // Only progress waits for a browser; the other types are sent whatever the count.
    if (type == QLatin1String("progress") && mConnectedBrowsersCount < 1) {
        trace(QStringLiteral("Push progress failed as connected browsers not found"));
        return;
    }
    QVariant data = content;
    if (!data.isValid())
        for (const auto &[request, answered] : kGetRequests)
            if (answered == type)
                data = getDataForChannel(request);
    // Still invalid if the type has no get request or there is nothing to show; then nothing is
    // sent. The fixed "bid" fills the place of a browser's, as this frame answers none.
    if (data.isValid())
        reply(QStringLiteral("dummy"), type, data);
}

// The empty text means "not a get request"; parseRequest relies on it to try its other types.
QString WebSocketChannel::getChannelTypeFor(const QString &request)
{
    for (const auto &[asked, answered] : kGetRequests)
        if (asked == request)
            return answered;
    return {};
}

// Expects the name of the request ("getsettings"), not that of the answer ("settings"). An unknown
// name gives an invalid value, which the callers take as nothing to send.
QVariant WebSocketChannel::getDataForChannel(const QString &request)
{
    persistentStorageReadWrite *store = persistentStorageReadWrite::persistenceInstance();
    const QString &profile = mParams.profileName;
    const QString &user = mParams.userName;
    QVariant data;
    if (request == QLatin1String("getdefaultbkpset") || request == QLatin1String("getlocalbkpset"))
        data = store->getBackupSetSizeDetailsForBackupType(
            request == QLatin1String("getdefaultbkpset") ? QStringLiteral("OnlineBackupSet") : QStringLiteral("LocalBackupSet"), profile, user,
            RemoteDaemonLink::typeOfUser(user));
    else if (request == QLatin1String("getscheduler"))
        data = store->updateSchedulerInPresesistance(profile, user, 0);
    else if (request == QLatin1String("getsettings"))
        data = store->updateSettingsInPresesistance(profile, user, false);
    else if (request == QLatin1String("getarchivecleanup"))
        data = store->updatePeriodicCleanupSettingsInPresesistance(profile, user, false);
    else if (request == QLatin1String("getlog"))
        data = logList();
    // Nothing to show is no answer.
    if (data.typeId() == QMetaType::QVariantMap && data.toMap().isEmpty())
        return {};
    // Only an empty map was held back above; an empty list is still a valid value and goes out as
    // an answer.
    return data;
}

// Gives "0" whenever the figure cannot be had: no home, no right to act as the user, an unfit
// account name, or a file that is empty or cannot be read. Otherwise the file's text is passed on
// as it stands.
QString WebSocketChannel::localDriveUsedSpace() const
{
    // The file is in the profile's home: read with the profile's rights, so
    // that a link planted there reaches nothing the user could not read.
    const QString home = UserDatabase::homeDirectoryForUser(mParams.profileName);
    const KVProfileAccess access = KVProfileAccess::forUser(mParams.profileName);
    if (home.isEmpty() || !access.canActAsUser() || !TRUtility::isPlainName(mParams.userName))
        return QStringLiteral("0");
    // A plain file of one name, through no link and without waiting on a pipe.
    const QString text = ProfileText::read(access, TRLocalizedPath(QStringLiteral("LocalDriveUsedSpace"), {home, mParams.userName}),
                                           kLongestUsedSpaceFile);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// The frame is JSON in Base64, the same wrapping that parseWebsocketResponse takes off. The "bid"
// goes back unchanged, so that the answer can be matched to the browser that asked.
void WebSocketChannel::reply(const QString &bid, const QString &type, const QVariant &content)
{
    const QVariantMap frame{{QStringLiteral("bid"), bid}, {QStringLiteral("channeltype"), type}, {QStringLiteral("content"), content}};
    sendString(TRUtility::getBase64EncodedStringFromString(TRUtility::getJSONstringFromObject(frame)));
}
