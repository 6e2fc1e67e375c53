#include "Kavora/Restore/StovaVersionHistoryController.h"

#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/StovaLib/VersionData.h"

#include <QDateTime>

namespace {

// Version lines carry their fields as element attributes or three flat columns.
constexpr int kVersionColumns = 3;

} // namespace

StovaVersionHistoryController::StovaVersionHistoryController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

int StovaVersionHistoryController::operationType() const
{
    if (mIsDedup)
        return isDedupTrash ? KVDeviceCommand::VersionsOfDeviceTrash : KVDeviceCommand::VersionsOfDevice;
    return isStovaTrash ? KVDeviceCommand::VersionsInTrash : KVDeviceCommand::Versions;
}

void StovaVersionHistoryController::StartVersionHistory()
{
    if (mIsLocalDiskOperation) {
        const QVariantMap request = mLocalHistory.startVersionHistory(mDestinationFolder, mFilePath);
        if (mDaemonSender)
            mDaemonSender(request);
        return;
    }
    QString path = mFilePath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                                {QStringLiteral("deviceid"), mDeviceId},
                                {QStringLiteral("filepath"), path}};
    KVDeviceCommand::run(operationType(), object, mUserDetails, this, [this](const KVDeviceCommand::Result &result) {
        const QVariantList versions = parseVersionOutput(result.output, mFilePath);
        if (!versions.isEmpty())
            emit StovaVersionHistoryDidFinishSuccessfully(this, versions);
        // The tool's answer without a version (its IOERROR line, a path not
        // found) is a failure, never an empty list shown as listed.
        else if (!result.output.trimmed().isEmpty())
            emit StovaVersionHistoryDidFailWithError(result.error.isEmpty() ? result.output.trimmed() : result.error, this);
        else if (!result.error.isEmpty())
            emit StovaVersionHistoryDidFailWithError(result.error, this);
        else
            // Neither versions nor a reason: the panel must not spin forever.
            emit StovaVersionHistoryDidFailWithError(tr("The storage tool listed no versions."), this);
    });
}

bool StovaVersionHistoryController::didReceiveLocalVersionsAnswer(const QVariantMap &answer)
{
    if (!mIsLocalDiskOperation || !mLocalHistory.takeAnswer(answer))
        return false;
    QString error;
    const QVariantList versions = LocalVersionHistory::versionsOfAnswer(answer, mFilePath, &error);
    if (error.isEmpty())
        emit StovaVersionHistoryDidFinishSuccessfully(this, versions);
    else
        emit StovaVersionHistoryDidFailWithError(error, this);
    return true;
}

QVariantList StovaVersionHistoryController::parseVersionOutput(const QString &output, const QString &filePath)
{
    QVariantList versions;
    VersionData record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, kVersionColumns) != TRSYNCParser::Parsed)
            continue;
        bool isNumber = false;
        const qint64 number = record.version.toLongLong(&isNumber);
        if (!isNumber || number < 1)
            continue;
        const quint64 bytes = record.mSizeinBytes > 0 ? quint64(record.mSizeinBytes) : 0;
        versions.append(QVariantMap{{QStringLiteral("FileName"), filePath},
                                    {QStringLiteral("fileVersion"), QString::number(number)},
                                    {QStringLiteral("fileSize"), TRUtility::formatedFileSizeAsString(bytes)},
                                    {QStringLiteral("sizeInBytes"), bytes},
                                    {QStringLiteral("modificationDate"), monthFirstDate(record.LMD)}});
    }
    return versions;
}

QString StovaVersionHistoryController::monthFirstDate(const QString &toolDate)
{
    for (const char *form : {"yyyy/MM/dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss"}) {
        const QDateTime date = QDateTime::fromString(toolDate.trimmed(), QLatin1String(form));
        if (date.isValid())
            return date.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    }
    return toolDate;
}
