/*
 * Answers CGI form posts by working directly on an account's folder on disk. The path picks a
 * handler; listing, deletion and folderSize turn the credentials into the account's top folder
 * through accountFolder, then pass each decoded path through relativePath before appending it to
 * that top. The snapshots handler checks the account alone and touches no files. Nothing is kept
 * between requests, so every reply shows the file system as it is at that moment. Refusals travel
 * as plain text replies.
 */
#include "StandIns/service/StandInOlderScripts.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <sys/stat.h>

namespace {

QString decoded(QString path)
{
    // Works in place on the by-value parameter; "Rplus_encode_macD" becomes "R+D".
    return path.replace(QLatin1String("plus_encode_mac"), QLatin1String("+"))
        .replace(QLatin1String("and_encode_mac"), QLatin1String("&"))
        .replace(QLatin1String("star_encode_mac"), QLatin1String("*"));
}

// The path below the account's top without leading or closing "/"; empty
// for the top; nothing when a component would leave the folder.
std::optional<QString> relativePath(const QString &given)
{
    // Skipping empty parts drops leading, closing and doubled slashes: "/Docs//a/" becomes
    // "Docs/a".
    QStringList parts = given.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Dot components are refused, not resolved, so "a/../b" is turned down although it would stay
    // inside.
    for (const QString &part : std::as_const(parts)) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return std::nullopt;
    }
    // An empty string here means the top and is a valid result, unlike nullopt; callers have to
    // tell the two apart.
    return parts.join(QLatin1Char('/'));
}

QString pacificDate(const QDateTime &when)
{
    // The C locale keeps day and month names English on any machine, and the named zone applies
    // daylight saving according to the date itself.
    return QLocale::c().toString(when.toTimeZone(QTimeZone("America/Los_Angeles")), QStringLiteral("ddd MMM dd HH:mm:ss yyyy"));
}

// Everything below a folder, deepest first, so that each folder is empty
// when its turn comes.
QStringList contentsDeepestFirst(const QString &folder)
{
    // The whole list is gathered before the caller removes anything, so the walk does not run over
    // a tree that is changing.
    QStringList all;
    // Hidden and system entries must be included, since one left behind would make rmdir of its
    // folder fail. Without FollowSymlinks the walk does not enter linked folders.
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext())
        all << walk.next();
    // All paths share the same prefix, so the number of slashes gives the depth: "/t/a/b" has
    // three and goes before "/t/a" with two. The order within one depth is unspecified.
    std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    return all;
}

} // namespace

std::optional<StandInReply> StandInOlderScripts::reply(const QString &path, const QMap<QString, QString> &fields) const
{
    if (path == QLatin1String("/cgi-bin/list_files_mac_new.cgi") || path == QLatin1String("/cgi-bin/list_files_mac_new_long.cgi"))
        return listing(fields);
    if (path == QLatin1String("/cgi-bin/delete_mac_1206.cgi") || path == QLatin1String("/cgi-bin/delete_mac_long_1206.cgi"))
        return deletion(fields);
    if (path == QLatin1String("/cgi-bin/compute_size_long.cgi"))
        return folderSize(fields);
    if (path == QLatin1String("/cgi-bin/enable_snapshots") || path == QLatin1String("/cgi-bin/disable_snapshots"))
        return snapshots(fields);
    return std::nullopt;
}

// An empty result covers both wrong credentials and an account without a folder, so callers answer
// the two cases alike. A non-empty "travineFolder" wins over "listingFolder".
QString StandInOlderScripts::accountFolder(const QString &user, const QString &password) const
{
    const StandInAccount *account = mReplies.authenticate(user, password);
    if (!account)
        return QString();
    // Either name is the account's folder on its server.
    const QString travine = QString::fromStdString(account->fields["travineFolder"].toString());
    return travine.isEmpty() ? QString::fromStdString(account->fields["listingFolder"].toString()) : travine;
}

StandInReply StandInOlderScripts::listing(const QMap<QString, QString> &fields) const
{
    const QString top = accountFolder(fields.value(QStringLiteral("user")), fields.value(QStringLiteral("passwd")));
    if (top.isEmpty())
        return textReply(QStringLiteral("Invalid username or password"));
    const std::optional<QString> folder = relativePath(decoded(fields.value(QStringLiteral("path"))));
    if (!folder)
        return textReply(QStringLiteral("Invalid path."));
    QStringList records;
    const QDir listed(folder->isEmpty() ? top : top + QLatin1Char('/') + *folder);
    for (const QFileInfo &entry : listed.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // lstat describes a link itself, not its target. An entry that vanished after the folder
        // was read is skipped.
        struct stat status {};
        if (::lstat(QFile::encodeName(entry.filePath()).constData(), &status) != 0)
            continue;
        const QString path = folder->isEmpty() ? entry.fileName() : *folder + QLatin1Char('/') + entry.fileName();
        // For a 12-byte file a.txt in Docs the record starts "/Docs//Docs/a.txt|12|" and ends with
        // a mode such as "100644". At the top the folder part is empty, which gives "///a.txt".
        records << QStringLiteral("/%1//%2|%3|%4|%5")
                       .arg(*folder, path)
                       .arg(qint64(status.st_size))
                       .arg(pacificDate(entry.lastModified()))
                       .arg(status.st_mode, 0, 8);
    }
    // An empty folder and one that does not exist both end up as an empty text here.
    StandInReply reply = textReply(records.join(QLatin1String("||")));
    // accountFolder hands back just the folder, so the account is looked up again for its delay.
    // The refusals above return before this and do not get it.
    if (const StandInAccount *account = mReplies.authenticate(fields.value(QStringLiteral("user")), fields.value(QStringLiteral("passwd"))))
        reply.delayMsecs = int(account->fields["olderListingDelayMsecs"].toInt());
    return reply;
}

StandInReply StandInOlderScripts::deletion(const QMap<QString, QString> &fields) const
{
    const QString user = fields.value(QStringLiteral("user"));
    const QString top = accountFolder(user, fields.value(QStringLiteral("password")));
    if (top.isEmpty())
        return textReply(QStringLiteral("Invalid username or password"));
    QStringList lines;
    // Numbering starts at 1 and the first gap ends the loop: with path1 and path3 given, path3 is
    // ignored.
    for (int number = 1; fields.contains(QStringLiteral("path%1").arg(number)); ++number) {
        const QString given = decoded(fields.value(QStringLiteral("path%1").arg(number)));
        const std::optional<QString> item = relativePath(given);
        const QString target = item ? top + QLatin1Char('/') + *item : QString();
        // Each line names the item as it was asked for, after "/user/": an
        // absolute path then shows as "/user//path".
        const auto line = [&](const QString &done, const QString &path) {
            // The part of a removed path beyond the target, empty for the target itself. For user
            // ann and "/Docs/", the file inside is reported as "unlink /ann//Docs/a.txt" and the
            // folder as "rmdir /ann//Docs"; the closing slash is cut so that it is not doubled.
            const QString below = path.mid(target.size());
            lines << QStringLiteral("%1 /%2/%3%4").arg(done, user, given.endsWith(QLatin1Char('/')) ? given.chopped(1) : given, below);
        };
        struct stat status {};
        // An empty item is the account's top, which must not be deleted as a whole. lstat also
        // finds a link whose target is gone, so such a link can be removed.
        if (!item || item->isEmpty() || ::lstat(QFile::encodeName(target).constData(), &status) != 0) {
            lines << QStringLiteral("Invalid path.");
            // Items deleted before this one stay deleted, and their lines remain in the reply.
            break;
        }
        // The mode comes from lstat, so a link to a folder takes the other branch: the link is
        // unlinked and its target keeps its contents.
        if (S_ISDIR(status.st_mode)) {
            for (const QString &inside : contentsDeepestFirst(target)) {
                // QFileInfo::isDir follows links, so links are excluded explicitly; they need
                // remove, not rmdir.
                const bool folder = QFileInfo(inside).isDir() && !QFileInfo(inside).isSymLink();
                // A failed removal writes no line and the loop goes on. The folders above the
                // leftover then fail in rmdir too and are likewise missing from the reply.
                if (folder ? QDir().rmdir(inside) : QFile::remove(inside))
                    line(folder ? QStringLiteral("rmdir") : QStringLiteral("unlink"), inside);
            }
            if (QDir().rmdir(target))
                line(QStringLiteral("rmdir"), target);
        } else if (QFile::remove(target)) {
            line(QStringLiteral("unlink"), target);
        }
    }
    return textReply(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

StandInReply StandInOlderScripts::folderSize(const QMap<QString, QString> &fields) const
{
    const QString top = accountFolder(fields.value(QStringLiteral("user")), fields.value(QStringLiteral("pass")));
    const std::optional<QString> folder = relativePath(decoded(fields.value(QStringLiteral("path"))));
    if (top.isEmpty() || !folder)
        return textReply(QStringLiteral("Error"));
    qint64 bytes = 0;
    // Only files count, hidden ones included; folders add nothing of their own. 1536 bytes in Docs
    // give "1.536 /Docs", and a missing folder gives 0.000.
    QDirIterator walk(folder->isEmpty() ? top : top + QLatin1Char('/') + *folder, QDir::Files | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        bytes += walk.fileInfo().size();
    }
    // The older servers count a folder in kilobytes of 1000 bytes.
    return textReply(QStringLiteral("%1 /%2\n").arg(QString::number(double(bytes) / 1000.0, 'f', 3), *folder));
}

// Enabling and disabling get the same answer and store nothing; the account's "snapshots" field
// alone decides between "NO" and "SUCCESS".
StandInReply StandInOlderScripts::snapshots(const QMap<QString, QString> &fields) const
{
    const StandInAccount *account = mReplies.authenticate(fields.value(QStringLiteral("USER")), fields.value(QStringLiteral("PASSWORD")));
    if (!account)
        return textReply(QStringLiteral("AUTHENTICATION FAILED"));
    return textReply(account->fields["snapshots"].toString() == "none" ? QStringLiteral("NO") : QStringLiteral("SUCCESS"));
}
