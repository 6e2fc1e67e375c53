#include "StandInThumbnailUpload.h"

#include "StandInArguments.h"
#include "StandInReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

StandInThumbnailUpload::StandInThumbnailUpload(StandInSession &session)
    : mSession(session)
{
}

int StandInThumbnailUpload::run()
{
    const StandInArguments &arguments = mSession.arguments();
    if (!arguments.has(QStringLiteral("--files-from")))
        return mSession.fail(QStringLiteral("kvstova error: syntax or usage error: --thumbnail needs --files-from"),
                             StandInSession::Usage);
    const int opened = mSession.connect(arguments.positionals().constLast(), QStringLiteral("upload"));
    if (opened != StandInSession::Ok)
        return opened;
    mSession.report().setFileErrorLog(arguments.value(QStringLiteral("--errlog-from")));
    QStringList lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    const QString source = arguments.positionals().value(0);
    const QString thumbnails = QDir(mSession.store().folder()).filePath(QStringLiteral("thumbnails"));
    const QString base = thumbnails + mSession.accountPath(mSession.remote().path);
    int kept = 0;
    for (const QString &line : std::as_const(lines)) {
        const QString name = StandInSession::clean(line);
        if (keep(QDir::cleanPath(source + QLatin1Char('/') + line), base + name))
            ++kept;
    }
    record(thumbnails, kept);
    return mSession.transferResult(mFailed);
}

bool StandInThumbnailUpload::keep(const QString &source, const QString &target)
{
    QFile file(source);
    const bool readable = file.open(QIODevice::ReadOnly);
    if (!readable || !file.peek(3).startsWith("\xFF\xD8\xFF")) {
        mSession.report().fileError(QStringLiteral("IOERROR: [%1], : %2")
                                        .arg(source, readable ? QStringLiteral("not a JPEG preview") : file.errorString()));
        ++mFailed;
        return false;
    }
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    if (!file.copy(target)) {
        mSession.report().fileError(QStringLiteral("IOERROR: [%1], : %2").arg(source, file.errorString()));
        ++mFailed;
        return false;
    }
    return true;
}

void StandInThumbnailUpload::record(const QString &thumbnails, int kept) const
{
    QFile log(thumbnails + QStringLiteral("/uploads.jsonl"));
    if (!log.open(QIODevice::Append))
        return;
    const QJsonObject line{{QStringLiteral("list"), mSession.arguments().value(QStringLiteral("--files-from"))},
                           {QStringLiteral("files"), kept},
                           {QStringLiteral("arguments"), QJsonArray::fromStringList(mSession.arguments().optionNames())}};
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}
