#include "StandInSyncRuns.h"

#include "StandInLines.h"

#include <QMap>

StandInSyncRuns::StandInSyncRuns(StandInSession &session) : mSession(session)
{
}

int StandInSyncRuns::connect(const QString &operation)
{
    return mSession.connect(mSession.arguments().positionals().constLast(), operation);
}

int StandInSyncRuns::listing()
{
    const int connected = connect(QStringLiteral("sync-listing"));
    if (connected != StandInSession::Ok)
        return connected;
    StandInCatalog &catalog = mSession.store().catalog();
    const qint64 from = mSession.arguments().number(QStringLiteral("--file-index64"), 0);
    // The last change of each name wins; folders and files are apart. A name
    // that came by a rename keeps telling where it came from when it changes
    // again, or the former name would never be heard of as gone.
    QMap<QString, StandInIndexRow> last;
    QList<QString> order;
    for (const StandInIndexRow &row : catalog.indexRowsAfter(from)) {
        if (!mSession.isInsideDevice(row.path))
            continue;
        const QString key = row.restype + row.path;
        order.removeOne(key);
        order.append(key);
        StandInIndexRow change = row;
        if (change.oldPath.isEmpty())
            change.oldPath = last.value(key).oldPath;
        last.insert(key, change);
    }
    int found = 0;
    for (const QString &key : std::as_const(order))
        found += writeChange(last.value(key)) ? 1 : 0;
    mSession.report().output(StandInLines::xmlItem({{QStringLiteral("files_found"), QString::number(found)}}));
    return StandInSession::Ok;
}

bool StandInSyncRuns::writeChange(const StandInIndexRow &row)
{
    const bool folder = row.restype == QLatin1String("D");
    const QString name = mSession.devicePath(row.path) + (folder ? QStringLiteral("/") : QString());
    const QString oldName = row.oldPath.isEmpty()
        ? QString()
        : mSession.devicePath(row.oldPath) + (folder ? QStringLiteral("/") : QString());
    StandInEntry state;
    if (folder) {
        state.inTrash = row.op == QLatin1String("delete");
        state.version = 0;
        state.rowId = row.rowId;
    } else if (const std::optional<StandInEntry> current = mSession.store().catalog().entry(row.path, false)) {
        state = *current;
    } else if (const std::optional<StandInEntry> trashed = mSession.store().catalog().entry(row.path, true)) {
        state = *trashed;
    } else {
        return false; // moved on by a later rename: that row tells
    }
    const bool renamed = !oldName.isEmpty() && !state.inTrash;
    mSession.report().output(StandInLines::xmlItem({
        {QStringLiteral("mod_time"), StandInLines::time(state.mtime)},
        {QStringLiteral("size"), QString::number(state.size)},
        {QStringLiteral("file_ver"), QString::number(state.version)},
        {QStringLiteral("in_trash"), state.inTrash ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("index"), QString::number(row.rowId)},
        {QStringLiteral("fname"), name},
        {QStringLiteral("fnameold"), renamed ? oldName : QString()},
        {QStringLiteral("ref_id"), QString::number(state.rowId)},
        {QStringLiteral("rc_id"), QStringLiteral("0")},
        {QStringLiteral("chk"), state.checksum.isEmpty() ? QStringLiteral("NA") : state.checksum},
        {QStringLiteral("files_found"), QStringLiteral("1")},
    }));
    return true;
}

int StandInSyncRuns::rename()
{
    const int connected = connect(QStringLiteral("rename"));
    if (connected != StandInSession::Ok)
        return connected;
    QStringList lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    int failed = 0;
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        if (!lines.at(i).startsWith(QLatin1String("--O=")) || !lines.at(i + 1).startsWith(QLatin1String("--N="))) {
            mSession.report().error(QStringLiteral("kvstova error: syntax or usage error: rename list line %1").arg(i + 1));
            return StandInSession::Usage;
        }
        const QString oldName = lines.at(i).mid(4);
        const QString newName = lines.at(i + 1).mid(4);
        QString reason;
        const bool done = renameOne(mSession.accountPath(oldName), mSession.accountPath(newName), &reason);
        failed += done ? 0 : 1;
        mSession.report().output(StandInLines::xmlItem({
            {QStringLiteral("op_status"), done ? QStringLiteral("success") : QStringLiteral("failed")},
            {QStringLiteral("oldname"), oldName},
            {QStringLiteral("newname"), newName},
            {QStringLiteral("desc"), reason},
        }));
    }
    return failed ? StandInSession::Partial : StandInSession::Ok;
}

bool StandInSyncRuns::renameOne(const QString &oldPath, const QString &newPath, QString *reason)
{
    StandInCatalog &catalog = mSession.store().catalog();
    const QString appId = mSession.arguments().value(QStringLiteral("--app-id"));
    if (oldPath == newPath || oldPath == QLatin1String("/") || newPath.startsWith(oldPath + QLatin1Char('/'))) {
        *reason = QStringLiteral("invalid path");
        return false;
    }
    if (catalog.entry(newPath, false) || !catalog.entriesBelow(newPath, false).isEmpty()) {
        *reason = QStringLiteral("new path already exists");
        return false;
    }
    if (std::optional<StandInEntry> entry = catalog.entry(oldPath, false)) {
        entry->rowId = catalog.addIndexRow({0, newPath, QStringLiteral("F"), QStringLiteral("rename"), appId,
                                            mSession.deviceId(), oldPath});
        return mSession.store().rename(*entry, newPath, reason);
    }
    const QList<StandInEntry> below = catalog.entriesBelow(oldPath, false);
    if (below.isEmpty()) {
        *reason = QStringLiteral("No such file or directory");
        return false;
    }
    const qint64 row = catalog.addIndexRow({0, newPath, QStringLiteral("D"), QStringLiteral("rename"), appId,
                                            mSession.deviceId(), oldPath});
    for (StandInEntry entry : below) {
        const QString moved = newPath + entry.path.mid(oldPath.size());
        entry.rowId = row;
        if (!mSession.store().rename(entry, moved, reason))
            return false;
    }
    return true;
}

int StandInSyncRuns::createDir()
{
    const int connected = connect(QStringLiteral("create-dir"));
    if (connected != StandInSession::Ok)
        return connected;
    const QString name = mSession.arguments().value(QStringLiteral("--create-dir"));
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return mSession.fail(QStringLiteral("kvstova error: syntax or usage error: bad folder name"), StandInSession::Usage);
    const QString path = StandInSession::clean(mSession.accountPath(mSession.remote().path) + QLatin1Char('/') + name);
    StandInCatalog &catalog = mSession.store().catalog();
    if (catalog.entry(path, false))
        return mSession.fail(QStringLiteral("@ERROR: a file of that name exists: %1").arg(name), StandInSession::Partial);
    catalog.addIndexRow({0, path, QStringLiteral("D"), QStringLiteral("mkdir"),
                         mSession.arguments().value(QStringLiteral("--app-id")), mSession.deviceId(), QString()});
    mSession.report().output(StandInLines::xmlItem({{QStringLiteral("op"), QStringLiteral("create directory")},
                                                    {QStringLiteral("op_status"), QStringLiteral("success")},
                                                    {QStringLiteral("dir_name"), name}}));
    return StandInSession::Ok;
}

int StandInSyncRuns::quota()
{
    const int connected = connect(QStringLiteral("get-quota"));
    if (connected != StandInSession::Ok)
        return connected;
    const qint64 used = mSession.store().catalog().usedBytes();
    const qint64 total = mSession.account() ? mSession.account()->quotaBytes : 0;
    mSession.report().output(StandInLines::xmlItem({{QStringLiteral("quota_used"), QString::number(used)},
                                                    {QStringLiteral("totalquota"), QString::number(total)}}));
    return StandInSession::Ok;
}

int StandInSyncRuns::versionInfo()
{
    const int connected = connect(QStringLiteral("version-info"));
    if (connected != StandInSession::Ok)
        return connected;
    const QString path = mSession.accountPath(mSession.remote().path);
    StandInCatalog &catalog = mSession.store().catalog();
    const std::optional<StandInEntry> current = catalog.entry(path, false);
    if (!current)
        return mSession.fail(QStringLiteral("IOERROR: [%1], : Path not Found").arg(mSession.remote().path),
                             StandInSession::Partial);
    QList<StandInEntry> all = catalog.versions(path, false);
    all.append(*current);
    for (const StandInEntry &entry : std::as_const(all)) {
        mSession.report().output(StandInLines::xmlItem({{QStringLiteral("mod_time"), StandInLines::time(entry.mtime)},
                                                        {QStringLiteral("size"), QString::number(entry.size)},
                                                        {QStringLiteral("ver"), QString::number(entry.version)}}));
    }
    return StandInSession::Ok;
}
