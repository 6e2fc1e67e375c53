/*
 * Answers the scripts that list an account's folder and tell whether a listing exists. A listing
 * request checks the account, walks the folder tree and writes the same text to two files at its
 * top before it replies. A presence request only looks for one of those files, so the state shared
 * by the two lies on disk and not in the object.
 */
#include "StandIns/service/StandInListingScripts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kFirstFile = QStringLiteral("filelist.ldb");
const QString kFinalFile = QStringLiteral("filelist_final.ldb");

bool isListingFile(const QString &relative)
{
    return relative == kFirstFile || relative == kFinalFile;
}

// One block per folder, the folder's own first, then its subfolders'.
void listFolder(const QString &top, const QString &relative, const QString &user, QStringList *blocks)
{
    const QDir folder(top + relative);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // Five folders of the server's own in front of the account's folder.
    QStringList lines{QStringLiteral("home/travine/users/%1/home%2:").arg(user, relative)};
    // The total counts the entries before the filters below, so it includes those that get no
    // line.
    lines.append(QStringLiteral("total %1").arg(entries.size()));
    QStringList subfolders;
    for (const QFileInfo &entry : entries) {
        // Only the top folder holds the listing files, and without this test a second run would
        // list the first one's output. Files of the same names in subfolders are listed.
        const QString name = entry.fileName();
        if (relative.isEmpty() && isListingFile(name))
            continue;
        // This has to come before isDir(), which follows links: a link to a parent folder would
        // otherwise make the recursion endless.
        if (entry.isSymLink())
            continue;
        const QString when = entry.lastModified().toUTC().toString(QStringLiteral("yyyy/MM/dd"));
        const QString time = entry.lastModified().toUTC().toString(QStringLiteral("HH:mm"));
        if (entry.isDir()) {
            lines.append(QStringLiteral("drwxr-xr-x 2 %1 %1 4096 %2 x %3 %4").arg(user, when, time, name));
            subfolders.append(relative + QLatin1Char('/') + name);
        } else {
            lines.append(
                QStringLiteral("-rw-r--r-- 1 %1 %1 %2 %3 x %4 %5").arg(user).arg(entry.size()).arg(when, time, name));
        }
    }
    // The block is added before the recursion, which keeps each folder ahead of its subfolders.
    blocks->append(lines.join(QLatin1Char('\n')));
    for (const QString &subfolder : subfolders)
        listFolder(top, subfolder, user, blocks);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the earlier listing in place and presence() never meets a half-written one.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

std::optional<StandInReply> StandInListingScripts::reply(const QString &path, const QMap<QString, QString> &fields) const
{
    if (path == QLatin1String("/cgi-bin/localdb_list_files_server.cgi")
        || path == QLatin1String("/cgi-bin/localdb_list_files_server_long.cgi"))
        return listing(fields);
    if (path == QLatin1String("/cgi-bin/ldb_file_present.cgi"))
        return presence(fields);
    // No value means that the path is none of these scripts, which differs from a reply reporting
    // failure.
    return std::nullopt;
}

QString StandInListingScripts::folderOf(const QString &user) const
{
    const StandInAccount *account = mConfig.account(user.toStdString());
    // An unknown account gives an empty text, which both callers treat as having no folder.
    return account ? QString::fromStdString(account->fields["listingFolder"].toString()) : QString();
}

StandInReply StandInListingScripts::listing(const QMap<QString, QString> &fields) const
{
    const QString user = fields.value(QStringLiteral("user"));
    const QString top = folderOf(user);
    // A refused login, an account without a folder and a folder that does not exist all get the
    // same reply.
    if (!mAccounts.authenticate(user, fields.value(QStringLiteral("passwd"))) || top.isEmpty() || !QFileInfo(top).isDir())
        return textReply(QStringLiteral("Invalid account."));
    QStringList blocks;
    listFolder(top, QString(), user, &blocks);
    const QByteArray text = (blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n')).toUtf8();
    // The final file is written last, and only if the first one succeeded. If it fails, the first
    // file already holds the new listing.
    if (!writeFile(top + QLatin1Char('/') + kFirstFile, text) || !writeFile(top + QLatin1Char('/') + kFinalFile, text))
        return textReply(QStringLiteral("FAILURE: cannot write the listing"));
    return textReply(QStringLiteral("SUCCESS"));
}

StandInReply StandInListingScripts::presence(const QMap<QString, QString> &fields) const
{
    const QString top = folderOf(fields.value(QStringLiteral("user")));
    // Any "num" other than "1", or none at all, asks for the final file. The reply names the file,
    // as in "filelist.ldb:yes".
    const QString name = fields.value(QStringLiteral("num")) == QLatin1String("1") ? kFirstFile : kFinalFile;
    const bool present = !top.isEmpty() && QFileInfo(top + QLatin1Char('/') + name).isFile();
    return textReply(name + (present ? QStringLiteral(":yes") : QStringLiteral(":no")));
}
