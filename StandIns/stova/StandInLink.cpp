#include "StandInLink.h"

#include "StandInFastCopy.h"
#include "StandInLines.h"

#include <QFile>
#include <QStringList>

#include <unistd.h>

StandInLink::StandInLink(StandInSession &session) : mSession(session)
{
}

const QString &StandInLink::separator()
{
    static const QString text = QStringLiteral(u"27\u03B1/\u00DF20");
    return text;
}

int StandInLink::run()
{
    const int connected = mSession.connect(mSession.arguments().positionals().constLast(), QStringLiteral("link"));
    if (connected != StandInSession::Ok)
        return connected;
    QStringList lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    int number = 0;
    for (const QString &line : std::as_const(lines)) {
        if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++number)) {
            if (fault->status.isEmpty())
                return mSession.fail(fault->text, fault->exitCode);
            const qsizetype at = line.indexOf(separator());
            failed(fault->status, at < 0 ? line : line.left(at));
            continue;
        }
        linkLine(line);
    }
    return StandInSession::Ok;
}

void StandInLink::failed(const QString &status, const QString &name)
{
    mSession.report().error(StandInLines::xmlItem({{QStringLiteral("status"), status}, {QStringLiteral("fname"), name}}));
}

void StandInLink::linkLine(const QString &line)
{
    const qsizetype at = line.indexOf(separator());
    const std::optional<StandInDedupLine> file = StandInDedupLine::parse(at < 0 ? line : line.left(at));
    QStringList target = line.mid(at + separator().size()).split(QLatin1Char('$'));
    if (at < 0 || !file || target.size() < 4) {
        failed(QStringLiteral("INVALID LINK ENTRY"), at < 0 ? line : line.left(at));
        return;
    }
    target.removeLast(); // repository flag
    target.removeLast(); // repository number
    const qint64 version = target.takeLast().toLongLong();
    const std::optional<Content> content = find(target.join(QLatin1Char('$')), version, file->checksum);
    if (!content) {
        failed(QStringLiteral("TARGET NOT FOUND"), file->toString());
        return;
    }
    StandInEntry made;
    QString status;
    if (!link(*file, *content, &made, &status)) {
        failed(status, file->toString());
        return;
    }
    mSession.report().output(StandInLines::xmlItem({
        {QStringLiteral("status"), status},
        {QStringLiteral("fname"), file->path},
        {QStringLiteral("fileSize"), QString::number(made.size)},
        {QStringLiteral("checksum"), file->checksum},
        {QStringLiteral("fullPathSeekID"), file->fullPathSeekId},
        {QStringLiteral("fileSeekID"), file->fileSeekId},
        {QStringLiteral("folderSeekID"), file->folderSeekId},
        {QStringLiteral("mdt"), QString::number(file->lmd)},
        {QStringLiteral("file_ver"), QString::number(made.version)},
    }));
}

std::optional<StandInLink::Content> StandInLink::findAt(const QString &path, qint64 version)
{
    StandInCatalog &catalog = mSession.store().catalog();
    if (const std::optional<StandInEntry> entry = catalog.entry(path, false);
        entry && (version <= 0 || entry->version == version))
        return Content{*entry, true};
    for (const StandInEntry &older : catalog.versions(path, false)) {
        if (older.version == version)
            return Content{older, false};
    }
    return std::nullopt;
}

std::optional<StandInLink::Content> StandInLink::find(const QString &target, qint64 version, const QString &checksum)
{
    std::optional<Content> content;
    if (target != QLatin1String("NA") && !target.isEmpty()) {
        content = findAt(mSession.accountPath(target), version);
        if (!content)
            content = findAt(StandInSession::clean(target), version);
    }
    if (!content && checksum != QLatin1String("NA")) {
        if (const std::optional<StandInDedupRecord> record = mSession.store().catalog().dedupRecordForChecksum(checksum))
            content = findAt(record->path, record->version);
    }
    if (content && !content->entry.checksum.isEmpty() && content->entry.checksum != checksum)
        return std::nullopt;
    return content;
}

bool StandInLink::link(const StandInDedupLine &file, const Content &content, StandInEntry *made, QString *status)
{
    StandInCatalog &catalog = mSession.store().catalog();
    made->path = mSession.accountPath(file.path);
    if (const std::optional<StandInEntry> current = catalog.entry(made->path, false);
        current && current->checksum == file.checksum) {
        *made = *current;
        *status = QStringLiteral("FILE IN SYNC");
        return true;
    }
    const QString source = mSession.store().contentPath(content.entry, content.isCurrent);
    const QString partial = mSession.store().newPartialPath();
    QString error;
    if (::link(source.toLocal8Bit().constData(), partial.toLocal8Bit().constData()) != 0
        && StandInFastCopy::copy(source, partial, StandInFastCopy::kToTheEnd, {}, &error) != StandInFastCopy::Result::Done) {
        QFile::remove(partial);
        *status = QStringLiteral("LINK FAILED");
        return false;
    }
    made->size = content.entry.size;
    made->mtime = file.lmd;
    made->checksum = file.checksum;
    made->linked = true;
    made->device = mSession.deviceId();
    made->rowId = catalog.addIndexRow({0, made->path, QStringLiteral("F"), QStringLiteral("link"),
                                       mSession.arguments().value(QStringLiteral("--app-id")), made->device});
    if (!mSession.store().install(partial, *made, true, &error)) {
        QFile::remove(partial);
        *status = QStringLiteral("LINK FAILED");
        return false;
    }
    catalog.addDedupRecord({0, made->path, made->checksum, made->version, QStringLiteral("NA"), true,
                            file.fullPathSeekId, made->size});
    *status = QStringLiteral("SUCCESS");
    return true;
}
