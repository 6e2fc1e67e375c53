#include "Kavora/Restore/ServerDatabaseType.h"

#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"

bool ServerDatabaseType::isNewDatabase(const QString &output)
{
    TRSYNCParserDictionaryData record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, 5) != TRSYNCParser::Parsed)
            continue;
        const QVariantMap &values = record.dataDictionary;
        if (values.value(QStringLiteral("message")).toString() == QLatin1String("SUCCESS")
            && values.value(QStringLiteral("desc")).toString() == QLatin1String("new db"))
            return true;
    }
    return false;
}

std::shared_ptr<KVDeviceCommand::Canceller> ServerDatabaseType::fetch(const QVariantMap &userDetails, const QString &proxyArgument,
                                                                     QObject *context,
                                                                     std::function<void(bool, const QString &, const QString &)> done)
{
    return KVDeviceCommand::run(
        KVDeviceCommand::DatabaseType, {{QStringLiteral("proxyargument"), proxyArgument}}, userDetails, context,
        [done = std::move(done)](const KVDeviceCommand::Result &result) {
            done(result.error.isEmpty() && result.prepared.toBool(), result.error, result.output);
        },
        [](const KVDeviceCommand::Result &result) { return QVariant(isNewDatabase(result.output)); });
}
