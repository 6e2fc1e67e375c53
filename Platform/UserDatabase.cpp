#include "Platform/UserDatabase.h"

#include "Platform/KavoraRoot.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

struct Account
{
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    QString home;
};

// The rooted passwd file when a root prefix is set and holds one; empty
// when the system's user database answers.
QString rootedPasswd()
{
    const QString systemPath = QStringLiteral("/etc/passwd");
    const QString path = KavoraRoot::existingPath(systemPath);
    return path == systemPath ? QString() : path;
}

// The colon-separated records of a passwd-style file; comments, blank lines
// and records with fewer than minFields fields are skipped.
QList<QStringList> colonRecords(const QString &path, int minFields)
{
    QList<QStringList> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = text.split(QLatin1Char(':'));
        if (fields.size() >= minFields && !fields.at(0).isEmpty())
            records.append(fields);
    }
    return records;
}

std::optional<uint> parseId(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    return ok ? std::optional<uint>(value) : std::nullopt;
}

QList<Account> fileAccounts(const QString &path)
{
    QList<Account> accounts;
    for (const QStringList &fields : colonRecords(path, 7)) {
        const auto uid = parseId(fields.at(2));
        const auto gid = parseId(fields.at(3));
        if (uid && gid)
            accounts.append({fields.at(0), *uid, *gid, fields.at(5)});
    }
    return accounts;
}

Account fromPasswd(const passwd &entry)
{
    return {QString::fromLocal8Bit(entry.pw_name), entry.pw_uid, entry.pw_gid,
            QString::fromLocal8Bit(entry.pw_dir)};
}

// Runs a reentrant passwd call, growing the buffer while it is too small.
template<typename Call>
std::optional<Account> callWithBuffer(std::vector<char> &buffer, Call call)
{
    for (;;) {
        passwd entry {};
        passwd *found = nullptr;
        const int code = call(&entry, buffer.data(), buffer.size(), &found);
        if (code == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != 0 || !found)
            return std::nullopt;
        return fromPasswd(entry);
    }
}

template<typename Lookup>
std::optional<Account> systemLookup(Lookup lookup)
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    return callWithBuffer(buffer, lookup);
}

QList<Account> systemAccounts()
{
    // The enumeration position is process-wide state.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QList<Account> accounts;
    std::vector<char> buffer(16384);
    setpwent();
    while (const auto account = callWithBuffer(buffer, getpwent_r))
        accounts.append(*account);
    endpwent();
    return accounts;
}

template<typename Match>
std::optional<Account> findInFile(const QString &path, Match match)
{
    for (const Account &account : fileAccounts(path)) {
        if (match(account))
            return account;
    }
    return std::nullopt;
}

std::optional<Account> accountNamed(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    const QString file = rootedPasswd();
    if (!file.isEmpty())
        return findInFile(file, [&](const Account &a) { return a.name == name; });
    const QByteArray key = name.toLocal8Bit();
    return systemLookup([&](passwd *entry, char *buffer, size_t size, passwd **found) {
        return getpwnam_r(key.constData(), entry, buffer, size, found);
    });
}

std::optional<Account> accountWithUid(uid_t uid)
{
    const QString file = rootedPasswd();
    if (!file.isEmpty())
        return findInFile(file, [&](const Account &a) { return a.uid == uid; });
    return systemLookup([&](passwd *entry, char *buffer, size_t size, passwd **found) {
        return getpwuid_r(uid, entry, buffer, size, found);
    });
}

// The login-user id range from login.defs (the rooted one when the accounts
// come from a rooted passwd file).
std::pair<uint, uint> loginUidRange(bool rooted)
{
    std::pair<uint, uint> range{1000, 60000};
    QFile file(rooted ? KavoraRoot::path(QStringLiteral("/etc/login.defs")) : QStringLiteral("/etc/login.defs"));
    if (!file.open(QIODevice::ReadOnly))
        return range;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        const auto value = parseId(QString::fromLatin1(words.at(1)));
        if (value && words.at(0) == "UID_MIN")
            range.first = *value;
        else if (value && words.at(0) == "UID_MAX")
            range.second = *value;
    }
    return range;
}

QList<gid_t> fileGroups(const QString &groupFile, const Account &account)
{
    QList<gid_t> groups{account.gid};
    for (const QStringList &fields : colonRecords(groupFile, 4)) {
        const auto gid = parseId(fields.at(2));
        if (gid && !groups.contains(*gid) && fields.at(3).split(QLatin1Char(',')).contains(account.name))
            groups.append(*gid);
    }
    return groups;
}

QList<gid_t> systemGroups(const Account &account)
{
    const QByteArray name = account.name.toLocal8Bit();
    std::vector<gid_t> buffer(64);
    int count = int(buffer.size());
    while (getgrouplist(name.constData(), account.gid, buffer.data(), &count) < 0) {
        buffer.resize(size_t(count > int(buffer.size()) ? count : int(buffer.size()) * 2));
        count = int(buffer.size());
    }
    QList<gid_t> groups{account.gid};
    for (int i = 0; i < count; ++i) {
        if (!groups.contains(buffer[size_t(i)]))
            groups.append(buffer[size_t(i)]);
    }
    return groups;
}

} // namespace

QString UserDatabase::homeDirectoryForUser(const QString &name)
{
    const auto account = accountNamed(name);
    if (!account || account->home.isEmpty())
        return {};
    return KavoraRoot::path(account->home);
}

QStringList UserDatabase::userNames()
{
    const QString file = rootedPasswd();
    const auto [lowest, highest] = loginUidRange(!file.isEmpty());
    QStringList names;
    for (const Account &account : file.isEmpty() ? systemAccounts() : fileAccounts(file)) {
        if (account.uid >= lowest && account.uid <= highest && !names.contains(account.name))
            names.append(account.name);
    }
    return names;
}

bool UserDatabase::userIds(const QString &name, uid_t *uid, gid_t *gid)
{
    const auto account = accountNamed(name);
    if (!account)
        return false;
    if (uid)
        *uid = account->uid;
    if (gid)
        *gid = account->gid;
    return true;
}

QList<gid_t> UserDatabase::groupIds(const QString &name)
{
    const auto account = accountNamed(name);
    if (!account)
        return {};
    if (rootedPasswd().isEmpty())
        return systemGroups(*account);
    return fileGroups(KavoraRoot::path(QStringLiteral("/etc/group")), *account);
}

std::optional<gid_t> UserDatabase::groupIdNamed(const QString &group)
{
    if (group.isEmpty())
        return std::nullopt;
    if (!rootedPasswd().isEmpty()) {
        for (const QStringList &fields : colonRecords(KavoraRoot::path(QStringLiteral("/etc/group")), 3)) {
            if (fields.at(0) == group)
                return parseId(fields.at(2));
        }
        return std::nullopt;
    }
    const QByteArray name = group.toLocal8Bit();
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group *found = nullptr;
    int error = 0;
    while ((error = getgrnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return error == 0 && found ? std::optional<gid_t>(found->gr_gid) : std::nullopt;
}

QString UserDatabase::userNameForUid(uid_t uid)
{
    const auto account = accountWithUid(uid);
    return account ? account->name : QString();
}
