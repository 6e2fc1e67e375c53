#include "KavoraDaemon/CoreOperation/KVDaemonKeptAside.h"

#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "CommonSources/Utility/KVAccountFolderName.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/KVProfileAccess.h"

#include <QDir>
#include <QFile>

namespace KVDaemonKeptAside {

namespace {

// A name beside the accounts' folders that no account may take.
QString baseFolder()
{
    return QDir::cleanPath(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))) + QLatin1Char('/')
           + KVAccountFolderName::kKeptAsideFolder;
}

} // namespace

QString recordsFolder(const QString &profile)
{
    if (!TRUtility::isPlainName(profile))
        return QString();
    return baseFolder() + QLatin1Char('/') + profile;
}

std::unique_ptr<KVRestoreKeptAsideRecord> recordFor(const QString &profile)
{
    // The records name the users' folders: root's alone, like the rest of
    // the daemon's records of its runs.
    const QString base = baseFolder();
    if (QDir().mkpath(base))
        QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return std::make_unique<KVRestoreKeptAsideRecord>(recordsFolder(profile));
}

QStringList settleAtStart()
{
    QStringList notes;
    const QStringList profiles = QDir(baseFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &profile : profiles) {
        const QString folder = recordsFolder(profile);
        if (folder.isEmpty())
            continue;
        const KVProfileAccess access = KVProfileAccess::forUser(profile);
        // Root reads and writes her folders only with her rights: without
        // them nothing is read, and the record waits.
        const auto withHerRights = [&access, &profile](const QString &kept, qint64 deadPid, bool *read) -> QStringList {
            *read = false;
            const KVProfileAccess::Scope scope(access);
            if (!scope.isActive())
                return {QStringLiteral("%1 is not settled: the rights of user \"%2\" cannot be taken").arg(kept, profile)};
            return KavoraRestoreExistingFiles::settleLeftBehind(kept, deadPid, read);
        };
        for (const QString &note : KVRestoreKeptAsideRecord::settleLeftBehind(folder, withHerRights))
            notes << QStringLiteral("[%1] %2").arg(profile, note);
    }
    return notes;
}

} // namespace KVDaemonKeptAside
