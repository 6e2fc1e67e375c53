#include "SyncProxySettings.h"

#include "KVProxySettingRequest.h"
#include "PropertyList.h"
#include "SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SyncProxySettings {

namespace {

// A new file is made owner-only before anything is written into it: the
// atomic write keeps the mode of the file it replaces.
bool ownerOnly(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool done = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return done;
}

} // namespace

bool keep(const QVariantMap &settings, const QString &settingsFile)
{
    QString error;
    if (!QDir().mkpath(QFileInfo(settingsFile).absolutePath()) || !ownerOnly(settingsFile)
        || !PropertyList::writeFile(settingsFile, settings, &error)) {
        SyncTrace::daemon(QStringLiteral("Proxy settings not kept in %1 %2").arg(settingsFile, error));
        return false;
    }
    return true;
}

void refresh(const QString &portFilePath, const QString &settingsFile, std::function<void()> done)
{
    KVProxySettingRequest::fetch(portFilePath, [settingsFile, done = std::move(done)](const std::optional<QVariantMap> &settings) {
        if (!settings)
            SyncTrace::daemon(QStringLiteral("Proxy settings not received from the daemon; the last ones stay"));
        else if (keep(*settings, settingsFile))
            SyncTrace::daemon(QStringLiteral("Proxy settings received from the daemon: mode %1")
                                  .arg(settings->value(QStringLiteral("ProxyEnable")).toString()));
        done();
    });
}

} // namespace SyncProxySettings
