#include "KavoraDaemon/LocalDatabase/KVAutosync.h"

#include "KavoraDaemon/LocalDatabase/KVAutosyncSessionLog.h"
#include "KavoraDaemon/LocalDatabase/KVSystemInfoUpload.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "KavoraDaemon/LocalDatabase/KVDatabaseWrapper.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/MountTable.h"
#include "KavoraDaemon/LocalDatabase/KVServerListing.h"
#include "KavoraDaemon/LocalDatabase/KVServerListingParser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

using kavora::daemon::KVDatabaseWrapper;

namespace {

constexpr int kAutosyncDeleteTimeoutMs = 900 * 1000;
const QString kMissingSince = QStringLiteral("yyyy-MM-dd HH:mm:ss +0000");
const QString kNotMissing = QStringLiteral("NA");

void autosyncTrace(const QString &text)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("Autosync: ") + text, true);
}

// Missing only when the file system says there is nothing there; a path
// that cannot be looked at counts as there.
bool isMissing(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT;
}

struct Row
{
    QString path;
    QString syncDate;
    QString backedUp; // the backed-up folder it lies below
};

} // namespace

bool KVAutosync::canDeleteFile(const QString &path)
{
    static const QStringList kRefused = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("./"),
                                         QStringLiteral("././"), QStringLiteral("./.")};
    return !path.contains(QLatin1Char(';')) && !path.contains(QLatin1Char('=')) && !kRefused.contains(path);
}

QList<QList<QPair<QString, QString>>> KVAutosync::deleteRequests(const QString &user, const QString &password,
                                                                const QStringList &paths)
{
    const QList<QPair<QString, QString>> base{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}};
    const qsizetype baseLength = KVWebRequest::formBody(base).size();
    QList<QList<QPair<QString, QString>>> requests;
    qsizetype i = 0;
    while (i < paths.size()) {
        QList<QPair<QString, QString>> fields = base;
        qsizetype length = baseLength;
        int n = 0;
        while (length < kRequestLength && n < kPathsPerRequest && i < paths.size()) {
            QString path = paths.at(i);
            path.replace(QLatin1Char('+'), QLatin1String("plus_encode_mac")).replace(QLatin1Char('&'), QLatin1String("and_encode_mac"));
            const QString name = QStringLiteral("path%1").arg(n + 1);
            const qsizetype entry = name.size() + 2 + path.size();
            // A path that alone would not fit is sent alone rather than never.
            if (length + entry >= kRequestLength && n > 0)
                break;
            if (canDeleteFile(path)) {
                fields.append({name, path});
                length += entry;
                ++n;
            }
            ++i;
        }
        requests.append(fields);
    }
    return requests;
}

QStringList KVAutosync::deletedPaths(const QString &reply)
{
    QStringList paths;
    for (const QString &line : reply.split(QLatin1Char('\n'))) {
        // A folder deleted whole answers "rmdir" for itself (and each folder
        // in it): it leaves the listing like a file, or it would be asked
        // for again at every run.
        const qsizetype start = line.startsWith(QLatin1String("unlink")) ? 7 : line.startsWith(QLatin1String("rmdir")) ? 6 : 0;
        if (start == 0 || line.size() <= start)
            continue;
        QString path = line.mid(start);
        const qsizetype twice = path.indexOf(QLatin1String("//"));
        if (twice >= 0)
            path = path.mid(twice + 1);
        paths.append(path);
    }
    return paths;
}

bool KVAutosync::refusesAPath(const QString &reply)
{
    const QStringList lines = reply.split(QLatin1Char('\n'));
    return std::any_of(lines.cbegin(), lines.cend(),
                       [](const QString &line) { return line.trimmed() == QLatin1String("Invalid path."); });
}

QString KVAutosync::ldbMacPathForString(const QString &stored)
{
    QString path = stored;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path.replace(QLatin1String("''"), QLatin1String("'"));
    return path.mid(1);
}

namespace {

KVAutosync::ProfileInputs readProfileInputs(const QString &user, const QString &profile, bool *reachable)
{
    KVAutosync::ProfileInputs inputs;
    *reachable = KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        const QVariantMap settings = PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {home}))
                                         .toMap()
                                         .value(user)
                                         .toMap();
        inputs.days = settings.value(QStringLiteral("mNumberOfDays")).toInt();
        inputs.percentage = settings.value(QStringLiteral("mPercentageOfFiles")).toDouble();
        for (const QString &entry :
             PropertyList::readFile(TRLocalizedPath(QStringLiteral("BackupsetPath"), {home, user})).toStringList())
            if (QFileInfo(entry).isDir() && !QFileInfo(entry).isSymLink())
                inputs.folders.append(QDir::cleanPath(entry));
    });
    inputs.folders = MountTable::filterRemovableMediaFilePaths(inputs.folders);
    return inputs;
}

// "/" and the computer's folder on the server when it backs up beside
// others, else empty.
QString serverTopOf(const QString &user)
{
    const QString computer = KVSystemInfoUpload::multiplePCFolderName(user);
    return computer.isEmpty() ? QString() : QLatin1Char('/') + computer;
}

// The rows below each backed-up folder that the last scheduled backup did
// not write.
QList<Row> rowsToLookAt(SqlDatabase &listing, const QStringList &folders, const QString &serverTop, const QString &timeStamp)
{
    QList<Row> rows;
    for (const QString &backedUp : folders) {
        // Everything below the folder: its listing form and a separator.
        const QString prefix = KVServerListingParser::ldbAutosyncPathWithString(serverTop + backedUp) + QLatin1Char('\\');
        for (const QVariantList &row :
             listing.query(QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE WHERE substr(FILEPATH, 1, length(?)) = ? "
                                          "AND BKSET_LMD IS NOT ? ORDER BY 1"),
                           {prefix, prefix, timeStamp}))
            rows.append({row.value(0).toString(), row.value(1).toString(), backedUp});
    }
    return rows;
}

// The topmost missing folder on the way from a missing file up to the
// backed-up folder, or the file itself when its folder is there.
QString topmostMissing(const QString &file, const QString &backedUp)
{
    QString top = file;
    for (QString parent = QFileInfo(top).path(); parent.size() > backedUp.size() && isMissing(parent);
         parent = QFileInfo(parent).path())
        top = parent;
    return top;
}

} // namespace

KVAutosync::Result KVAutosync::performAutosync(const QString &user, const QString &profile)
{
    Result result;
    bool reachable = false;
    const ProfileInputs inputs = readProfileInputs(user, profile, &reachable);
    if (!reachable || inputs.folders.isEmpty())
        return result;
    const QString serverTop = serverTopOf(user);
    const QString folder = TRLocalizedPath(QStringLiteral("LDBFolder"), {user});
    SqlDatabase listing;
    QString error;
    if (!listing.open(KVDatabaseWrapper::masterPath(folder, user), &error)
        || !listing.tableExists(QStringLiteral("FILE_TABLE"))) {
        autosyncTrace(QStringLiteral("the listing of %1 cannot be read: %2").arg(user, error));
        return result;
    }
    const QList<Row> rows = rowsToLookAt(listing, inputs.folders, serverTop,
                                         KVLDBDetails::ldbDetailForKey(user, QStringLiteral("BKPTimestamp")).toString());
    QMap<QString, QString> marks; // stored path -> new SYNC_DATE
    QSet<QString> due;            // server paths
    QSet<QString> dueFolders;
    KVProfileAccess::inHomeOf(profile, [&](const QString &) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const Row &row : rows) {
            // The server's path, and the computer's own without its folder.
            const QString path = ldbMacPathForString(row.path);
            const QString local = path.mid(serverTop.size());
            if (path.endsWith(QLatin1String(".idxlist")))
                continue;
            if (!isMissing(local)) {
                if (row.syncDate != kNotMissing)
                    marks.insert(row.path, kNotMissing);
                continue;
            }
            if (row.syncDate == kNotMissing || row.syncDate.isEmpty()) {
                marks.insert(row.path, now.toString(kMissingSince));
                continue;
            }
            QDateTime since = QDateTime::fromString(row.syncDate, kMissingSince);
            since.setTimeSpec(Qt::UTC);
            if (!since.isValid() || since.daysTo(now) < inputs.days)
                continue;
            ++result.dueCount;
            // Beside other computers a folder gone whole goes in one piece.
            const QString top = serverTop.isEmpty() ? local : topmostMissing(local, row.backedUp);
            due.insert(serverTop + top);
            if (top != local)
                dueFolders.insert(serverTop + top);
        }
    });
    listing.transaction([&] {
        for (auto mark = marks.cbegin(); mark != marks.cend(); ++mark)
            listing.exec(QStringLiteral("UPDATE FILE_TABLE SET SYNC_DATE = ? WHERE FILEPATH = ?"), {mark.value(), mark.key()});
        return true;
    });
    result.rowCount = listing.scalar(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE")).toLongLong();
    listing.close();
    if (!due.isEmpty())
        reportAndDelete(user, profile, inputs, QStringList(due.begin(), due.end()), dueFolders, &result);
    return result;
}

void KVAutosync::reportAndDelete(const QString &user, const QString &profile, const ProfileInputs &inputs,
                                 QStringList chosen, const QSet<QString> &folders, Result *result)
{
    chosen.sort();
    KVAutosyncSessionLog::Run run{user, profile, QStringLiteral("Failure"), TRUtility::getSessionLogTime(), int(chosen.size()), {}};
    const QVariantMap details{{QStringLiteral("opType"), QStringLiteral("Automatic Sync")}};
    const double percentage = result->rowCount > 0 ? result->dueCount * 100.0 / double(result->rowCount) : 0;
    QString session = QStringLiteral("Starting Periodic cleanup for the Backup set:   \n%1\n\nUser name: %2  \n")
                          .arg(inputs.folders.join(QStringLiteral("; ")), user);
    if (percentage > inputs.percentage) {
        result->refused = true;
        session += QStringLiteral("Note : Periodic cleanup will skip deletion if files to be deleted are greater than %1 % "
                                  "of the total content as a precautionary measure. You will have to sync below files "
                                  "manually.\n")
                       .arg(inputs.percentage)
                   + chosen.join(QLatin1Char('\n')) + QLatin1Char('\n');
        run.sessionText = session;
        KVAutosyncSessionLog::sessionLogsUploadWithOperationsDetails(details, run);
        autosyncTrace(QStringLiteral("%1 of %2 rows of %3 are due: nothing deleted").arg(result->dueCount).arg(result->rowCount).arg(user));
        return;
    }
    const QString moduleUser = KVLDBDetails::ldbDetailForKey(user, QStringLiteral("User Name")).toString();
    const QString password =
        KVStringExtensions::decryptedString(KVLDBDetails::ldbDetailForKey(user, QStringLiteral("Password")).toString());
    const QString host = KVLDBDetails::ldbDetailForKey(user, QStringLiteral("WebDAVServer")).toString();
    const std::optional<QString> url = KVServerListing::scriptURL(
        host, host.startsWith(QLatin1String("www.")) ? QStringLiteral("delete_mac_1206.cgi") : QStringLiteral("delete_mac_long_1206.cgi"));
    if (!url) {
        autosyncTrace(QStringLiteral("the web host \"%1\" of %2 is no host name: nothing deleted").arg(host, user));
        return;
    }
    bool failed = false;
    for (const QList<QPair<QString, QString>> &fields : deleteRequests(moduleUser, password, chosen)) {
        const URLConnection::Response reply = KVDaemonWebService::send(
            KVWebRequest::formRequest(QUrl(*url), KVWebRequest::formBody(fields), KVDaemonWebService::tlsConfiguration(),
                                      kAutosyncDeleteTimeoutMs));
        const QString answer = QString::fromUtf8(reply.body);
        result->deleted += deletedPaths(answer);
        // A request the delete script did not answer, or a path it refused,
        // leaves files on the account: the run did not do all it set out to.
        const bool refused = refusesAPath(answer);
        if (refused)
            session += QStringLiteral("Invalid path.\n");
        failed = failed || refused || reply.status != 200;
    }
    QStringList stored;
    for (const QString &path : result->deleted) {
        session += QStringLiteral("Deleted the file: %1\n").arg(path);
        const QString clean = QDir::cleanPath(path);
        // A folder's journal row takes everything below it out too.
        stored.append(KVServerListingParser::ldbAutosyncPathWithString(clean) + (folders.contains(clean) ? QStringLiteral("\\") : QString()));
    }
    const QString folder = TRLocalizedPath(QStringLiteral("LDBFolder"), {user});
    QString error;
    if (!stored.isEmpty() && !KVDatabaseWrapper::writeDeleteJournal(folder, stored, &error))
        autosyncTrace(QStringLiteral("the deletions of %1 could not be journaled: %2").arg(user, error));
    KVDatabaseWrapper::cleanupDatabaseAtPath(folder, user);
    run.status = failed ? QStringLiteral("Failure") : QStringLiteral("Success");
    run.sessionText = session;
    KVAutosyncSessionLog::sessionLogsUploadWithOperationsDetails(details, run);
    autosyncTrace(QStringLiteral("%1 of %2 due files of %3 deleted").arg(result->deleted.size()).arg(result->dueCount).arg(user));
}
