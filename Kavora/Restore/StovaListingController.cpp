#include "StovaListingController.h"

#include "KVAppTrace.h"
#include "KVDeviceCommand.h"
#include "StovaFileListHandler.h"
#include "TRSYNCParser.h"

namespace {

// Listings carry their fields as element attributes only.
constexpr int kListingColumns = 10;

} // namespace

StovaListingController::StovaListingController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

bool StovaListingController::startListing()
{
    if (mIsDedup && mDeviceId.isEmpty()) {
        KVAppTrace::log(QStringLiteral("====bypass , no device id================== ======================"));
        return false;
    }
    const int type = mIsDedup ? KVDeviceCommand::ListFolder : KVDeviceCommand::ListFolderNoDevice;
    const QVariantMap object = {{QStringLiteral("deviceid"), mDeviceId}, {QStringLiteral("filepath"), mRootPath}};
    mRunning = true;
    const auto read = [root = mRootPath](const KVDeviceCommand::Result &result) {
        return QVariant(parseListingOutput((result.output + QLatin1Char('\n') + result.error).split(QLatin1Char('\n')), root));
    };
    KVDeviceCommand::run(
        type, object, mUserDetails, this,
        [this](const KVDeviceCommand::Result &result) {
            mRunning = false;
            mFileList = result.prepared.toList();
            const QString failure = failureOfRun(result.output, result.error);
            if (failure.isEmpty())
                emit fileListingDidFinishSuccessfully(this);
            else
                emit fileListingDidFailWithError(failure, this);
        },
        read);
    emit fileListingDidStart(this);
    return true;
}

QVariantList StovaListingController::parseListingOutput(const QStringList &lines, const QString &rootPath)
{
    QVariantList entries;
    StovaFileListHandler record;
    for (const QString &line : lines) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, kListingColumns) != 0 || !record.has(QStringLiteral("fname")))
            continue;
        QVariantMap entry = {{QStringLiteral("FileName"), rootPath + QLatin1Char('/') + record.fileName()}};
        const std::pair<const char *, QString> fields[] = {
            {"mod_time", record.modificationTime()}, {"file_ver", record.fileVersion()}, {"size", record.fileSize()},
            {"restype", record.fileType()},         {"thumb", record.thumbnail()}};
        const char *keys[] = {"FileModificationDate", "VersionInfo", "FileSize", "FileType", "ThumbnailStatus"};
        for (size_t i = 0; i < std::size(fields) && record.has(QLatin1String(fields[i].first)); ++i)
            entry.insert(QLatin1String(keys[i]), fields[i].second);
        entries.append(entry);
    }
    return entries;
}

QString StovaListingController::failureOfRun(const QString &output, const QString &error)
{
    if (error.contains(QLatin1String("error"), Qt::CaseInsensitive))
        return error;
    const QString joined = (output + QLatin1Char('\n') + error).split(QLatin1Char('\n')).join(QLatin1Char(' '));
    if (joined.contains(QLatin1String("Invalid device id")) || joined.contains(QLatin1String("encryption verification failed")))
        return joined;
    return {};
}
