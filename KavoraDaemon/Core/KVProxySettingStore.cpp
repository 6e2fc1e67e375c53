#include "KavoraDaemon/Core/KVProxySettingStore.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxySettingRules.h"
#include "KavoraDaemon/Foundations/RootOnlyPlist.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool KVProxySettingStore::isDesktopPeer(std::optional<uid_t> peer)
{
    if (!peer)
        return false;
    if (*peer == 0)
        return true;
    const QString name = UserDatabase::userNameForUid(*peer);
    return !name.isEmpty() && UserDatabase::userNames().contains(name);
}

bool KVProxySettingStore::isAdministrator(std::optional<uid_t> peer)
{
    if (!peer)
        return false;
    if (*peer == 0)
        return true;
    const QList<gid_t> groups = UserDatabase::groupIds(UserDatabase::userNameForUid(*peer));
    for (const char *administrators : {"sudo", "adm"}) {
        const std::optional<gid_t> gid = UserDatabase::groupIdNamed(QLatin1String(administrators));
        if (gid && groups.contains(*gid))
            return true;
    }
    return false;
}

std::optional<QVariantMap> KVProxySettingStore::load(std::optional<uid_t> peer, const QString &path, QString *refusal)
{
    if (!isDesktopPeer(peer)) {
        *refusal = QStringLiteral("the sender is not a desktop user of this computer");
        return std::nullopt;
    }
    const QVariantMap stored = PropertyList::readFile(path).toMap();
    QVariantMap answer =
        ProxySettingRules::storedForm(stored.isEmpty() ? QVariantMap{{ProxySettingRules::kEnableKey, ProxySettingRules::NoProxy}} : stored);
    const bool kept = !answer.value(ProxySettingRules::kPasswordKey).toString().isEmpty();
    answer.remove(ProxySettingRules::kPasswordKey);
    if (answer.value(ProxySettingRules::kAuthEnableKey).toInt() == 1)
        answer.insert(kPasswordStoredKey, kept);
    return answer;
}

QString KVProxySettingStore::save(const QVariantMap &settings, std::optional<uid_t> peer, const QString &path)
{
    if (!isAdministrator(peer))
        return QStringLiteral("only an administrator of this computer may change its proxy settings");
    QVariantMap wanted = settings;
    const QVariantMap stored = PropertyList::readFile(path).toMap();
    if (wanted.value(ProxySettingRules::kPasswordKey).toString().isEmpty()
        && !wanted.value(ProxySettingRules::kUserNameKey).toString().isEmpty()
        && wanted.value(ProxySettingRules::kUserNameKey) == stored.value(ProxySettingRules::kUserNameKey))
        wanted.insert(ProxySettingRules::kPasswordKey, stored.value(ProxySettingRules::kPasswordKey));
    const QString problem = ProxySettingRules::problemWith(wanted);
    if (!problem.isEmpty())
        return problem;
    return RootOnlyPlist::write(path, ProxySettingRules::storedForm(wanted));
}
