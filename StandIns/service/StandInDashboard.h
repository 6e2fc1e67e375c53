#pragma once
#include "StandIns/service/StandInAccountReplies.h"
#include "StandIns/service/StandInDashboardSocket.h"
#include "StandIns/service/StandInDashboardText.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// The remote-management dashboard, as the computers meet it in the polling
// flow, on the web service's address:
//   "/kavora/viewjsp/RemoteLogin.jsp"  uid, pwd -> {"token"}
//   "/cdpush"   registration of a computer
//   "/push"     alive time ("..._sysalive"), backup statuses ("..._bkpstatus",
//               every one kept in order), the log feed ("<user><mid>_log",
//               kept as "logs" of each profile of the computer) and any
//               other channel content, kept as the last one and counted
//               ("channelPushes")
//   "/sub"      browser list ("<user>_browser"), account status
//               ("..._accstatus"), otherwise nothing new
//   "/cbpush", "/clear"  browser removal
// Bodies begin with "?"; contents are scrambled and sent as they are. A
// token more than ten minutes from the dashboard's clock is refused.
//
// What it learns is kept in a store (a JSON file beside the request log)
// that a dashboard user reads and acts on through "/dashboard/control/...":
//   GET  computers             every computer with its registration, alive
//                              time and status, and per account the counts
//                              of logins, browser polls and refusals
//   POST browser   user, bid, stage[, close=1][, age=seconds]  a browser
//                              opens (showing the computer whose stage it
//                              names; last active age seconds ago) or closes
//   POST olderlist user, on    the account's browser list comes in the
//                              older account type's form (on=1)
//   POST device    user, did, pname, mid[, dtime]  a device record (a
//                              computer took over that device) the browser
//                              poll lists under "device" until a computer
//                              removes it ("/cbpush" with did and rm=1,
//                              counted as "deviceRemovals")
//   ws/...                     the WebSocket side (StandInDashboardSocket)
//   POST refuse    user, count  the account's next polls are refused
//   POST failpush  user, channel, count  the account's next pushes on a
//                              channel ending so ("_bkpstatus") are answered
//                              503 and kept nowhere, as a dashboard that is
//                              briefly down
//   POST lose      user, count  the account's next administrator group
//                              polls ("<parent>#admin") are taken and never
//                              answered, as a lost request
//   POST propagate user, text[, held=1]  item lines another account of the
//                              owner propagated, for the account's "_prop"
//                              channel (held: only in its complete data,
//                              "/sub" "<user>_prop_serv")
//   POST groups    user, groups  the account's groups (comma-separated), as
//                              "/kavora/remote/websock/user_groups" tells them
//   POST clock     offset      the dashboard's clock runs this many seconds
//                              from the machine's (tokens the computers hold
//                              turn stale)
//   POST command   user, stage, bid, channel ("websock", "progress" or "req"),
//                  content[, raw=1]  a browser's command for the computer
//                              whose stage it is, delivered on that browser's
//                              channel (raw: the content as given, not
//                              scrambled); replies {"sequence"}
//   POST backupset user, stage, name, content  the backup set the dashboard
//                              keeps for the computer ("Default BackupSet_<p>"
//                              or "LocalBackupSet_<p>"), one path a line;
//                              the computer's own pushes replace it
//   POST channel   user, stage, bid, channel  what the channel holds: the
//                              commands not yet delivered, the computer's
//                              answers by command sequence, and the progress
//                              items it pushed
// An administrator ("parent") account's side:
//   "/kavorabiz/api/token/getNSToken"  uid, pwd, parent -> {"token"}
//   "/cdpush" with "at"   a sub-account profile registered with the
//                         administrator's console (kept per parent)
//   "/sub" "<parent>_master_prop_grp"       the parent's group messages,
//                         each delivered once with its sequence
//   "/sub" "<parent>_master_prop_serv_grp"  the parent's complete data
// The administrator's exchanges are counted, and refused on request, under
// the account "<parent>#admin"; the control interface has
//   GET  admins                 every parent with its registrations
//   POST admin/group  parent, text   a group message (its lines as given)
//   POST admin/data   parent, xml    the parent's complete data
// "/" (GET) is the plain page for a person (StandInDashboardPage), whose
// buttons post to "/dashboard/page/backup" and "/dashboard/page/stop".
// A browser's channels ("<user><mid><profile><bid>_websock" and
// "..._progress") are polled on "/sub", "/push", "/websock" and
// "/websockr"; a poll that carries content is the computer's answer to the
// last command (websock) or a progress item (push).
class StandInDashboard
{
public:
    StandInDashboard(const StandInConfig &config, const StandInAccountReplies &accounts, const QString &storePath);

    // The reply when the path is the dashboard's.
    std::optional<StandInReply> reply(const QString &path, const QByteArray &method, const QByteArray &body);
    // Starts the WebSocket side on a port of its own.
    bool startSocket(const QSslConfiguration &tls) { return mSocket->start(tls); }

private:
    std::optional<StandInReply> route(const QString &path, const QByteArray &method, const QMap<QString, QString> &form);
    StandInReply login(const QMap<QString, QString> &form);
    StandInReply registration(const QMap<QString, QString> &form);
    StandInReply push(const QMap<QString, QString> &form);
    StandInReply logFeed(const QMap<QString, QString> &form);
    StandInReply sub(const QMap<QString, QString> &form);
    StandInReply removeBrowser(const QMap<QString, QString> &form);
    // The account web host's look-up of an account's groups (uname, and
    // pwd and auth as encrypted fields): {"grps"} once a dashboard user put
    // the account in groups, else no "grps"; counted as "groupLookUps".
    StandInReply userGroups(const QMap<QString, QString> &form);
    StandInReply control(const QString &what, const QMap<QString, QString> &form);
    // The administrator's side.
    StandInReply adminToken(const QMap<QString, QString> &form);
    StandInReply adminRegistration(const QMap<QString, QString> &form);
    std::optional<StandInReply> adminPoll(const QMap<QString, QString> &form);
    StandInReply adminControl(const QString &what, const QMap<QString, QString> &form);
    // A poll or push on a browser's channel; nothing when the channel is
    // not a browser's.
    std::optional<StandInReply> browserChannel(const QString &path, const QMap<QString, QString> &form);
    StandInReply queueCommand(const QMap<QString, QString> &form);
    // The account's propagation channel ("<user>_prop"): each change
    // another account propagated, delivered once with its sequence.
    StandInReply propagationPoll(const QString &user, const QString &token);
    // The account's complete propagated data ("<user>_prop_serv"): every
    // change propagated so far, as one file reply.
    StandInReply propagatedData(const QString &user, const QString &token);
    bool freshToken(const QString &token) const;
    // The computer key and set name of a backup set's channel
    // ("<user><mid><profile>Default BackupSet_<profile>", or the local
    // set's), whose content the dashboard and the computer both write.
    std::optional<std::pair<QString, QString>> backupsetChannel(const QString &channel) const;
    void putBackupset(const QString &computer, const QString &name, const QString &content);
    StandInReply page();
    StandInReply pageButton(const QString &what, const QMap<QString, QString> &form);
    QJsonObject channelRecord(const QString &name) const;
    void putChannel(const QString &name, const QJsonObject &record);
    // The account whose channel the name is, or empty.
    QString accountOfChannel(const QString &channel) const;
    // A hub's channel also takes the refusals ordered for hub channels alone.
    bool tokenAccepted(const QString &account, const QString &token, bool hubChannel = false);
    // Takes one of the refusals a test ordered under that counter.
    bool takeRefusal(const QString &account, const char *counter);
    // Whether the account's push on the channel is one a test ordered to fail.
    bool failsPush(const QString &account, const QString &channel);
    // The account's record (made when missing).
    QJsonObject account(const QString &name);
    qint64 now() const;
    void save() const;

    const StandInAccountReplies &mAccounts;
    StandInDashboardText mText;
    QString mStorePath;
    // "admins": {"<parent>": {"registrations": {"<user><mid><profile>":
    // record}, "group": [{"sequence", "content"}], "nextSequence", "data"}};
    // "computers": {"<user><mid><profile>": record}; "accounts": {"<user>":
    // {"logins", "browserPolls", "refused", "refuseNext", "browsers": {bid:
    // stage}}}; "channels": {"<name>": {"queue": [{"sequence", "content"}],
    // "nextSequence", "answers": {sequence: text}, "progress": [items],
    // "delivered"}}.
    QJsonObject mStore;
    qint64 mClockOffset = 0;
    std::unique_ptr<StandInDashboardSocket> mSocket;
};
