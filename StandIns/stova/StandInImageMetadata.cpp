#include "StandInImageMetadata.h"

#include "StandInArguments.h"
#include "StandInReport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

StandInImageMetadata::StandInImageMetadata(StandInSession &session)
    : mSession(session)
{
}

int StandInImageMetadata::run()
{
    const StandInArguments &arguments = mSession.arguments();
    if (!arguments.has(QStringLiteral("--files-from")))
        return mSession.fail(QStringLiteral("kvstova error: syntax or usage error: --attrib-ornt2 needs --files-from"),
                             StandInSession::Usage);
    const int opened = mSession.connect(arguments.positionals().constLast(), QStringLiteral("upload"));
    if (opened != StandInSession::Ok)
        return opened;
    QStringList lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    QByteArray records;
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QString file = lines.at(i);
        const QString attributes = lines.value(i + 1);
        if (!file.startsWith(QLatin1String("--f=")) || !attributes.startsWith(QLatin1String("--a="))
            || attributes.count(QLatin1Char('|')) != 2)
            return mSession.fail(QStringLiteral("kvstova error: malformed metadata list at line %1").arg(i + 1),
                                 StandInSession::Usage);
        const QJsonObject record{{QStringLiteral("file"), file.mid(4)}, {QStringLiteral("attributes"), attributes.mid(4)}};
        records += QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }
    QFile log(QDir(mSession.store().folder()).filePath(QStringLiteral("imagemeta.jsonl")));
    if (!log.open(QIODevice::Append) || log.write(records) != records.size())
        return mSession.fail(QStringLiteral("kvstova error: the metadata could not be stored"), StandInSession::Partial);
    return StandInSession::Ok;
}
