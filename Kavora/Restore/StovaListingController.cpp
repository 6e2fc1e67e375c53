#include "Kavora/Restore/StovaListingController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/StovaLib/StovaFileListHandler.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QSet>

using kavora::app::StovaListingController;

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
    const bool snapshot = mIsDedup && !mSnapshotEndDate.isEmpty();
    const int type = mIsTrash   ? KVDeviceCommand::ListTrashFolder
                     : snapshot ? KVDeviceCommand::SnapshotListing
                     : mIsDedup ? KVDeviceCommand::ListFolder
                                : KVDeviceCommand::ListFolderNoDevice;
    const QVariantMap object = {{QStringLiteral("deviceid"), mDeviceId},
                                {QStringLiteral("filepath"), mRootPath},
                                {QStringLiteral("enddate"), mSnapshotEndDate}};
    mRunning = true;
    // The tool's lines are read, and looked through for its failures, on
    // the tool's thread: a folder of 100,000 entries is megabytes of text.
    const auto read = [root = mRootPath, snapshot](const KVDeviceCommand::Result &result) {
        const QStringList lines = (result.output + QLatin1Char('\n') + result.error).split(QLatin1Char('\n'));
        const QVariantList entries = snapshot ? snapshotChildren(parseListingOutput(lines, QString()), root) : parseListingOutput(lines, root);
        return QVariant(QVariantMap{{QStringLiteral("entries"), entries},
                                    {QStringLiteral("failure"), failureOfRun(result.output, result.error)}});
    };
    KVDeviceCommand::run(
        type, object, mUserDetails, this,
        [this](KVDeviceCommand::Result &result) {
            mRunning = false;
            // Taken out of the result, the entries have one holder, which
            // lets them go a slice at a time.
            QVariantMap read = std::exchange(result.prepared, {}).toMap();
            mFileList = read.take(QStringLiteral("entries")).toList();
            const QString failure = read.contains(QStringLiteral("failure")) ? read.value(QStringLiteral("failure")).toString()
                                                                             : failureOfRun(result.output, result.error);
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

QVariantList StovaListingController::snapshotChildren(const QVariantList &entries, const QString &rootPath)
{
    const QString prefix = rootPath.isEmpty() ? QString() : rootPath + QLatin1Char('/');
    QVariantList children;
    QSet<QString> seen;
    for (const QVariant &item : entries) {
        QVariantMap entry = item.toMap();
        // parseListingOutput put "/" ahead of the whole path; a folder's
        // path also ends with one.
        QString path = entry.value(QStringLiteral("FileName")).toString();
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            continue;
        const QString rest = path.mid(prefix.size());
        const QString name = rest.section(QLatin1Char('/'), 0, 0);
        if (seen.contains(name))
            continue;
        seen.insert(name);
        entry.insert(QStringLiteral("FileName"), rootPath + QLatin1Char('/') + name);
        if (rest.contains(QLatin1Char('/'))) {
            entry = {{QStringLiteral("FileName"), entry.value(QStringLiteral("FileName"))},
                     {QStringLiteral("FileModificationDate"), entry.value(QStringLiteral("FileModificationDate"))},
                     {QStringLiteral("VersionInfo"), QStringLiteral("0")},
                     {QStringLiteral("FileSize"), QStringLiteral("0")},
                     {QStringLiteral("FileType"), QStringLiteral("D")}};
        }
        children.append(entry);
    }
    return children;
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
