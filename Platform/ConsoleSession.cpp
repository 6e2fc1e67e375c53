/*
 * Tells who is logged in at the machine's own screen, and signals when that changes.
 * currentState() takes the first source that answers: the environment override, the login
 * manager's seat file, then the utmp records. Nothing is cached between queries, so each one reads
 * its files anew. For live use, start() stores a baseline in mLast, and the timer and the file
 * watcher both lead to checkNow(), which compares a fresh state with it and emits the differences.
 */
#include "Platform/ConsoleSession.h"

#include "Platform/KavoraRoot.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <cstring>
#include <optional>
#include <utmp.h>

namespace {

const char kOverrideVariable[] = "KAVORA_CONSOLE_USER";
const QString kSeatFile = QStringLiteral("/run/systemd/seats/seat0");
const QString kSessionsFolder = QStringLiteral("/run/systemd/sessions");
const QString kUtmpFile = QStringLiteral("/run/utmp");
const QString kWtmpFile = QStringLiteral("/var/log/wtmp");
const QString kActiveTerminalFile = QStringLiteral("/sys/class/tty/tty0/active");

// Unset and empty differ: nullopt sends the caller on to the system's files, while a variable set
// to nothing is an answer, namely that nobody is logged in.
std::optional<QString> overrideUser()
{
    if (!qEnvironmentVariableIsSet(kOverrideVariable))
        return std::nullopt;
    return qEnvironmentVariable(kOverrideVariable);
}

// A file of KEY=value lines, as the login manager writes them.
QHash<QString, QString> readKeyValueFile(const QString &path)
{
    // A file that cannot be opened gives the same empty hash as one without pairs; currentState()
    // takes that as no login manager.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Only the first '=' splits, so A=b=c gives key A with value b=c. Lines without '=' (index
        // -1) or without a key (index 0) are dropped.
        if (equals > 0 && !line.startsWith('#'))
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return values;
}

QHash<QString, QString> sessionRecord(const QString &sessionId)
{
    return readKeyValueFile(KavoraRoot::path(kSessionsFolder) + QLatin1Char('/') + sessionId);
}

QString sessionUser(const QHash<QString, QString> &session)
{
    const QString name = session.value(QStringLiteral("USER"));
    if (!name.isEmpty())
        return name;
    // Without the check of ok, a missing UID would convert to 0 and pass for root.
    bool ok = false;
    const uint uid = session.value(QStringLiteral("UID")).toUInt(&ok);
    return ok ? UserDatabase::userNameForUid(uid) : QString();
}

struct LoginRecord
{
    short type = 0;
    QString line;
    QString user;
    qint64 time = 0;
};

// A fixed-size record field, terminated early by a zero byte or not at all.
QString fieldText(const char *field, size_t size)
{
    const void *end = std::memchr(field, 0, size);
    const size_t length = end ? size_t(static_cast<const char *>(end) - field) : size;
    return QString::fromUtf8(QByteArrayView(field, qsizetype(length)));
}

// The records of a utmp-format file (session records or login history).
QList<LoginRecord> readLoginRecords(const QString &path)
{
    QList<LoginRecord> records;
    QFile file(KavoraRoot::path(path));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = file.readAll();
    // Only whole records are read; a partial one at the end is left out. The list keeps the file's
    // order, on which lastConsoleUserName() relies.
    for (qsizetype offset = 0; offset + qsizetype(sizeof(utmp)) <= bytes.size(); offset += sizeof(utmp)) {
        utmp entry;
        // Copied out because an offset into the byte array need not be aligned for a utmp.
        std::memcpy(&entry, bytes.constData() + offset, sizeof entry);
        records.append({entry.ut_type, fieldText(entry.ut_line, sizeof entry.ut_line),
                        fieldText(entry.ut_user, sizeof entry.ut_user), qint64(entry.ut_tv.tv_sec)});
    }
    return records;
}

// A login at the machine itself: a virtual terminal, a local display or the
// console device; not a pseudo-terminal of a remote or terminal-window login.
bool isConsoleLine(const QString &line)
{
    // Matches tty2, :0 and :0.0, but not pts/3 or ttyS0.
    static const QRegularExpression pattern(QStringLiteral("^(console|tty[0-9]+|:[0-9]+(\\.[0-9]+)?)$"));
    return pattern.match(line).hasMatch();
}

bool isUserLogin(const LoginRecord &record)
{
    return record.type == USER_PROCESS && !record.user.isEmpty();
}

QString activeTerminal()
{
    QFile file(KavoraRoot::path(kActiveTerminalFile));
    // The kernel ends the name with a newline; untrimmed, it would never equal a record's line.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

const QString ConsoleSession::kLoginWindow = QStringLiteral("loginwindow");

ConsoleSession::State ConsoleSession::currentState()
{
    if (const auto name = overrideUser())
        return {*name, *name};

    const QHash<QString, QString> seat = readKeyValueFile(KavoraRoot::path(kSeatFile));
    // Once the seat file has content it decides alone: without an active session the state is
    // empty, and utmp is not asked.
    if (!seat.isEmpty()) {
        const QString active = seat.value(QStringLiteral("ACTIVE"));
        if (active.isEmpty())
            return {};
        const QHash<QString, QString> session = sessionRecord(active);
        // A greeter keeps its session id, so moving between it and a user's session counts as a
        // session change.
        if (session.value(QStringLiteral("CLASS")) == QLatin1String("greeter"))
            return {active, kLoginWindow};
        return {active, sessionUser(session)};
    }

    // No login manager: the newest user login on the active terminal, else
    // on a local display.
    const QString terminal = activeTerminal();
    std::optional<LoginRecord> best;
    for (const LoginRecord &record : readLoginRecords(kUtmpFile)) {
        const bool here = record.line == terminal || record.line.startsWith(QLatin1Char(':'));
        // With an unreadable terminal name, a record with an empty line would count as here;
        // isConsoleLine() rejects it. On equal times the later record wins.
        if (isUserLogin(record) && here && isConsoleLine(record.line) && (!best || record.time >= best->time))
            best = record;
    }
    return best ? State{best->line, best->user} : State{};
}

QString ConsoleSession::consoleUserName()
{
    return currentState().userName;
}

QString ConsoleSession::lastConsoleUserName()
{
    const QList<LoginRecord> history = readLoginRecords(kWtmpFile);
    // Login history is appended to, so the first match from the end is the latest login.
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        if (isUserLogin(*it) && isConsoleLine(it->line))
            return it->user;
    }
    return {};
}

QStringList ConsoleSession::sessionUserNames()
{
    if (const auto name = overrideUser())
        return name->isEmpty() ? QStringList() : QStringList{*name};

    QStringList names;
    const QDir sessions(KavoraRoot::path(kSessionsFolder));
    for (const QString &id : sessions.entryList(QDir::Files, QDir::Name)) {
        if (id.endsWith(QLatin1String(".ref")))
            continue;
        const QHash<QString, QString> session = sessionRecord(id);
        const QString user = sessionUser(session);
        // A record lacking STATE or CLASS still counts as logged in, since only the two named
        // values exclude it.
        const bool loggedIn = session.value(QStringLiteral("STATE")) != QLatin1String("closing")
                              && session.value(QStringLiteral("CLASS")) != QLatin1String("greeter");
        if (loggedIn && !user.isEmpty())
            names.append(user);
    }
    // Lines are not checked here, so remote logins count as well. Users already found through a
    // session file are dropped as duplicates below.
    for (const LoginRecord &record : readLoginRecords(kUtmpFile)) {
        if (isUserLogin(record))
            names.append(record.user);
    }
    names.removeDuplicates();
    return names;
}

bool ConsoleSession::hasSession(const QString &userName)
{
    return !userName.isEmpty() && sessionUserNames().contains(userName);
}

ConsoleSession::ConsoleSession(QObject *parent)
    : QObject(parent), mPollTimer(this), mWatcher(this)
{
    connect(&mPollTimer, &QTimer::timeout, this, &ConsoleSession::checkNow);
    connect(&mWatcher, &QFileSystemWatcher::fileChanged, this, &ConsoleSession::checkNow);
    connect(&mWatcher, &QFileSystemWatcher::directoryChanged, this, &ConsoleSession::checkNow);
}

void ConsoleSession::start(int pollMs)
{
    // Taken before any trigger is active, so the state found at the start is not announced as a
    // change.
    mLast = currentState();
    watchFiles();
    mPollTimer.start(pollMs);
}

void ConsoleSession::stop()
{
    mPollTimer.stop();
    const QStringList watched = mWatcher.files() + mWatcher.directories();
    // Qt warns when given an empty list, hence the check.
    if (!watched.isEmpty())
        mWatcher.removePaths(watched);
}

// The login manager replaces its files by renaming, so their folders are
// watched; /run/utmp is rewritten in place.
void ConsoleSession::watchFiles()
{
    // Runs again at every check: a path may appear only later, and the watcher forgets a file once
    // it is removed. Paths already watched are skipped.
    const QStringList paths{KavoraRoot::path(QStringLiteral("/run/systemd/seats")),
                            KavoraRoot::path(kSessionsFolder), KavoraRoot::path(kUtmpFile)};
    for (const QString &path : paths) {
        if (QFileInfo::exists(path) && !mWatcher.files().contains(path) && !mWatcher.directories().contains(path))
            mWatcher.addPath(path);
    }
}

void ConsoleSession::checkNow()
{
    watchFiles();
    const State now = currentState();
    const State before = mLast;
    // Stored before the signals go out, so a slot that calls checkNow() again does not set off the
    // same ones twice.
    mLast = now;
    if (now.userName != before.userName)
        emit consoleUserChanged(now.userName);
    // One user switching between two own sessions gets no consoleUserChanged, but still the two
    // signals below.
    if (now.sessionId == before.sessionId)
        return;
    // The old session resigns before the new one becomes active. An empty id on either side leaves
    // out its half: from session 2 to none, only the resignation is sent.
    if (!before.sessionId.isEmpty())
        emit sessionDidResignActive(before.userName);
    if (!now.sessionId.isEmpty())
        emit sessionDidBecomeActive(now.userName);
}
