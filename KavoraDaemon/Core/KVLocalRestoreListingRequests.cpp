#include "KVLocalRestoreListingRequests.h"

#include "KVProfileAccess.h"
#include "LocalKVDatabaseWrapper.h"
#include "MountTable.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantList>

namespace KVLocalRestoreListingRequests {

namespace {

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A database entry as the page shows it: the name inside the listed folder.
QVariantMap shownEntry(const QVariantMap &record)
{
    QString name = text(record, "FileName");
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    QVariantMap entry = record;
    entry.remove(QStringLiteral("FileName"));
    entry.insert(QStringLiteral("name"), name.section(QLatin1Char('/'), -1));
    return entry;
}

} // namespace

QString refusal(const QString &asked, const QString &account, const QString &profile)
{
    // The mount table names real paths.
    const QString drive = QFileInfo(asked).canonicalFilePath();
    // Only a mount point names a drive (an attached disk, a Wi-Fi device's
    // share): any other folder could be one the user made to look like one.
    if (!QDir::isAbsolutePath(asked) || drive.isEmpty() || drive == QLatin1String("/") || !MountTable::isMountPoint(drive))
        return QStringLiteral("The drive is not an attached volume.");
    if (!TRUtility::isPlainName(account))
        return QStringLiteral("The connection is bound to no account.");
    if (!KVProfileAccess::forUser(profile).canActAsUser())
        return QStringLiteral("The profile's user is unknown.");
    return {};
}

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile)
{
    const QString asked = text(request, "Drive");
    const QString folder = text(request, "Folder");
    QVariantMap answer{{QStringLiteral("Drive"), asked}, {QStringLiteral("Folder"), folder}};
    const QString drive = QFileInfo(asked).canonicalFilePath();
    const auto failed = [&answer](const QString &reason) {
        answer.insert(QStringLiteral("Status"), QStringLiteral("Failed"));
        answer.insert(QStringLiteral("Reason"), reason);
        return answer;
    };
    const QString refused = refusal(asked, account, profile);
    if (!refused.isEmpty())
        return failed(refused);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return failed(QStringLiteral("The drive cannot be read with the profile's rights."));
    const QString master = QDir::cleanPath(TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {drive, account})
                                           + QStringLiteral("/%1.trenc").arg(account));
    QVariantList records;
    QString error;
    if (!LocalKVDatabaseWrapper::fetchChildrenForPath(master, folder, &records, &error))
        return failed(QStringLiteral("The drive holds no readable backup of this account (%1).").arg(error));
    QVariantList entries;
    for (const QVariant &record : std::as_const(records))
        entries.append(shownEntry(record.toMap()));
    answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
    answer.insert(QStringLiteral("Entries"), entries);
    return answer;
}

} // namespace KVLocalRestoreListingRequests
