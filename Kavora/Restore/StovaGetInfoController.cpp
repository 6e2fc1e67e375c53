#include "Kavora/Restore/StovaGetInfoController.h"

#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/StovaFolderSizeController.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"

namespace {

// Property lines carry their fields as element attributes only.
constexpr int kPropertyColumns = 10;

} // namespace

StovaGetInfoController::StovaGetInfoController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

void StovaGetInfoController::getInfoForPath(const QString &path)
{
    mPathForItem = path;
    QString item = path;
    while (item.startsWith(QLatin1Char('/')))
        item.remove(0, 1);
    const QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                                {QStringLiteral("deviceid"), mDeviceId},
                                {QStringLiteral("filepath"), item}};
    KVDeviceCommand::run(KVDeviceCommand::ItemProperties, object, mUserDetails, this, [this](const KVDeviceCommand::Result &result) {
        if (result.error.contains(QLatin1String("kvstova error:")) || result.output.contains(QLatin1String("kvstova error:"))) {
            emit unableToFetchProperties(mPathForItem, result.error);
            return;
        }
        emit didFetchProperties(parsePropertiesOutput((result.output + QLatin1Char('\n') + result.error).split(QLatin1Char('\n'))),
                                mPathForItem);
    });
}

void StovaGetInfoController::getLocalInfoForPath(const QString &path, bool isFolder)
{
    mPathForItem = path;
    const QVariantMap request = StovaFolderSizeController::localPropertiesRequest(mLocalDrive, path, isFolder);
    mLocalRequestPath = StovaFolderSizeController::localRequestPath(request);
    // A deduplicated drive's top folders are its computers, shown by name.
    if (mIsDedupServer && path.split(QLatin1Char('/')).size() == 2)
        mPathForItem = mLocalNickName;
    mDaemonSender(request);
}

void StovaGetInfoController::queryFinishedWithOutput(const QVariantMap &answer)
{
    if (!StovaFolderSizeController::answersLocalRequest(answer, mLocalDrive, mLocalRequestPath))
        return;
    mLocalRequestPath.clear();
    if (answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success"))
        emit FolderSizeCalculationDidFinishSuccessfully(this, answer);
    else
        emit FolderSizeCalculationDidFailWithError(answer.value(QStringLiteral("ErrorMssg")).toString(), this);
}

QVariantMap StovaGetInfoController::parsePropertiesOutput(const QStringList &lines)
{
    static const std::pair<const char *, const char *> kFields[] = {{"create_time", "CreationTime"},
                                                                    {"mod_time", "ModificationTime"},
                                                                    {"access_time", "AccessTime"},
                                                                    {"size", "FileSize"},
                                                                    {"files_count", "FileCount"}};
    QVariantMap properties;
    TRSYNCParserDictionaryData record;
    for (const QString &line : lines) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, kPropertyColumns) != TRSYNCParser::Parsed
            || !line.trimmed().startsWith(QLatin1Char('<')))
            continue;
        for (const auto &[attribute, key] : kFields) {
            if (record.dataDictionary.contains(QLatin1String(attribute))) {
                properties.insert(QLatin1String(key), record.dataDictionary.value(QLatin1String(attribute)));
                break;
            }
        }
    }
    return properties;
}
