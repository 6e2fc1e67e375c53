#include "KavoraSync/Shell/SyncProxySettings.h"

#include "CommonSources/DaemonLink/KVProxySettingRequest.h"
#include "Platform/PrivateFile.h"
#include "Platform/PropertyList.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/UserProxyCredentials.h"

#include <QDir>
#include <QFileInfo>

namespace SyncProxySettings {

namespace {

// The daemon withholds the proxy's password; a user who keeps it in his own
// file lends it to his engine's tool runs.
QVariantMap withOwnPassword(const QVariantMap &settings, const QString &credentialsFile)
{
    QString note;
    const QVariantMap completed = UserProxyCredentials::completed(settings, credentialsFile, &note);
    if (!note.isEmpty())
        SyncTrace::daemon(note);
    else if (completed != settings)
        SyncTrace::daemon(QStringLiteral("Proxy password taken from the user's own file"));
    return completed;
}

} // namespace

bool keep(const QVariantMap &settings, const QString &settingsFile)
{
    QString error;
    if (!QDir().mkpath(QFileInfo(settingsFile).absolutePath())
        || !PrivateFile::write(settingsFile, PropertyList::toXml(settings), &error)) {
        SyncTrace::daemon(QStringLiteral("Proxy settings not kept in %1 %2").arg(settingsFile, error));
        return false;
    }
    return true;
}

void refresh(const QString &portFilePath, const QString &settingsFile, const QString &credentialsFile,
             std::function<void()> done)
{
    KVProxySettingRequest::fetch(portFilePath, [settingsFile, credentialsFile, done = std::move(done)](const std::optional<QVariantMap> &settings,
                                                                                          const QString &reason) {
        if (!settings)
            SyncTrace::daemon(QStringLiteral("Proxy settings not received from the daemon (%1); the last ones stay").arg(reason));
        else if (keep(withOwnPassword(*settings, credentialsFile), settingsFile))
            SyncTrace::daemon(QStringLiteral("Proxy settings received from the daemon: mode %1")
                                  .arg(settings->value(QStringLiteral("ProxyEnable")).toString()));
        done();
    });
}

} // namespace SyncProxySettings
