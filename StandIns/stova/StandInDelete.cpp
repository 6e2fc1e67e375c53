#include "StandInDelete.h"

#include "StandInLines.h"

StandInDelete::StandInDelete(StandInSession &session) : mSession(session)
{
}

int StandInDelete::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const int connected = mSession.connect(arguments.positionals().constLast(), QStringLiteral("delete"));
    if (connected != StandInSession::Ok)
        return connected;
    QStringList lines;
    if (!arguments.has(QStringLiteral("--files-from")))
        lines.append(QString());
    else if (!mSession.readList(&lines))
        return StandInSession::Usage;
    const QString base = mSession.accountPath(mSession.remote().path);
    int deleted = 0;
    int missing = 0;
    int number = 0;
    for (const QString &listed : std::as_const(lines)) {
        if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++number))
            return mSession.fail(fault->text, fault->exitCode);
        const QString path = StandInSession::clean(base + QLatin1Char('/') + listed);
        // With a device the tool names entries by their account path.
        const QString name = mSession.deviceId().isEmpty() ? listed : path;
        if (listed.split(QLatin1Char('/')).contains(QLatin1String("..")) || !remove(path)) {
            mSession.report().fileError(QStringLiteral("IOERROR: [%1], : No such file or directory (2)").arg(name));
            ++missing;
            continue;
        }
        ++deleted;
        mSession.report().output(mSession.xml() ? StandInLines::xmlItem({{QStringLiteral("op"), QStringLiteral("deleted")},
                                                                        {QStringLiteral("fname"), name}})
                                                : StandInLines::flat({QStringLiteral("deleted"), name}));
    }
    if (mSession.xml())
        mSession.report().output(StandInLines::xmlItem({{QStringLiteral("tot_items_deleted"), QString::number(deleted)}}));
    return missing > 0 ? StandInSession::Partial : StandInSession::Ok;
}

bool StandInDelete::remove(const QString &path)
{
    StandInCatalog &catalog = mSession.store().catalog();
    QList<StandInEntry> entries;
    if (const std::optional<StandInEntry> entry = catalog.entry(path, false))
        entries.append(*entry);
    else
        entries = catalog.entriesBelow(path, false);
    const QString appId = mSession.arguments().value(QStringLiteral("--app-id"));
    if (entries.isEmpty()) {
        // A folder the account knew (made empty, or emptied by earlier deletes).
        const QList<StandInIndexRow> rows = catalog.indexRowsAfter(0);
        const bool known = std::any_of(rows.cbegin(), rows.cend(), [&path](const StandInIndexRow &row) {
            return row.path.startsWith(path + QLatin1Char('/')) || (row.path == path && row.restype == QLatin1String("D"));
        });
        if (!known || path == QLatin1String("/"))
            return false;
        catalog.addIndexRow({0, path, QStringLiteral("D"), QStringLiteral("delete"), appId, mSession.deviceId()});
        return true;
    }
    for (const StandInEntry &entry : std::as_const(entries)) {
        QString error;
        if (!mSession.store().moveToTrash(entry, &error))
            return false;
        catalog.addIndexRow({0, entry.path, QStringLiteral("F"), QStringLiteral("delete"), appId, mSession.deviceId()});
    }
    if (entries.size() > 1 || entries.first().path != path)
        catalog.addIndexRow({0, path, QStringLiteral("D"), QStringLiteral("delete"), appId, mSession.deviceId()});
    return true;
}
