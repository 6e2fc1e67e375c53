#include "KVProxySettingStore.h"

#include "PropertyList.h"
#include "ProxySettingRules.h"
#include "UserDatabase.h"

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

std::optional<QVariantMap> KVProxySettingStore::load(std::optional<uid_t> peer, const QString &path, QString *refusal)
{
    if (!isDesktopPeer(peer)) {
        *refusal = QStringLiteral("the sender is not a desktop user of this computer");
        return std::nullopt;
    }
    const QVariantMap stored = PropertyList::readFile(path).toMap();
    return ProxySettingRules::storedForm(stored.isEmpty() ? QVariantMap{{ProxySettingRules::kEnableKey, ProxySettingRules::NoProxy}} : stored);
}

QString KVProxySettingStore::save(const QVariantMap &settings, std::optional<uid_t> peer, const QString &path)
{
    if (!isDesktopPeer(peer))
        return QStringLiteral("the sender is not a desktop user of this computer");
    const QString problem = ProxySettingRules::problemWith(settings);
    if (!problem.isEmpty())
        return problem;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("unable to make the folder of %1").arg(path);
    // The file's mode and owner are set before the new contents go in: the
    // atomic write keeps them, so the password never lies in a file others
    // may read, not even for a moment.
    const QByteArray encoded = QFile::encodeName(path);
    const int descriptor = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return QStringLiteral("unable to open %1: %2").arg(path, QString::fromLocal8Bit(::strerror(errno)));
    bool secured = ::fchmod(descriptor, 0600) == 0;
    if (::geteuid() == 0)
        secured = secured && ::fchown(descriptor, 0, 0) == 0;
    ::close(descriptor);
    if (!secured)
        return QStringLiteral("unable to restrict %1 to root").arg(path);
    QString error;
    if (!PropertyList::writeFile(path, ProxySettingRules::storedForm(settings), &error))
        return error;
    return QString();
}
