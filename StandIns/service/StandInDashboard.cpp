/*
 * Acts as a dashboard service that computers, administrators and browsers reach through HTTP
 * forms. A request is decoded, offered to the browser channels and then to the routes by path, and
 * the store is written to disk once it has been answered. The shared state is one JSON document,
 * mStore, with sections for computers, accounts, channels and admins. JSON objects are values, so
 * methods take a copy, change it and put it back. A token check may itself write to an account, so
 * a record is read after the check, or given up when the check fails. The control paths prepare
 * what later polls return.
 */
#include "StandIns/service/StandInDashboard.h"

#include "StandIns/service/StandInDashboardPage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// The window on either side of now(): a token stamped 600 seconds ago passes, one stamped 601
// seconds ago does not. tokenAccepted and freshToken share it.
constexpr qint64 kTokenSlackSeconds = 600;

// Turns "a=1&b=2" into a map. Pieces without "=" are dropped, and when a name comes twice the
// later value stays. The cut is at the first "=", so a value may hold more of them: "st=ab=="
// gives "ab==". The body is taken by value because a leading "?" is removed from it.
QMap<QString, QString> formOf(QByteArray body)
{
    if (body.startsWith('?'))
        body.remove(0, 1);
    QMap<QString, QString> form;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (pair.isEmpty() || equals < 0)
            continue;
        // Scrambled contents carry "+" as it is: no form decoding of "+".
        form.insert(QUrl::fromPercentEncoding(pair.left(equals)), QUrl::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return form;
}

// Builds the short answer used for results without content. The code goes out as a string, so
// "4008" is text here and not a number.
StandInReply status(const char *code, const char *type)
{
    return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QLatin1String(code)}, {QStringLiteral("type"), QLatin1String(type)}});
}


// Reads the attributes of the first "item" element met while descending from the root, and stops
// there. Text without one gives an empty map, so callers see missing attributes as empty strings
// or, once converted, as 0.
QMap<QString, QString> itemAttributes(const QString &xml)
{
    QMap<QString, QString> attributes;
    QXmlStreamReader reader(xml);
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("item")) {
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                attributes.insert(attribute.name().toString(), attribute.value().toString());
            break;
        }
    }
    return attributes;
}

} // namespace

// Starts from an empty store: nothing is read back from storePath, and the first save replaces
// what the file held.
StandInDashboard::StandInDashboard(const StandInConfig &config, const StandInAccountReplies &accounts, const QString &storePath)
    : mAccounts(accounts),
      mText(QString::fromStdString(config.section("dashboard")["textPermutation"].toString()),
            QString::fromStdString(config.section("dashboard")["timePermutation"].toString())),
      mStorePath(storePath)
{
    mStore.insert(QStringLiteral("computers"), QJsonObject());
    mStore.insert(QStringLiteral("accounts"), QJsonObject());
    // The socket gets a live reference to mStore and not a copy, so a change made on either side
    // is seen at once by the other. The lambdas capture this, so the object must stay at its
    // address while the socket is in use.
    mSocket = std::make_unique<StandInDashboardSocket>(
        config, StandInDashboardSocket::Dashboard{[this](const QString &user, const QString &token, bool hubChannel) {
                                                      return tokenAccepted(user, token, hubChannel);
                                                  },
                                                  [this]() -> QJsonObject & { return mStore; }, [this] { save(); }});
}

std::optional<StandInReply> StandInDashboard::reply(const QString &path, const QByteArray &method, const QByteArray &body)
{
    const QMap<QString, QString> form = formOf(body);
    // Has to come before route, which also serves "/sub" and "/push". Otherwise a push to a
    // "_progress" channel would be filed as ordinary computer content and its commands would not
    // be delivered.
    std::optional<StandInReply> answer = browserChannel(path, form);
    if (!answer)
        answer = route(path, method, form);
    // Refusals and polls change counters too, so the store is saved after any answer, including an
    // error. A path that nobody claimed leaves the file alone.
    if (answer)
        save();
    return answer;
}

// Chooses the handler by path, and for "/cdpush" also by the form: a field "at" marks an
// administrator's registration, its absence a computer's. Returns nullopt for a path that is not
// served here.
std::optional<StandInReply> StandInDashboard::route(const QString &path, const QByteArray &method, const QMap<QString, QString> &form)
{
    if (path == QLatin1String("/kavora/viewjsp/RemoteLogin.jsp"))
        return login(form);
    if (path == QLatin1String("/kavorabiz/api/token/getNSToken"))
        return adminToken(form);
    if (path == QLatin1String("/cdpush"))
        return form.contains(QStringLiteral("at")) ? adminRegistration(form) : registration(form);
    if (path == QLatin1String("/push"))
        return push(form);
    if (path == QLatin1String("/sub"))
        return sub(form);
    if (path == QLatin1String("/cbpush") || path == QLatin1String("/clear"))
        return removeBrowser(form);
    if (path == QLatin1String("/kavora/remote/websock/user_groups"))
        return userGroups(form);
    if (path == QLatin1String("/") && method == "GET")
        return page();
    // 16 and 19 are the lengths of the two prefixes, so "/dashboard/control/ws/x" reaches control
    // as "ws/x". They must change together with the paths.
    if (path.startsWith(QLatin1String("/dashboard/page/")) && method == "POST")
        return pageButton(path.mid(16), form);
    if (path.startsWith(QLatin1String("/dashboard/control/")))
        return method == "GET" || method == "POST" ? control(path.mid(19), form) : StandInReply{405, "text/plain", "method"};
    return std::nullopt;
}

// Returns a copy of the account's record, adding one with zeroed counters at the first request for
// a name. Changes to the copy are lost unless putAccount stores them. The name is used as given,
// so callers that want one record per account must lower its case themselves.
QJsonObject StandInDashboard::account(const QString &name)
{
    QJsonObject accounts = mStore.value(QStringLiteral("accounts")).toObject();
    if (!accounts.contains(name)) {
        accounts.insert(name, QJsonObject{{QStringLiteral("logins"), 0}, {QStringLiteral("browserPolls"), 0},
                                          {QStringLiteral("refused"), 0}, {QStringLiteral("refuseNext"), 0},
                                          {QStringLiteral("browsers"), QJsonObject()}});
        mStore.insert(QStringLiteral("accounts"), accounts);
    }
    return accounts.value(name).toObject();
}

namespace {

// Replaces the whole record. A copy taken before another method stored the same account would undo
// that change, so read, change and put must not be interleaved with calls such as takeRefusal that
// return true.
void putAccount(QJsonObject &store, const QString &name, const QJsonObject &record)
{
    QJsonObject accounts = store.value(QStringLiteral("accounts")).toObject();
    accounts.insert(name, record);
    store.insert(QStringLiteral("accounts"), accounts);
}

// A missing key counts as 0, so counters need no set-up: the first bump of "failedPushes" stores
// 1.
void bump(QJsonObject &record, const char *key)
{
    record.insert(QLatin1String(key), record.value(QLatin1String(key)).toInt() + 1);
}

} // namespace

// Tokens are issued and checked by this same shifted clock. With the offset moved forward by 3600,
// a token issued just before is 3600 seconds old and falls outside the window.
qint64 StandInDashboard::now() const
{
    return QDateTime::currentSecsSinceEpoch() + mClockOffset;
}

// Checks the password with the name as sent, but counts under the lower-case name, the form in
// which the control paths set refusals.
StandInReply StandInDashboard::login(const QMap<QString, QString> &form)
{
    const QString user = form.value(QStringLiteral("uid")).toLower();
    if (!mAccounts.authenticate(form.value(QStringLiteral("uid")), form.value(QStringLiteral("pwd"))))
        return jsonReply(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid user or password")}});
    // Asked for before "logins" is raised, so a refused request shows up under "refused" and not
    // as a login.
    if (takeRefusal(user, "refuseTokens"))
        return jsonReply(QJsonObject{{QStringLiteral("error"), QStringLiteral("no token now")}});
    QJsonObject record = account(user);
    bump(record, "logins");
    putAccount(mStore, user, record);
    return jsonReply(QJsonObject{{QStringLiteral("token"), mText.token(now())}});
}

// Spends one ordered refusal if the named counter has any left, and returns true when the caller
// must refuse. A count of 2 refuses two requests and lets the third pass. Both counters change in
// one copy and are stored together; when nothing is left the record is not changed.
bool StandInDashboard::takeRefusal(const QString &name, const char *counter)
{
    QJsonObject record = account(name);
    const int left = record.value(QLatin1String(counter)).toInt();
    if (left <= 0)
        return false;
    record.insert(QLatin1String(counter), left - 1);
    bump(record, "refused");
    putAccount(mStore, name, record);
    return true;
}

// Works like takeRefusal, but for pushes that are to fail as if the service were busy, and only
// where the channel ends with the ordered suffix. With "setting" ordered, a push to
// "ann77Main_sch" goes through and spends nothing.
bool StandInDashboard::failsPush(const QString &name, const QString &channel)
{
    QJsonObject record = account(name);
    const int left = record.value(QStringLiteral("failPushes")).toInt();
    if (left <= 0 || !channel.endsWith(record.value(QStringLiteral("failPushChannel")).toString()))
        return false;
    record.insert(QStringLiteral("failPushes"), left - 1);
    bump(record, "failedPushes");
    putAccount(mStore, name, record);
    return true;
}

// Decides on a token in three steps: its time, then refusals ordered for hub channels, then
// general ones. It returns at the first refusal, so one request spends at most one ordered
// refusal. Because a call can spend a counter, it must be made once per request.
bool StandInDashboard::tokenAccepted(const QString &name, const QString &token, bool hubChannel)
{
    const qint64 seconds = mText.seconds(token);
    // A stale token, or one that yields no positive time, is counted as refused but leaves the
    // ordered refusals for requests that would otherwise have passed.
    if (seconds <= 0 || qAbs(seconds - now()) > kTokenSlackSeconds) {
        QJsonObject record = account(name);
        bump(record, "refused");
        putAccount(mStore, name, record);
        return false;
    }
    if (hubChannel && takeRefusal(name, "refuseChannels"))
        return false;
    return !takeRefusal(name, "refuseNext");
}

// A channel name begins with the key of its computer, so the first key that is a prefix of it
// gives the account. For "ann77Main_setting" that is the record "ann77Main". The result is empty
// until the computer has been registered or recorded.
QString StandInDashboard::accountOfChannel(const QString &channel) const
{
    const QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
    for (auto it = computers.constBegin(); it != computers.constEnd(); ++it) {
        if (channel.startsWith(it.key()))
            return it.value().toObject().value(QStringLiteral("cname")).toString();
    }
    return {};
}

// Asks for proof twice: the encrypted password must be right, and the encrypted "auth" must hold
// the same user name, compared without regard to case.
StandInReply StandInDashboard::userGroups(const QMap<QString, QString> &form)
{
    const QString user = form.value(QStringLiteral("uname"));
    if (!mAccounts.authenticate(user, mAccounts.readTwoStepField(form.value(QStringLiteral("pwd"))))
        || mAccounts.readTwoStepField(form.value(QStringLiteral("auth"))).compare(user, Qt::CaseInsensitive) != 0)
        return jsonReply(QJsonObject{{QStringLiteral("message"), QStringLiteral("FAILURE")}});
    QJsonObject record = account(user.toLower());
    bump(record, "groupLookUps");
    putAccount(mStore, user.toLower(), record);
    // No groups set is still a success, told by the message alone. Once they are set, the answer
    // carries "grps" without a message.
    if (!record.contains(QStringLiteral("groups")))
        return jsonReply(QJsonObject{{QStringLiteral("message"), QStringLiteral("SUCCESS")}});
    return jsonReply(QJsonObject{{QStringLiteral("grps"), record.value(QStringLiteral("groups"))}});
}

// Adds or refreshes a computer. The empty name is refused before the token check, which would
// otherwise create an account record for it.
StandInReply StandInDashboard::registration(const QMap<QString, QString> &form)
{
    const QString user = form.value(QStringLiteral("cname"));
    if (user.isEmpty() || !tokenAccepted(user, form.value(QStringLiteral("st"))))
        return status("4001", "user authentication failed");
    // The key joins account, machine and profile: "ann", "77" and "Main" give "ann77Main". Channel
    // names are built on it, and the other methods find the computer by it.
    const QString key = user + form.value(QStringLiteral("mid")) + form.value(QStringLiteral("pname"));
    QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
    // Starting from the existing record keeps the statuses, channels and logs already collected
    // when a computer registers again. The listed fields are overwritten, with an empty string for
    // those the form lacks.
    QJsonObject record = computers.value(key).toObject();
    for (const char *field : {"cname", "aname", "pname", "mid", "ver", "hname", "nname", "type", "ct"})
        record.insert(QLatin1String(field), form.value(QLatin1String(field)));
    record.insert(QStringLiteral("registeredAt"), now());
    bump(record, "registrations");
    computers.insert(key, record);
    mStore.insert(QStringLiteral("computers"), computers);
    return status("cff2ca4a", "ok");
}

// Files what a computer sends under the record that its channel name points to. The order of the
// steps matters: log feeds, unknown computers, ordered failures, the token, and then the content
// by kind of channel.
StandInReply StandInDashboard::push(const QMap<QString, QString> &form)
{
    const QString channel = form.value(QStringLiteral("cname"));
    // A log channel such as "ann77_log" has no profile in its name, so no computer key would be a
    // prefix of it and the look-up below would answer "noop".
    if (channel.endsWith(QLatin1String("_log")))
        return logFeed(form);
    const QString user = accountOfChannel(channel);
    if (user.isEmpty())
        return status("4008", "noop");
    // Comes before the token check, so a push that fails as busy does not also spend an ordered
    // refusal.
    if (failsPush(user, channel))
        return {503, "text/plain", "busy"};
    if (!tokenAccepted(user, form.value(QStringLiteral("st"))))
        return status("4001", "user authentication failed");
    const QString text = mText.unscramble(form.value(QStringLiteral("content")));
    // Must come before the cut at the last "_", because set names contain one themselves:
    // "ann77MainDefault BackupSet_Main" would be cut into a key that belongs to no computer.
    if (std::optional<std::pair<QString, QString>> set = backupsetChannel(channel)) {
        putBackupset(set->first, set->second, text);
        return status("cff2ca4a", "ok");
    }
    // Cutting at the last "_" lets a profile name contain underscores: "ann77My_PC_setting" gives
    // the key "ann77My_PC" and the channel "setting".
    const qsizetype cut = channel.lastIndexOf(QLatin1Char('_'));
    const QString key = channel.left(cut);
    QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
    QJsonObject record = computers.value(key).toObject();
    if (channel.endsWith(QLatin1String("_sysalive"))) {
        record.insert(QStringLiteral("aliveTime"), itemAttributes(text).value(QStringLiteral("alivetime")).toLongLong());
        record.insert(QStringLiteral("aliveReceivedAt"), now());
        bump(record, "alivePushes");
    } else if (channel.endsWith(QLatin1String("_bkpstatus"))) {
        // Status pushes are collected in order of arrival, whereas the other channels below keep
        // just their latest text and a count.
        QJsonArray statuses = record.value(QStringLiteral("statuses")).toArray();
        QJsonObject entry;
        const QMap<QString, QString> attributes = itemAttributes(text);
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            entry.insert(it.key(), it.value());
        statuses.append(entry);
        record.insert(QStringLiteral("statuses"), statuses);
    } else {
        QJsonObject channels = record.value(QStringLiteral("channels")).toObject();
        channels.insert(channel.mid(cut + 1), text);
        record.insert(QStringLiteral("channels"), channels);
        QJsonObject pushes = record.value(QStringLiteral("channelPushes")).toObject();
        pushes.insert(channel.mid(cut + 1), pushes.value(channel.mid(cut + 1)).toInt() + 1);
        record.insert(QStringLiteral("channelPushes"), pushes);
    }
    // accountOfChannel accepts a mere prefix, so "ann77MainX_setting" gets this far although no
    // computer has the key "ann77MainX". Such a push is answered with "ok" but adds no record.
    if (computers.contains(key)) {
        computers.insert(key, record);
        mStore.insert(QStringLiteral("computers"), computers);
    }
    return status("cff2ca4a", "ok");
}

// Replaces the stored logs of a computer with those of the feed. The name "ann77_log" without its
// last 4 characters is compared with account and machine id joined, so the profiles "Main" and
// "Other" of machine 77 both match.
StandInReply StandInDashboard::logFeed(const QMap<QString, QString> &form)
{
    // The feed names the account and computer, not the profile: it is kept
    // with every profile of that computer.
    const QString computer = form.value(QStringLiteral("cname")).chopped(4);
    QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
    QString user;
    for (auto it = computers.begin(); it != computers.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        if (record.value(QStringLiteral("cname")).toString() + record.value(QStringLiteral("mid")).toString() == computer)
            user = record.value(QStringLiteral("cname")).toString();
    }
    if (user.isEmpty())
        return status("4008", "noop");
    if (failsPush(user, form.value(QStringLiteral("cname"))))
        return {503, "text/plain", "busy"};
    if (!tokenAccepted(user, form.value(QStringLiteral("st"))))
        return status("4001", "user authentication failed");
    // An unreadable feed is turned away before the store is touched, so the earlier logs remain.
    const std::optional<QString> text = mText.unpackLogs(form.value(QStringLiteral("content")));
    if (!text)
        return {400, "text/plain", "the log feed is not a packed text"};
    // Each line holds one item, whose attributes become one JSON entry. Blank lines are skipped; a
    // line without an item still adds an empty entry.
    QJsonArray logs;
    for (const QString &line : text->split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        QJsonObject entry;
        const QMap<QString, QString> attributes = itemAttributes(line);
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            entry.insert(it.key(), it.value());
        logs.append(entry);
    }
    // The iterator changes the local copy of the computers, which takes effect with the insert
    // after the loop. The checks above write to accounts only, so this copy is still current.
    for (auto it = computers.begin(); it != computers.end(); ++it) {
        QJsonObject record = it.value().toObject();
        if (record.value(QStringLiteral("cname")).toString() + record.value(QStringLiteral("mid")).toString() != computer)
            continue;
        record.insert(QStringLiteral("logs"), logs);
        bump(record, "logFeeds");
        it.value() = record;
    }
    mStore.insert(QStringLiteral("computers"), computers);
    return status("cff2ca4a", "ok");
}

// Answers a poll by the ending of its channel name. Lengths such as 5, 10 and 8 are those of the
// endings cut off to get the account: "ann_browser" without 8 characters is "ann".
StandInReply StandInDashboard::sub(const QMap<QString, QString> &form)
{
    if (std::optional<StandInReply> admin = adminPoll(form))
        return *admin;
    const QString channel = form.value(QStringLiteral("cname"));
    if (channel.endsWith(QLatin1String("_prop")))
        return propagationPoll(channel.chopped(5), form.value(QStringLiteral("st")));
    if (channel.endsWith(QLatin1String("_prop_serv")))
        return propagatedData(channel.chopped(10), form.value(QStringLiteral("st")));
    if (channel.endsWith(QLatin1String("_browser"))) {
        const QString user = channel.chopped(8);
        // The poll refusal is asked for only when the token has passed, so one request does not
        // spend two refusals.
        if (!tokenAccepted(user, form.value(QStringLiteral("st"))) || takeRefusal(user, "refusePolls"))
            return status("4001", "user authentication failed");
        // Read after the checks, which may have written to this account, and stored at once so
        // that the poll is counted even when the answer is "noop".
        QJsonObject record = account(user);
        bump(record, "browserPolls");
        putAccount(mStore, user, record);
        const QJsonObject open = record.value(QStringLiteral("browsers")).toObject();
        const QJsonArray devices = record.value(QStringLiteral("devices")).toArray();
        if (open.isEmpty() && devices.isEmpty())
            return status("4008", "noop");
        const QJsonObject ages = record.value(QStringLiteral("browserAges")).toObject();
        QJsonArray browsers;
        QStringList pieces;
        for (auto it = open.constBegin(); it != open.constEnd(); ++it) {
            // Ages are kept in seconds and turned into a time at each poll: with now() at 1000 and
            // an age of 30, the time is 970. A browser without an age gets the present time.
            const qint64 time = now() - ages.value(it.key()).toInteger();
            browsers.append(QJsonObject{{QStringLiteral("bid"), it.key()}, {QStringLiteral("time"), time},
                                        {QStringLiteral("stage"), it.value().toString()}});
            pieces << mText.scramble(QStringLiteral("<item browserid=\"%1\" time=\"%2\" stage=\"%3\"/>").arg(it.key()).arg(time).arg(it.value().toString()));
        }
        // The older account type: a list whose first element carries the
        // browsers as transformed items joined by "###".
        if (record.value(QStringLiteral("olderList")).toBool())
            return {200, "application/json",
                    QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("35fabc48")},
                                                         {QStringLiteral("type"), QStringLiteral("data")},
                                                         {QStringLiteral("730c560e"), pieces.join(QStringLiteral("###"))}}})
                        .toJson(QJsonDocument::Compact)};
        // "browser" is present even when it is empty, while "device" appears only when there is
        // one.
        QJsonObject content{{QStringLiteral("browser"), browsers}};
        if (!devices.isEmpty())
            content.insert(QStringLiteral("device"), devices);
        return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("35fabc48")},
                                {QStringLiteral("type"), QStringLiteral("data")},
                                {QStringLiteral("730c560e"), content}});
    }
    if (channel.endsWith(QLatin1String("_accstatus"))) {
        const QString user = accountOfChannel(channel);
        if (!tokenAccepted(user, form.value(QStringLiteral("st"))))
            return status("4001", "user authentication failed");
        const QString kept = mStore.value(QStringLiteral("computers")).toObject().value(channel.chopped(int(qstrlen("_accstatus"))))
                                 .toObject().value(QStringLiteral("accountStatus")).toString();
        // Without a status the code falls through to the closing "noop".
        if (!kept.isEmpty())
            return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("14bc1004")},
                                    {QStringLiteral("type"), QStringLiteral("file")},
                                    {QStringLiteral("730c560e"), mText.scramble(kept)}});
    }
    if (std::optional<std::pair<QString, QString>> set = backupsetChannel(channel)) {
        const QString user = accountOfChannel(channel);
        if (!tokenAccepted(user, form.value(QStringLiteral("st"))))
            return status("4001", "user authentication failed");
        const QJsonValue content = mStore.value(QStringLiteral("computers")).toObject().value(set->first).toObject()
                                       .value(QStringLiteral("backupsets")).toObject().value(set->second);
        // Asks whether the set was ever stored, not whether it is empty: a set stored as an empty
        // text is still delivered as data.
        if (content.isUndefined())
            return status("4008", "noop");
        return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("35fabc48")},
                                {QStringLiteral("type"), QStringLiteral("data")},
                                {QStringLiteral("730c560e"), mText.scramble(content.toString())}});
    }
    // A computer's settings and schedules as it last pushed them (or as a
    // recorded computer has them): what a computer taking over its device
    // pulls.
    for (const QString &suffix : {QStringLiteral("setting"), QStringLiteral("sch")}) {
        // The "_" is part of the test, so a name that merely ends in the letters "sch" does not
        // count. The same character is the extra 1 cut off below to get the computer's key.
        if (!channel.endsWith(QLatin1Char('_') + suffix))
            continue;
        const QString user = accountOfChannel(channel);
        if (!tokenAccepted(user, form.value(QStringLiteral("st"))))
            return status("4001", "user authentication failed");
        const QString kept = mStore.value(QStringLiteral("computers")).toObject().value(channel.chopped(suffix.size() + 1)).toObject()
                                 .value(QStringLiteral("channels")).toObject().value(suffix).toString();
        if (kept.isEmpty())
            return status("4008", "noop");
        return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("35fabc48")},
                                {QStringLiteral("type"), QStringLiteral("data")},
                                {QStringLiteral("730c560e"), mText.scramble(kept)}});
    }
    // Every other channel: nothing kept for it.
    return status("4008", "noop");
}

// Serves three cases on the account named before the first "_" of the channel. Without "did" it
// just raises a counter; with "did" it adds a device record, or removes one when "rm" is 1. The
// changed copy is stored once, at the end.
StandInReply StandInDashboard::removeBrowser(const QMap<QString, QString> &form)
{
    const QString channel = form.value(QStringLiteral("cname"));
    const QString user = channel.section(QLatin1Char('_'), 0, 0);
    QJsonObject record = account(user);
    const QString device = form.value(QStringLiteral("did"));
    if (device.isEmpty()) {
        bump(record, "browserRemovals");
    } else if (form.value(QStringLiteral("rm")) != QLatin1String("1")) {
        // A computer took over the device: the record is listed to every
        // computer of the account by the browser poll, with the device id
        // as the computers have it (without the wrapping of four characters
        // on either side).
        if (!tokenAccepted(user, form.value(QStringLiteral("st"))))
            return status("4001", "user authentication failed");
        // Something must remain between the two wrappings of 4 characters: "abcdDEV1wxyz" has 12
        // and gives "DEV1", while 8 or fewer would leave nothing.
        if (device.size() <= 8)
            return status("4004", "device id not wrapped");
        QJsonArray devices = record.value(QStringLiteral("devices")).toArray();
        devices.append(QJsonObject{{QStringLiteral("did"), device.mid(4, device.size() - 8)},
                                   {QStringLiteral("pname"), form.value(QStringLiteral("pname"))},
                                   {QStringLiteral("mid"), form.value(QStringLiteral("mid"))},
                                   {QStringLiteral("dtime"), form.value(QStringLiteral("dtime")).toLongLong()}});
        record.insert(QStringLiteral("devices"), devices);
        bump(record, "devicePushes");
    } else if (form.value(QStringLiteral("rm")) == QLatin1String("1")) {
        // A device record goes from the account's list: the one of that
        // device and computer.
        QJsonArray devices;
        // Builds the list anew from the entries that differ in device or machine, so the same
        // device on another computer stays. The id is compared as sent, without the unwrapping
        // done above.
        for (const QJsonValue &entry : record.value(QStringLiteral("devices")).toArray())
            if (entry.toObject().value(QStringLiteral("did")).toString() != device
                || entry.toObject().value(QStringLiteral("mid")).toString() != form.value(QStringLiteral("mid")))
                devices.append(entry);
        record.insert(QStringLiteral("devices"), devices);
        bump(record, "deviceRemovals");
    }
    putAccount(mStore, user, record);
    return status("content stored", "content stored");
}

// Carries out the orders that set the scene for later requests, or shows what has been collected.
// The orders handled first name a computer, a channel or nothing at all; those after the user
// check share one account record that is stored at the end.
StandInReply StandInDashboard::control(const QString &what, const QMap<QString, QString> &form)
{
    if (what.startsWith(QLatin1String("ws/")))
        return mSocket->control(what.mid(3), form);
    // Catches "admins" as well as the "admin/..." orders, which adminControl tells apart.
    if (what.startsWith(QLatin1String("admin")))
        return adminControl(what, form);
    if (what == QLatin1String("computers")) {
        QJsonArray computers;
        for (const QJsonValue &computer : mStore.value(QStringLiteral("computers")).toObject())
            computers.append(computer);
        return jsonReply(QJsonObject{{QStringLiteral("computers"), computers},
                                {QStringLiteral("accounts"), mStore.value(QStringLiteral("accounts"))}});
    }
    if (what == QLatin1String("command"))
        return queueCommand(form);
    if (what == QLatin1String("channel")) {
        // The name must be put together exactly as in queueCommand, or a different, empty record
        // is shown. "stage" is the computer's key without the account: machine id and profile.
        const QString name = form.value(QStringLiteral("user")).toLower() + form.value(QStringLiteral("stage"))
                             + form.value(QStringLiteral("bid")) + QLatin1Char('_') + form.value(QStringLiteral("channel"));
        return jsonReply(channelRecord(name));
    }
    // A computer the dashboard knows from before (one whose device another
    // computer may take over), with a channel's content as it pushed it.
    if (what == QLatin1String("record")) {
        const QString user = form.value(QStringLiteral("user")).toLower();
        const QString computer = user + form.value(QStringLiteral("mid")) + form.value(QStringLiteral("pname"));
        QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
        // A known computer is extended, not replaced, so repeated calls can add one channel after
        // another. The three fields set here are the parts of the key, which other methods read
        // from the record.
        QJsonObject record = computers.value(computer).toObject();
        record.insert(QStringLiteral("cname"), user);
        record.insert(QStringLiteral("mid"), form.value(QStringLiteral("mid")));
        record.insert(QStringLiteral("pname"), form.value(QStringLiteral("pname")));
        if (!form.value(QStringLiteral("channel")).isEmpty()) {
            QJsonObject channels = record.value(QStringLiteral("channels")).toObject();
            channels.insert(form.value(QStringLiteral("channel")), form.value(QStringLiteral("content")));
            record.insert(QStringLiteral("channels"), channels);
        }
        computers.insert(computer, record);
        mStore.insert(QStringLiteral("computers"), computers);
        return jsonReply(QJsonObject{{QStringLiteral("done"), true}});
    }
    if (what == QLatin1String("backupset")) {
        const QString computer = form.value(QStringLiteral("user")).toLower() + form.value(QStringLiteral("stage"));
        // putBackupset would create a computer that does not exist, with none of the fields the
        // look-ups rely on, so the key is checked first.
        if (!mStore.value(QStringLiteral("computers")).toObject().contains(computer))
            return {404, "text/plain", "no such computer"};
        putBackupset(computer, form.value(QStringLiteral("name")), form.value(QStringLiteral("content")));
        return jsonReply(QJsonObject{{QStringLiteral("done"), true}});
    }
    // The account status a dashboard user set for the computer
    // ("<item disable=.. block=.. hiddenFlag=../>"), answered on its
    // account-status channel.
    if (what == QLatin1String("accstatus")) {
        const QString computer = form.value(QStringLiteral("user")).toLower() + form.value(QStringLiteral("stage"));
        QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
        if (!computers.contains(computer))
            return status("4004", "no such computer");
        QJsonObject record = computers.value(computer).toObject();
        record.insert(QStringLiteral("accountStatus"), form.value(QStringLiteral("content")));
        computers.insert(computer, record);
        mStore.insert(QStringLiteral("computers"), computers);
        return jsonReply(QJsonObject{{QStringLiteral("done"), true}});
    }
    if (what == QLatin1String("clock")) {
        // Sets the offset and does not add to the earlier one. 0 returns to real time, and so does
        // a value that is not a number.
        mClockOffset = form.value(QStringLiteral("offset")).toLongLong();
        return jsonReply(QJsonObject{{QStringLiteral("done"), true}});
    }
    const QString user = form.value(QStringLiteral("user")).toLower();
    if (user.isEmpty())
        return {400, "text/plain", "user missing"};
    // One copy for the branches below. They change it and fall out of the chain to the common
    // putAccount, except for "groups", which stores and returns by itself, and an unknown order,
    // which leaves without storing.
    QJsonObject record = account(user);
    if (what == QLatin1String("groups")) {
        record.insert(QStringLiteral("groups"), form.value(QStringLiteral("groups")));
        putAccount(mStore, user, record);
        return jsonReply(QJsonObject{{QStringLiteral("done"), true}});
    }
    if (what == QLatin1String("propagate")) {
        // Every change is kept for the account's complete data; "held=1"
        // keeps it there only, as a change the live channel missed.
        const QString text = form.value(QStringLiteral("text"));
        const QString kept = record.value(QStringLiteral("propagated")).toString();
        // Lines are joined by "\r\n" without a leading one: "a" and then "b" give "a\r\nb".
        // propagatedData hands out this text whole.
        record.insert(QStringLiteral("propagated"), kept.isEmpty() ? text : kept + QStringLiteral("\r\n") + text);
        if (form.value(QStringLiteral("held")) != QLatin1String("1")) {
            QJsonArray queue = record.value(QStringLiteral("propagation")).toArray();
            // Numbering starts at 1 and goes on after the queue has been emptied, because the next
            // number is kept apart from it. Held changes take no number.
            const int sequence = record.value(QStringLiteral("nextPropagation")).toInt(1);
            queue.append(QJsonObject{{QStringLiteral("sequence"), sequence}, {QStringLiteral("content"), mText.scramble(text)}});
            record.insert(QStringLiteral("propagation"), queue);
            record.insert(QStringLiteral("nextPropagation"), sequence + 1);
        }
    } else if (what == QLatin1String("browser")) {
        QJsonObject browsers = record.value(QStringLiteral("browsers")).toObject();
        QJsonObject ages = record.value(QStringLiteral("browserAges")).toObject();
        if (form.value(QStringLiteral("close")) == QLatin1String("1"))
            browsers.remove(form.value(QStringLiteral("bid")));
        else
            browsers.insert(form.value(QStringLiteral("bid")), form.value(QStringLiteral("stage")));
        // The age is noted for a closed browser too; this has no effect on the poll, which walks
        // through "browsers" and looks up the ages of those alone.
        ages.insert(form.value(QStringLiteral("bid")), form.value(QStringLiteral("age")).toLongLong());
        record.insert(QStringLiteral("browsers"), browsers);
        record.insert(QStringLiteral("browserAges"), ages);
    } else if (what == QLatin1String("device")) {
        // The id is stored as given, so it is passed here without the wrapping that removeBrowser
        // takes off. "dtime" is left out when not sent, and does not turn into 0.
        QJsonObject device{{QStringLiteral("did"), form.value(QStringLiteral("did"))},
                           {QStringLiteral("pname"), form.value(QStringLiteral("pname"))},
                           {QStringLiteral("mid"), form.value(QStringLiteral("mid"))}};
        if (form.contains(QStringLiteral("dtime")))
            device.insert(QStringLiteral("dtime"), form.value(QStringLiteral("dtime")).toLongLong());
        QJsonArray devices = record.value(QStringLiteral("devices")).toArray();
        devices.append(device);
        record.insert(QStringLiteral("devices"), devices);
    } else if (what == QLatin1String("olderlist")) {
        record.insert(QStringLiteral("olderList"), form.value(QStringLiteral("on")) == QLatin1String("1"));
    } else if (what == QLatin1String("refuse")) {
        // "only=poll" refuses the polls alone (an administrator's group
        // polls, an account's browser poll), not the registrations, pushes
        // and feeds that go beside them; "only=channel" the hubs' channel
        // connections alone, not the store's; "only=token" the account's
        // token requests, answered without a token.
        const QString only = form.value(QStringLiteral("only"));
        const QString counter = only == QLatin1String("poll")      ? QStringLiteral("refusePolls")
                                : only == QLatin1String("channel") ? QStringLiteral("refuseChannels")
                                : only == QLatin1String("token")   ? QStringLiteral("refuseTokens")
                                                                   : QStringLiteral("refuseNext");
        // The count replaces what was left from an earlier order, so 0 cancels it.
        record.insert(counter, form.value(QStringLiteral("count")).toInt());
    } else if (what == QLatin1String("failpush")) {
        record.insert(QStringLiteral("failPushChannel"), form.value(QStringLiteral("channel")));
        record.insert(QStringLiteral("failPushes"), form.value(QStringLiteral("count")).toInt());
    } else if (what == QLatin1String("lose")) {
        // adminPoll is where this counter is spent, under the administrators' own account name, so
        // the user to give for the parent "boss" is "boss#admin".
        record.insert(QStringLiteral("losePolls"), form.value(QStringLiteral("count")).toInt());
    } else {
        return {404, "text/plain", "no such control"};
    }
    putAccount(mStore, user, record);
    return jsonReply(QJsonObject{{QStringLiteral("done"), true}});
}

// Writes the whole store each time. QSaveFile collects the text in a temporary file and commit
// puts it in place, so a reader finds either the old or the new content; without commit the file
// would not change. If it cannot be opened, the store lives on in memory alone.
void StandInDashboard::save() const
{
    QSaveFile file(mStorePath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(mStore).toJson());
        file.commit();
    }
}

// ---------------------------------------------------------------- browser channels

QJsonObject StandInDashboard::channelRecord(const QString &name) const
{
    // An unknown name gives an empty object, and asking for it does not create a record.
    return mStore.value(QStringLiteral("channels")).toObject().value(name).toObject();
}

void StandInDashboard::putChannel(const QString &name, const QJsonObject &record)
{
    QJsonObject channels = mStore.value(QStringLiteral("channels")).toObject();
    channels.insert(name, record);
    mStore.insert(QStringLiteral("channels"), channels);
}

// Puts a command at the end of a browser channel's queue and answers with its number. The computer
// need not be registered yet, but browserChannel delivers nothing until it is.
StandInReply StandInDashboard::queueCommand(const QMap<QString, QString> &form)
{
    const QString channel = form.value(QStringLiteral("channel"));
    if (channel != QLatin1String("websock") && channel != QLatin1String("progress") && channel != QLatin1String("req"))
        return {400, "text/plain", "channel is websock, progress or req"};
    const QString name = form.value(QStringLiteral("user")).toLower() + form.value(QStringLiteral("stage"))
                         + form.value(QStringLiteral("bid")) + QLatin1Char('_') + channel;
    QJsonObject record = channelRecord(name);
    // The first command of a channel gets 1. Numbers are not used again after delivery, so each
    // answer can be filed under the command it belongs to.
    const int sequence = record.value(QStringLiteral("nextSequence")).toInt(1);
    const QString content = form.value(QStringLiteral("content"));
    QJsonArray queue = record.value(QStringLiteral("queue")).toArray();
    // Content is scrambled when it is queued, so delivery passes it on unchanged. With "raw" set
    // to 1 it goes out exactly as given.
    queue.append(QJsonObject{{QStringLiteral("sequence"), sequence},
                             {QStringLiteral("content"), form.value(QStringLiteral("raw")) == QLatin1String("1") ? content
                                                                                                          : mText.scramble(content)}});
    record.insert(QStringLiteral("queue"), queue);
    record.insert(QStringLiteral("nextSequence"), sequence + 1);
    putChannel(name, record);
    return jsonReply(QJsonObject{{QStringLiteral("sequence"), sequence}});
}

// Handles both directions of a browser channel in one request: the content, if there is any, is
// what the computer reports, and the reply carries its next command. Both path and channel ending
// must fit; otherwise nullopt lets route try.
std::optional<StandInReply> StandInDashboard::browserChannel(const QString &path, const QMap<QString, QString> &form)
{
    static const QStringList paths{QStringLiteral("/sub"), QStringLiteral("/push"), QStringLiteral("/websock"),
                                   QStringLiteral("/websockr")};
    const QString name = form.value(QStringLiteral("cname"));
    const bool progress = name.endsWith(QLatin1String("_progress"));
    if (!paths.contains(path) || !(progress || name.endsWith(QLatin1String("_websock")) || name.endsWith(QLatin1String("_req"))))
        return std::nullopt;
    const QString user = accountOfChannel(name);
    if (user.isEmpty())
        return status("4008", "noop");
    if (!tokenAccepted(user, form.value(QStringLiteral("st"))))
        return status("4001", "user authentication failed");
    QJsonObject record = channelRecord(name);
    const QString content = form.value(QStringLiteral("content"));
    if (!content.isEmpty()) {
        const QString text = mText.unscramble(content);
        // A progress report is acknowledged and nothing more. Commands queued on the progress
        // channel go out on a request without content.
        if (progress) {
            QJsonArray items = record.value(QStringLiteral("progress")).toArray();
            items.append(text);
            record.insert(QStringLiteral("progress"), items);
            putChannel(name, record);
            return status("cff2ca4a", "ok");
        }
        // The answer to the last command delivered; a repeat of it
        // replaces it.
        QJsonObject answers = record.value(QStringLiteral("answers")).toObject();
        // After command 3 was delivered, the answer is filed under "3", and sending it again
        // overwrites that entry. Content that arrives before any command goes under "0".
        answers.insert(QString::number(record.value(QStringLiteral("delivered")).toInt()), text);
        record.insert(QStringLiteral("answers"), answers);
    }
    QJsonArray queue = record.value(QStringLiteral("queue")).toArray();
    // The record is stored even though there is no command to send, because an answer may just
    // have been added to it.
    if (queue.isEmpty()) {
        putChannel(name, record);
        return status("4008", "noop");
    }
    // The oldest command leaves the queue as it is handed out, so it is sent once. Its number is
    // kept as "delivered" so that the next content can be matched to it.
    const QJsonObject next = queue.takeAt(0).toObject();
    record.insert(QStringLiteral("queue"), queue);
    record.insert(QStringLiteral("delivered"), next.value(QStringLiteral("sequence")));
    putChannel(name, record);
    return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("35fabc48")},
                            {QStringLiteral("type"), QStringLiteral("data")},
                            {QStringLiteral("7a36226d"), next.value(QStringLiteral("sequence"))},
                            {QStringLiteral("730c560e"), next.value(QStringLiteral("content"))}});
}

// ---------------------------------------------------------------- the page

StandInReply StandInDashboard::page()
{
    // The page watches every computer as a browser of its own, so that the
    // computers send it their progress.
    const QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
    const QString bid = QLatin1String(StandInDashboardPage::kBrowserId);
    // Listing the page under "browsers" is what makes the account's browser poll report it to the
    // computers. The stage has the same form as in channel names, machine id and profile.
    // Reloading the page overwrites the entry and adds no second one.
    for (const QJsonValue &value : computers) {
        const QJsonObject computer = value.toObject();
        const QString user = computer.value(QStringLiteral("cname")).toString();
        QJsonObject record = account(user);
        QJsonObject browsers = record.value(QStringLiteral("browsers")).toObject();
        browsers.insert(bid, computer.value(QStringLiteral("mid")).toString() + computer.value(QStringLiteral("pname")).toString());
        record.insert(QStringLiteral("browsers"), browsers);
        putAccount(mStore, user, record);
    }
    // The render step asks for progress by computer key. Key, browser id and "_progress" make up
    // the channel name under which browserChannel filed the reports, so "ann77Main" finds its own.
    const QByteArray html = StandInDashboardPage::render(computers, [&](const QString &key) {
        return channelRecord(key + bid + QStringLiteral("_progress")).value(QStringLiteral("progress")).toArray();
    });
    return {200, "text/html; charset=utf-8", html};
}

// Turns a button of the page into a form for queueCommand, addressed to the page's own browser id.
// A name other than "backup" or "stop" gets 404 and queues nothing.
StandInReply StandInDashboard::pageButton(const QString &what, const QMap<QString, QString> &form)
{
    QMap<QString, QString> command{{QStringLiteral("user"), form.value(QStringLiteral("user"))},
                                   {QStringLiteral("stage"), form.value(QStringLiteral("stage"))},
                                   {QStringLiteral("bid"), QLatin1String(StandInDashboardPage::kBrowserId)}};
    if (what == QLatin1String("backup")) {
        command.insert(QStringLiteral("channel"), QStringLiteral("progress"));
        // The profile ends up inside an XML attribute, so it is escaped: "A&B" must travel as
        // "A&amp;B" for the item to be readable.
        command.insert(QStringLiteral("content"),
                       QStringLiteral("<item backupsetname=\"Default BackupSet_%1\"/>").arg(form.value(QStringLiteral("profile")).toHtmlEscaped()));
    } else if (what == QLatin1String("stop")) {
        command.insert(QStringLiteral("channel"), QStringLiteral("websock"));
        command.insert(QStringLiteral("content"), QStringLiteral("<item channel=\"restore\" cmd=\"stop\" prgtype=\"1\"/>"));
    } else {
        return {404, "text/plain", "no such button"};
    }
    // The reply can be ignored, because both buttons use a channel name that queueCommand accepts.
    queueCommand(command);
    return {200, "text/html; charset=utf-8", StandInDashboardPage::backToDashboard(what == QLatin1String("backup") ? QStringLiteral("Backup asked for") : QStringLiteral("Stop asked for"))};
}

// ---------------------------------------------------------------- administrators

namespace {

// Gives administrators a record of their own among the accounts, so their counters and refusals
// stay apart from those of a user with the same name: "Boss" becomes "boss#admin".
QString adminAccount(const QString &parent)
{
    return parent.toLower() + QStringLiteral("#admin");
}

// Returns a copy, empty for an unknown parent. It lowers the case just as putAdmin does, so "Boss"
// and "boss" share one record.
QJsonObject adminRecord(const QJsonObject &store, const QString &parent)
{
    return store.value(QStringLiteral("admins")).toObject().value(parent.toLower()).toObject();
}

void putAdmin(QJsonObject &store, const QString &parent, const QJsonObject &record)
{
    QJsonObject admins = store.value(QStringLiteral("admins")).toObject();
    admins.insert(parent.toLower(), record);
    store.insert(QStringLiteral("admins"), admins);
}

} // namespace

// Checks the password of "uid" but counts the login under "parent", the name by which
// adminRegistration and adminPoll look up the administrators' account.
StandInReply StandInDashboard::adminToken(const QMap<QString, QString> &form)
{
    if (!mAccounts.authenticate(form.value(QStringLiteral("uid")), form.value(QStringLiteral("pwd"))))
        return jsonReply(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid user or password")}});
    const QString name = adminAccount(form.value(QStringLiteral("parent")));
    QJsonObject record = account(name);
    bump(record, "logins");
    putAccount(mStore, name, record);
    return jsonReply(QJsonObject{{QStringLiteral("token"), mText.token(now())}});
}

// Records an administrator's console under its parent, keyed by name, machine and profile joined.
// Registering again refreshes the record and raises its count.
StandInReply StandInDashboard::adminRegistration(const QMap<QString, QString> &form)
{
    const QString parent = form.value(QStringLiteral("aname"));
    if (parent.isEmpty() || !tokenAccepted(adminAccount(parent), form.value(QStringLiteral("st"))))
        return status("4001", "user authentication failed");
    QJsonObject admin = adminRecord(mStore, parent);
    QJsonObject registrations = admin.value(QStringLiteral("registrations")).toObject();
    const QString key = form.value(QStringLiteral("cname")) + form.value(QStringLiteral("mid")) + form.value(QStringLiteral("pname"));
    QJsonObject record = registrations.value(key).toObject();
    for (const char *field : {"cname", "aname", "pname", "hname", "nname", "mid", "at", "lbs", "type", "as", "ver", "ct"})
        record.insert(QLatin1String(field), form.value(QLatin1String(field)));
    // The alert list as the console shows it ("as" comes scrambled; a
    // single space when there is none).
    const QString alerts = form.value(QStringLiteral("as")).trimmed();
    // The trim turns the single space into an empty text, which is stored as it is and not passed
    // to unscramble.
    record.insert(QStringLiteral("alerts"), alerts.isEmpty() ? QString() : mText.unscramble(alerts));
    // Unlike the fields above, a missing "la" does not erase the earlier value, and it is counted
    // separately from the registrations.
    if (form.contains(QStringLiteral("la"))) {
        record.insert(QStringLiteral("la"), form.value(QStringLiteral("la")));
        bump(record, "lastActivities");
    }
    bump(record, "registrations");
    registrations.insert(key, record);
    admin.insert(QStringLiteral("registrations"), registrations);
    putAdmin(mStore, parent, admin);
    return status("cff2ca4a", "ok");
}

// Serves two administrator channels and returns nullopt for others, so that sub goes on. The group
// poll takes one queued message at a time; the data pull returns the complete data and leaves it
// in place.
std::optional<StandInReply> StandInDashboard::adminPoll(const QMap<QString, QString> &form)
{
    const QString channel = form.value(QStringLiteral("cname"));
    const bool group = channel.endsWith(QLatin1String("_master_prop_grp"));
    if (!group && !channel.endsWith(QLatin1String("_master_prop_serv_grp")))
        return std::nullopt;
    // 16 and 21 are the lengths of the two endings: "boss_master_prop_grp" leaves "boss".
    const QString parent = channel.chopped(group ? 16 : 21);
    const QString name = adminAccount(parent);
    // "only=poll" refusals are for the group polls: a data pull that comes
    // late must not take one and leave the poll unrefused.
    if (!tokenAccepted(name, form.value(QStringLiteral("st"))) || (group && takeRefusal(name, "refusePolls")))
        return status("4001", "user authentication failed");
    // Read after the refusals above, since they may have written to the same account.
    QJsonObject record = account(name);
    // A lost poll is taken and never answered; it is not counted as one
    // the channel got.
    if (group && record.value(QStringLiteral("losePolls")).toInt() > 0) {
        record.insert(QStringLiteral("losePolls"), record.value(QStringLiteral("losePolls")).toInt() - 1);
        bump(record, "lostPolls");
        putAccount(mStore, name, record);
        StandInReply lost;
        lost.unanswered = true;
        return lost;
    }
    bump(record, group ? "groupPolls" : "dataPulls");
    putAccount(mStore, name, record);
    QJsonObject admin = adminRecord(mStore, parent);
    // The data stays stored after a pull, so a later one gets it again.
    if (!group) {
        const QString data = admin.value(QStringLiteral("data")).toString();
        if (data.isEmpty())
            return status("4008", "noop");
        return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("14bc1004")},
                                {QStringLiteral("type"), QStringLiteral("file")},
                                {QStringLiteral("730c560e"), mText.pack(data)}});
    }
    QJsonArray queue = admin.value(QStringLiteral("group")).toArray();
    // An empty queue still reports the last number given out: after three messages "nextSequence"
    // is 4 and the answer says 3. If none was ever queued it says 0.
    if (queue.isEmpty())
        return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("4008")},
                                {QStringLiteral("type"), QStringLiteral("noop")},
                                {QStringLiteral("7a36226d"), admin.value(QStringLiteral("nextSequence")).toInt(1) - 1}});
    // The message leaves the queue when it is sent and is not offered again, so the shortened
    // queue must be stored before the reply goes out.
    const QJsonObject next = queue.takeAt(0).toObject();
    admin.insert(QStringLiteral("group"), queue);
    putAdmin(mStore, parent, admin);
    return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("35fabc48")},
                            {QStringLiteral("type"), QStringLiteral("data")},
                            {QStringLiteral("7a36226d"), next.value(QStringLiteral("sequence"))},
                            {QStringLiteral("730c560e"), next.value(QStringLiteral("content"))}});
}

// Shows or prepares what administrators poll for. "admins" needs no parent and shows the records
// of all of them; the other orders are refused without one.
StandInReply StandInDashboard::adminControl(const QString &what, const QMap<QString, QString> &form)
{
    if (what == QLatin1String("admins"))
        return jsonReply(mStore.value(QStringLiteral("admins")).toObject());
    const QString parent = form.value(QStringLiteral("parent"));
    if (parent.isEmpty())
        return {400, "text/plain", "parent missing"};
    QJsonObject admin = adminRecord(mStore, parent);
    if (what == QLatin1String("admin/group")) {
        const int sequence = admin.value(QStringLiteral("nextSequence")).toInt(1);
        // "raw=1": the content as given (not packed), as a broken
        // dashboard might send it.
        const QString text = form.value(QStringLiteral("text"));
        // Even with "raw" the text is scrambled, just not packed, whereas queueCommand leaves raw
        // content untouched. The packing is done here, so adminPoll passes the queued content on
        // as it is.
        const QString content = form.value(QStringLiteral("raw")) == QLatin1String("1") ? mText.scramble(text) : mText.pack(text);
        QJsonArray queue = admin.value(QStringLiteral("group")).toArray();
        queue.append(QJsonObject{{QStringLiteral("sequence"), sequence}, {QStringLiteral("content"), content}});
        admin.insert(QStringLiteral("group"), queue);
        admin.insert(QStringLiteral("nextSequence"), sequence + 1);
        putAdmin(mStore, parent, admin);
        return jsonReply(QJsonObject{{QStringLiteral("sequence"), sequence}});
    }
    if (what == QLatin1String("admin/data")) {
        // Replaces the data as a whole and stores it unpacked; adminPoll packs it at each pull.
        // Group messages already queued stay.
        admin.insert(QStringLiteral("data"), form.value(QStringLiteral("xml")));
        putAdmin(mStore, parent, admin);
        return jsonReply(QJsonObject{{QStringLiteral("done"), true}});
    }
    return {404, "text/plain", "no such control"};
}

// ---------------------------------------------------------------- backup sets

std::optional<std::pair<QString, QString>> StandInDashboard::backupsetChannel(const QString &channel) const
{
    // Splits a channel into computer and set by trying the two possible set names of each known
    // profile. Comparing the whole name is needed because nothing separates the parts:
    // "ann77MainDefault BackupSet_Main" is "ann77Main" and "Default BackupSet_Main".
    const QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
    for (auto it = computers.constBegin(); it != computers.constEnd(); ++it) {
        const QString profile = it.value().toObject().value(QStringLiteral("pname")).toString();
        for (const QString &set : {QStringLiteral("Default BackupSet_") + profile, QStringLiteral("LocalBackupSet_") + profile})
            if (channel == it.key() + set)
                return std::pair{it.key(), set};
    }
    return std::nullopt;
}

// Stores a set's content, replacing an earlier one of that name. The nested objects are copies, so
// each level is put back into the one above it, from the inside out. The name must be the full
// one, such as "Default BackupSet_Main", for sub to find it.
void StandInDashboard::putBackupset(const QString &computer, const QString &name, const QString &content)
{
    QJsonObject computers = mStore.value(QStringLiteral("computers")).toObject();
    QJsonObject record = computers.value(computer).toObject();
    QJsonObject sets = record.value(QStringLiteral("backupsets")).toObject();
    sets.insert(name, content);
    record.insert(QStringLiteral("backupsets"), sets);
    computers.insert(computer, record);
    mStore.insert(QStringLiteral("computers"), computers);
}

// ---------------------------------------------------------------- account propagation

StandInReply StandInDashboard::propagatedData(const QString &user, const QString &token)
{
    // Uses freshToken, so refusals ordered for the account are neither applied nor spent here.
    if (!freshToken(token))
        return status("4001", "user authentication failed");
    QJsonObject record = account(user);
    bump(record, "propagationPulls");
    putAccount(mStore, user, record);
    // The full text stays in the record, including the held changes that propagationPoll does not
    // deliver.
    const QString lines = record.value(QStringLiteral("propagated")).toString();
    if (lines.isEmpty())
        return status("4008", "noop");
    return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("14bc1004")},
                            {QStringLiteral("type"), QStringLiteral("file")},
                            {QStringLiteral("730c560e"), mText.scramble(lines)}});
}

// Applies the same time window as tokenAccepted but writes nothing: it counts no refusal and
// spends no ordered one.
bool StandInDashboard::freshToken(const QString &token) const
{
    const qint64 seconds = mText.seconds(token);
    return seconds > 0 && qAbs(seconds - now()) <= kTokenSlackSeconds;
}

// Delivers the account's queued changes one per poll, oldest first, with the number each got when
// it was queued.
StandInReply StandInDashboard::propagationPoll(const QString &user, const QString &token)
{
    // A stale token is refused; the refusals a test orders are the hub's.
    if (!freshToken(token))
        return status("4001", "user authentication failed");
    QJsonObject record = account(user);
    bump(record, "propagationPolls");
    QJsonArray queue = record.value(QStringLiteral("propagation")).toArray();
    // The count of polls has been raised in the copy, so it is stored even when there is nothing
    // to deliver.
    if (queue.isEmpty()) {
        putAccount(mStore, user, record);
        return status("4008", "noop");
    }
    const QJsonObject next = queue.takeAt(0).toObject();
    record.insert(QStringLiteral("propagation"), queue);
    putAccount(mStore, user, record);
    return jsonReply(QJsonObject{{QStringLiteral("870a8a4e"), QStringLiteral("35fabc48")},
                            {QStringLiteral("type"), QStringLiteral("data")},
                            {QStringLiteral("7a36226d"), next.value(QStringLiteral("sequence"))},
                            {QStringLiteral("730c560e"), next.value(QStringLiteral("content"))}});
}
