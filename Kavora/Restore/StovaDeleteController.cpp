#include "Kavora/Restore/StovaDeleteController.h"

#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

StovaDeleteController::StovaDeleteController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails), mOperation(KVDeviceCommand::DeleteItems)
{
}

void StovaDeleteController::startDeletion(const QStringList &items)
{
    const QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                                {QStringLiteral("deviceid"), mDeviceId},
                                {QStringLiteral("newdb"), mIsNewDBStovaUser},
                                {QStringLiteral("fileslist"), items}};
    KVDeviceCommand::run(mOperation, object, mUserDetails, this, [this](const KVDeviceCommand::Result &result) {
        emit deletionFinished(deletedItems(result.output), result.error, this);
    });
}

QStringList StovaDeleteController::deletedItems(const QString &output)
{
    QStringList deleted;
    TRSYNCParserDictionaryData record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, 4) != TRSYNCParser::Parsed)
            continue;
        const QString operation = record.dataDictionary.value(QStringLiteral("op")).toString();
        if (operation == QLatin1String("deleted") || operation == QLatin1String("moved"))
            deleted << record.dataDictionary.value(QStringLiteral("fname")).toString();
    }
    return deleted;
}
