#include "StandInSearch.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

StandInSearch::StandInSearch(StandInSession &session) : mSession(session)
{
}

int StandInSearch::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const int connected = mSession.connect(arguments.positionals().constLast(), QStringLiteral("search"));
    if (connected != StandInSession::Ok)
        return connected;
    mTrash = arguments.has(QStringLiteral("--trash"));
    const QString path = mSession.accountPath(mSession.remote().path);
    bool found = false;
    QList<StandInEntry> entries = matches(path, &found);
    const bool withFolders = !arguments.has(QStringLiteral("--file"));
    const QSet<QString> made = withFolders && !mTrash ? madeFolders(path) : QSet<QString>();
    if (!found && made.isEmpty() && path != mSession.accountPath(QStringLiteral("/")))
        return mSession.fail(QStringLiteral("IOERROR: [%1], : Path not Found").arg(mSession.devicePath(path)),
                             StandInSession::Partial);
    if (arguments.has(QStringLiteral("--snap-shot2")))
        entries = snapshot(entries);
    if (withFolders)
        writeFolders(path, made, entries);
    for (const StandInEntry &entry : std::as_const(entries))
        writeEntry(entry, false);
    return StandInSession::Ok;
}

QList<StandInEntry> StandInSearch::matches(const QString &path, bool *found)
{
    StandInCatalog &catalog = mSession.store().catalog();
    const QString name = QFileInfo(path).fileName();
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?'))) {
        const QList<StandInEntry> entries = catalog.entriesBelow(path, mTrash);
        *found = !entries.isEmpty();
        return entries;
    }
    const auto sensitivity = mSession.arguments().has(QStringLiteral("--case"))
        ? QRegularExpression::NoPatternOption
        : QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(name), sensitivity);
    QList<StandInEntry> entries;
    for (const StandInEntry &entry : catalog.entriesBelow(QFileInfo(path).path(), mTrash)) {
        if (pattern.match(QFileInfo(entry.path).fileName()).hasMatch())
            entries.append(entry);
    }
    *found = !entries.isEmpty();
    return entries;
}

qint64 StandInSearch::endDate(const QString &text)
{
    bool isNumber = false;
    const qint64 number = text.toLongLong(&isNumber);
    if (isNumber)
        return number > 100000000000LL ? number / 1000 : number;
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm:ss", "MM/dd/yyyy HH:mm:ss", "MM-dd-yyyy HH:mm:ss",
                               "yyyy-MM-dd", "MM/dd/yyyy"}) {
        QDateTime date = QDateTime::fromString(text, QLatin1String(format));
        if (date.isValid()) {
            date.setTimeSpec(Qt::UTC);
            return date.toSecsSinceEpoch();
        }
    }
    return QDateTime::currentSecsSinceEpoch();
}

QList<StandInEntry> StandInSearch::snapshot(const QList<StandInEntry> &entries)
{
    const qint64 end = endDate(mSession.arguments().value(QStringLiteral("--snapshot-edate")));
    QList<StandInEntry> chosen;
    for (const StandInEntry &entry : entries) {
        QList<StandInEntry> candidates = mSession.store().catalog().versions(entry.path, mTrash);
        candidates.append(entry);
        for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
            if (it->storedAt <= end) {
                chosen.append(*it);
                break;
            }
        }
    }
    return chosen;
}

QSet<QString> StandInSearch::madeFolders(const QString &root)
{
    QSet<QString> live;
    const auto takeBelow = [&live](const QString &folder) {
        QStringList taken;
        for (auto it = live.begin(); it != live.end();) {
            if (*it == folder || it->startsWith(folder + QLatin1Char('/'))) {
                taken.append(*it);
                it = live.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    };
    for (const StandInIndexRow &row : mSession.store().catalog().indexRowsAfter(0)) {
        if (row.restype != QLatin1String("D"))
            continue;
        if (row.op == QLatin1String("delete")) {
            takeBelow(row.path);
        } else if (!row.oldPath.isEmpty()) {
            for (const QString &folder : takeBelow(row.oldPath))
                live.insert(row.path + folder.mid(row.oldPath.size()));
        } else if (row.op == QLatin1String("mkdir")) {
            live.insert(row.path);
        }
    }
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    QSet<QString> below;
    for (const QString &folder : std::as_const(live)) {
        if ((folder == root || folder.startsWith(prefix)) && mSession.isInsideDevice(folder))
            below.insert(folder);
    }
    return below;
}

void StandInSearch::writeFolders(const QString &root, const QSet<QString> &made, const QList<StandInEntry> &entries)
{
    QSet<QString> seen;
    for (const QString &folder : made) {
        for (QString above = folder; above.size() > root.size() && !seen.contains(above); above = QFileInfo(above).path()) {
            seen.insert(above);
            StandInEntry item;
            item.path = above;
            item.version = 0;
            writeEntry(item, true);
        }
    }
    for (const StandInEntry &entry : entries) {
        for (QString folder = QFileInfo(entry.path).path(); folder.size() > root.size() && folder.startsWith(root);
             folder = QFileInfo(folder).path()) {
            if (seen.contains(folder))
                break;
            seen.insert(folder);
            StandInEntry item;
            item.path = folder;
            item.mtime = entry.mtime;
            item.inTrash = entry.inTrash;
            item.version = 0;
            writeEntry(item, true);
        }
    }
}

void StandInSearch::writeEntry(const StandInEntry &entry, bool folder)
{
    const QString name = mSession.devicePath(entry.path) + (folder ? QStringLiteral("/") : QString());
    const QString inTrash = entry.inTrash ? QStringLiteral("1") : QStringLiteral("0");
    if (!mSession.xml()) {
        mSession.report().output(StandInLines::flat({StandInLines::time(entry.mtime), QString::number(entry.size),
                                                     QString::number(entry.version), inTrash, name}));
        return;
    }
    mSession.report().output(StandInLines::xmlItem({
        {QStringLiteral("fname"), name},
        {QStringLiteral("restype"), folder ? QStringLiteral("D") : QStringLiteral("F")},
        {QStringLiteral("size"), QString::number(entry.size)},
        {QStringLiteral("file_ver"), QString::number(entry.version)},
        {QStringLiteral("mod_time"), StandInLines::time(entry.mtime)},
        {QStringLiteral("thumb"), QStringLiteral("0")},
        {QStringLiteral("in_trash"), inTrash},
        {QStringLiteral("ref_id"), QString::number(entry.rowId)},
        {QStringLiteral("fnameold"), QString()},
        {QStringLiteral("chk"), entry.checksum.isEmpty() ? QStringLiteral("NA") : entry.checksum},
    }));
}
