#include "KavoraDaemon/RemoteChannels/StovaListingController.h"

#include "KavoraDaemon/RemoteChannels/DashboardItem.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "KavoraDaemon/LocalDatabase/LocalKVDatabaseWrapper.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavora::daemon {

namespace {

// More than any destination path holds.
constexpr qint64 kLongestDrivePath = 4096;

} // namespace

StovaListingController::StovaListingController(const QString &profileName, const QString &userName, Form form)
    : mProfileName(profileName), mUserName(userName), mForm(form)
{
}

QString StovaListingController::removeLeadTrailSlash(const QString &path)
{
    QString cleaned = path;
    while (cleaned.contains(QLatin1String("//")))
        cleaned.replace(QLatin1String("//"), QLatin1String("/"));
    if (cleaned.startsWith(QLatin1Char('/')))
        cleaned.remove(0, 1);
    if (cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    return cleaned;
}

QString StovaListingController::answerForRecords(const QVariantList &records, Form form)
{
    QString lines;
    QJsonArray items;
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString type = record.value(QStringLiteral("FileType")).toString() == QLatin1String("D") ? QStringLiteral("d")
                                                                                                        : QStringLiteral("f");
        const QString name = QFileInfo(removeLeadTrailSlash(record.value(QStringLiteral("FileName")).toString())).fileName();
        if (form == Form::Xml)
            lines += DashboardItem::item({{QStringLiteral("type"), type}, {QStringLiteral("name"), name}}) + QStringLiteral("\r\n");
        else
            items.append(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("name"), name}});
    }
    return form == Form::Xml ? lines : QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
}

QString StovaListingController::destinationDrive() const
{
    const QString home = UserDatabase::homeDirectoryForUser(mProfileName);
    return ProfileText::read(KVProfileAccess::forUser(mProfileName),
                             TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {home, mUserName}), kLongestDrivePath)
        .trimmed();
}

QString StovaListingController::startListing()
{
    mFileList.clear();
    const QString path = mRootPath == QLatin1String("root") ? QString() : removeLeadTrailSlash(mRootPath);
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    QString error = QStringLiteral("the profile's user is unknown");
    bool listed = false;
    if (access.canActAsUser()) {
        const KVProfileAccess::Scope scope(access);
        const QString drive = destinationDrive();
        const QString master =
            QDir::cleanPath(TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {drive, mUserName}) + QStringLiteral("/%1.trenc").arg(mUserName));
        error = QStringLiteral("no local backup drive");
        if (scope.isActive() && !drive.isEmpty())
            listed = LocalKVDatabaseWrapper::fetchChildrenForPath(master, path, &mFileList, &error);
    }
    if (!listed) {
        TRBackupProgressLogger::progressLogger()->logInteractiveTrace(QStringLiteral("Remote queryFailedWithError %1").arg(error), true);
        return QStringLiteral("###");
    }
    return answerForRecords(mFileList, mForm);
}

} // namespace kavora::daemon
