#include "KavoraDaemon/Scheduler/KavoraPeriodicCleanupRules.h"

#include "CommonSources/StovaLib/DataHandler.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <cerrno>

namespace {

const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kNotMissing = QStringLiteral("NA");
constexpr int kListLimit = 5000;
constexpr int kDeleteColumns = 4; // [op][fname]

// One line of the tool's delete output.
class DeleteHandlerData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override
    {
        if (key == QLatin1String("op"))
            operationStatus = value;
        else if (key == QLatin1String("fname"))
            fileName = value;
        else if (key == QLatin1String("tot_items_deleted"))
            totalItemsDeleted = value;
    }
    void ClearData() override
    {
        operationStatus.clear();
        fileName.clear();
        totalItemsDeleted.clear();
    }

    QString operationStatus;
    QString fileName;
    QString totalItemsDeleted;
};

} // namespace

QString KavoraPeriodicCleanupRules::timeStamp(const QDateTime &time)
{
    const int offset = time.offsetFromUtc() / 60;
    const int magnitude = qAbs(offset);
    return QStringLiteral("%1 %2%3%4")
        .arg(time.toString(kStampFormat), offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QDateTime> KavoraPeriodicCleanupRules::parseTimeStamp(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(' '));
    if (parts.size() != 3 || parts.at(2).size() != 5)
        return std::nullopt;
    const QString zone = parts.at(2);
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = zone.mid(1, 2).toInt(&hoursOk);
    const int minutes = zone.mid(3, 2).toInt(&minutesOk);
    if (!hoursOk || !minutesOk || (zone.at(0) != QLatin1Char('+') && zone.at(0) != QLatin1Char('-')))
        return std::nullopt;
    QDateTime time = QDateTime::fromString(parts.at(0) + QLatin1Char(' ') + parts.at(1), kStampFormat);
    if (!time.isValid())
        return std::nullopt;
    const int sign = zone.at(0) == QLatin1Char('-') ? -1 : 1;
    time.setOffsetFromUtc(sign * (hours * 3600 + minutes * 60));
    return time;
}

bool KavoraPeriodicCleanupRules::isMissing(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

KavoraPeriodicCleanupRules::Judgement KavoraPeriodicCleanupRules::judge(
    const QVariantList &rows, const std::function<bool(const QString &)> &missing, int days, const QDateTime &now)
{
    Judgement judgement;
    QSet<QString> &seen = judgement.seen;
    const QString stamp = timeStamp(now);
    auto mark = [&](const QString &path, const QString &value) {
        judgement.marks.append(QVariantMap{{QStringLiteral("syncStatus"), value}, {QStringLiteral("fileName"), path}});
    };
    for (const QVariant &entry : rows) {
        const QVariantMap row = entry.toMap();
        const QString path = row.value(QStringLiteral("FILEPATH")).toString();
        if (path.isEmpty())
            continue;
        seen.insert(path);
        const QString date = row.value(QStringLiteral("SYNC_DATE")).toString();
        const bool gone = missing(path);
        if (!gone) {
            if (date != kNotMissing)
                mark(path, kNotMissing);
            continue;
        }
        const std::optional<QDateTime> since = date == kNotMissing ? std::nullopt : parseTimeStamp(date);
        if (!since) {
            mark(path, stamp);
            continue;
        }
        if (since->secsTo(now) / 86400 >= qMax(days, 0) && since->secsTo(now) >= 0)
            judgement.chosen.append(path);
    }
    return judgement;
}

double KavoraPeriodicCleanupRules::share(qint64 chosen, qint64 total)
{
    return total > 0 ? double(chosen) * 100.0 / double(total) : 0.0;
}

bool KavoraPeriodicCleanupRules::isWithinLimit(qint64 chosen, qint64 total, int limitPercent)
{
    if (chosen <= 0)
        return true;
    return total > 0 && share(chosen, total) <= double(limitPercent);
}

namespace {

// The folder removable disks are mounted below that holds the entry; empty
// for an entry elsewhere.
QString removableDiskRoot(const QString &entry)
{
    for (const char *root : {"/media/", "/run/media/", "/mnt/"}) {
        if (entry.startsWith(QLatin1String(root)))
            return QLatin1String(root);
    }
    return {};
}

// Only a disk mounted below that folder holds the entry: "/" or "/run" hold
// every path and say nothing of the disk.
bool isOnMountedDisk(const QString &entry, const QString &root, const QStringList &mountedDisks)
{
    for (const QString &disk : mountedDisks) {
        if (disk.startsWith(root) && (entry == disk || entry.startsWith(disk + QLatin1Char('/'))))
            return true;
    }
    return false;
}

} // namespace

QStringList KavoraPeriodicCleanupRules::backupSetEntries(const QVariantMap &sizes, const QStringList &mountedDisks)
{
    QStringList disks = mountedDisks;
    disks.removeAll(QStringLiteral("/"));
    QStringList entries;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        QString entry = it.key();
        const bool folder = it.value().toMap().value(QStringLiteral("IsFile")).toString() == QLatin1String("0");
        if (folder && entry != QLatin1String("/") && !entry.endsWith(QLatin1Char('/')))
            entry += QLatin1Char('/');
        const QString root = removableDiskRoot(entry);
        if (!disks.isEmpty() && !root.isEmpty() && !isOnMountedDisk(entry, root, disks))
            continue;
        entries.append(entry);
    }
    return entries;
}

QStringList KavoraPeriodicCleanupRules::filterUndeletableFiles(const QStringList &paths)
{
    QStringList kept;
    for (const QString &path : paths) {
        if (path.contains(QLatin1Char(';')) || path.contains(QLatin1Char('=')) || path.contains(QLatin1String(".."))
            || path.contains(QLatin1String("./")))
            continue;
        kept.append(path);
    }
    return kept;
}

QStringList KavoraPeriodicCleanupRules::withThumbnails(const QStringList &paths)
{
    static const QSet<QString> images{QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"),
                                      QStringLiteral("dib"), QStringLiteral("rle"),  QStringLiteral("gif"),
                                      QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"),
                                      QStringLiteral("jfif"), QStringLiteral("png")};
    QStringList all = paths;
    for (const QString &path : paths) {
        if (images.contains(QFileInfo(path).suffix().toLower()))
            all << path + QStringLiteral("_THINT") << path + QStringLiteral("_THSML");
    }
    return all;
}

QList<QStringList> KavoraPeriodicCleanupRules::deleteLists(const QStringList &paths)
{
    QList<QStringList> lists;
    QStringList rest = paths;
    while (rest.size() > kListLimit) {
        lists.append(rest.mid(0, kListLimit - 1));
        rest = rest.mid(kListLimit - 1);
    }
    lists.append(rest);
    return lists;
}

QStringList KavoraPeriodicCleanupRules::deletedNames(const QString &output)
{
    QStringList names;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        DeleteHandlerData record;
        if (TRSYNCParser::ParseLineStr(line, &record, kDeleteColumns) != TRSYNCParser::Parsed)
            continue;
        if (!line.contains(QLatin1String("deleted")) || line.contains(QLatin1String("tot_items_deleted"))
            || record.operationStatus != QLatin1String("deleted"))
            break;
        if (!record.fileName.isEmpty())
            names.append(record.fileName);
    }
    return names;
}

QStringList KavoraPeriodicCleanupRules::alreadyGoneNames(const QString &errorText)
{
    QStringList names;
    for (const QString &line : errorText.split(QLatin1Char('\n'))) {
        if (const std::optional<QString> name = alreadyGoneName(line))
            names.append(*name);
    }
    return names;
}

bool KavoraPeriodicCleanupRules::reportsOnlyAlreadyGone(const QString &errorText)
{
    bool any = false;
    for (const QString &line : errorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.trimmed().isEmpty())
            continue;
        if (!alreadyGoneName(line))
            return false;
        any = true;
    }
    return any;
}

std::optional<QString> KavoraPeriodicCleanupRules::alreadyGoneName(const QString &line)
{
    if (!line.startsWith(QLatin1String("IOERROR")))
        return std::nullopt;
    // The reason follows "Reason:" or the tool's ", :" separator.
    qsizetype split = line.indexOf(QLatin1String("Reason:"));
    qsizetype skip = 7;
    if (split < 0) {
        split = line.indexOf(QLatin1String(", :"));
        skip = 3;
    }
    if (split < 0 || !line.mid(split + skip).trimmed().startsWith(QLatin1String("No such file or directory")))
        return std::nullopt;
    const QString head = line.left(split);
    const qsizetype open = head.indexOf(QLatin1Char('['));
    const qsizetype close = head.lastIndexOf(QLatin1Char(']'));
    // A line without a bracketed name names nothing.
    if (open < 0 || close <= open + 1)
        return std::nullopt;
    return head.mid(open + 1, close - open - 1);
}

QString KavoraPeriodicCleanupRules::localPathOfReportedName(const QString &name)
{
    QStringList parts = name.mid(1).split(QLatin1Char('/'));
    if (!parts.isEmpty())
        parts.removeFirst();
    return KVStringExtensions::stringByStandardizingPath(QLatin1Char('/') + parts.join(QLatin1Char('/')));
}
