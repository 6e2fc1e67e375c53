#include "LogParseOperation.h"

#include "KavoraRoot.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <optional>

using kavora::daemon::LogParseOperation;

LogParseOperation::LogParseOperation(const QByteArray &data, QObject *master) : mMaster(master), mXmlData(data)
{
    parse();
}

std::optional<QList<LogNode>> LogParseOperation::parsedData() const
{
    if (!mWellFormed)
        return std::nullopt;
    return mRecords;
}

QString LogParseOperation::resolvedLogFilePath(const QString &path)
{
    const bool inAHome = path.contains(QLatin1String("/home/")) || path.contains(QLatin1String("/Users/"));
    if (QFile::exists(path) || inAHome)
        return path;
    return QDir::cleanPath(KavoraRoot::path(QDir::homePath()) + QLatin1Char('/') + path);
}

void LogParseOperation::parse()
{
    QXmlStreamReader reader(mXmlData);
    std::optional<LogNode> current;
    QString buffer;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.name().toString().toLower();
            if (name == QLatin1String("records"))
                break;
            if (name == QLatin1String("record"))
                current = LogNode();
            buffer.clear();
            break;
        }
        case QXmlStreamReader::Characters:
            buffer += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QString name = reader.name().toString().toLower();
            if (name == QLatin1String("records"))
                break;
            if (name == QLatin1String("record")) {
                if (current)
                    mRecords.append(*current);
                current.reset();
            } else if (current) {
                current->setValue(name, name == QLatin1String("logfile") ? resolvedLogFilePath(buffer) : buffer);
            }
            buffer.clear();
            break;
        }
        default:
            break;
        }
    }
    mWellFormed = !reader.hasError();
}
