#include "CommonSources/AppModels/BackupSetFiles.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace BackupSetFiles {

QString pathForApplicationFile(const QString &key, const QString &account)
{
    const QString pattern = TRLocalizedString(key);
    if (pattern.startsWith(QLatin1String("%@")))
        return KVAppUser::homePath(key, {account});
    return TRLocalizedPath(key, {account});
}

QVariantMap readDictionary(const QString &path)
{
    return PropertyList::readFile(path).toMap();
}

QStringList readArray(const QString &path)
{
    return PropertyList::readFile(path).toStringList();
}

static QVariantMap accountSettings(const QString &account)
{
    return readDictionary(KVAppUser::homePath(QStringLiteral("AppDefaultSettings"))).value(account).toMap();
}

bool excludesHiddenFiles(const QString &account)
{
    return accountSettings(account).value(QStringLiteral("enableExcludeHiddenFilesKey"), true).toBool();
}

QStringList excludedPaths(const QString &account)
{
    const QVariantMap rules = accountSettings(account).value(QStringLiteral("User specified Exclusion")).toMap();
    QStringList paths;
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        if (it.value().toBool())
            paths << QDir::cleanPath(it.key());
    }
    return paths;
}

bool showHiddenFiles(const QString &account)
{
    return accountSettings(account).value(QStringLiteral("ShowHiddenFilesKey ")).toBool();
}

QStringList systemNames()
{
    if (QFile::exists(KVAppUser::homePath(QStringLiteral("ExcludeSystemFilePath"))))
        return {};
    return {QStringLiteral("/bin"),  QStringLiteral("/boot"), QStringLiteral("/dev"),   QStringLiteral("/etc"),
            QStringLiteral("/lib"),  QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
            QStringLiteral("/lost+found"), QStringLiteral("/proc"), QStringLiteral("/run"), QStringLiteral("/sbin"),
            QStringLiteral("/snap"), QStringLiteral("/sys"),  QStringLiteral("/tmp"),   QStringLiteral("/usr"),
            QStringLiteral("/var")};
}

QString exclusionSettingsPath()
{
    return KVAppUser::homePath(QStringLiteral("ApplicationUserDefault"));
}

QStringList exclusionEntries(const QString &account, const QString &dictionaryName, bool exactlyOne)
{
    const QVariantMap entries = readDictionary(exclusionSettingsPath()).value(account).toMap().value(dictionaryName).toMap();
    QStringList paths;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (exactlyOne ? it.value().toInt() == 1 : it.value().toBool())
            paths << it.key();
    }
    return paths;
}

// The file is the one the settings panes, the monitor and the daemon change
// too: the change holds its lock from read to write.
bool writeExclusionEntry(const QString &account, const QString &dictionaryName, const QString &path, int status)
{
    const QString file = exclusionSettingsPath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    return LockedPropertyList::updateOrCreate(file, [&](QVariantMap &settings) {
        QVariantMap entry = settings.value(account).toMap();
        QVariantMap entries = entry.value(dictionaryName).toMap();
        entries.insert(path, status);
        entry.insert(dictionaryName, entries);
        settings.insert(account, entry);
        return true;
    });
}

bool isLockedByAdministrator(const QString &account, const QString &key)
{
    return readDictionary(pathForApplicationFile(QStringLiteral("lockDetailsPath"), account)).value(key).toBool();
}

bool checkDedupStatusFromPlist(const QString &account)
{
    const QVariantMap status = readDictionary(pathForApplicationFile(QStringLiteral("UserStatusForDedup"), account));
    return status.value(QStringLiteral("EnumerationStatus")).toString() != QLatin1String("0");
}

bool writeDedupStatusInPlist(const QString &account)
{
    const QString path = pathForApplicationFile(QStringLiteral("UserStatusForDedup"), account);
    if (account.isEmpty() || QFile::exists(path))
        return !account.isEmpty();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::writeFile(path, QVariantMap{{QStringLiteral("EnumerationStatus"), QStringLiteral("1")}});
}

} // namespace BackupSetFiles
