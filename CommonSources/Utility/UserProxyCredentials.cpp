/*
 * Keeps a user's proxy password in a property list below the home folder and fills it into proxy
 * settings that lack one. store writes the password scrambled, and completed copies that scrambled
 * text as it stands, so the returned settings hold it in the form the settings file uses. Both
 * take the file as a parameter; path gives the usual one.
 */
#include "CommonSources/Utility/UserProxyCredentials.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/KavoraRoot.h"
#include "Platform/PrivateFile.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxySettingRules.h"

#include <QDir>
#include <QFileInfo>

namespace UserProxyCredentials {

QString path()
{
    return KavoraRoot::path(QDir::homePath() + QStringLiteral("/.local/share/kavora/Sync/") + kFileName);
}

bool store(const QString &file, const QString &userName, const QString &password, QString *error)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("its folder cannot be made");
        return false;
    }
    const QVariantMap credentials{{ProxySettingRules::kUserNameKey, userName},
                                  {ProxySettingRules::kPasswordKey, KVStringExtensions::encryptedString(password)}};
    return PrivateFile::write(file, PropertyList::toXml(credentials), error);
}

QVariantMap completed(const QVariantMap &settings, const QString &file, QString *note)
{
    if (settings.value(ProxySettingRules::kAuthEnableKey).toInt() != 1
        || !settings.value(ProxySettingRules::kPasswordKey).toString().isEmpty())
        return settings;
    // exists follows links, so a link whose target is gone would look like no file at all. Testing
    // isSymLink first lets such a link go on to the check below and get its note.
    if (!QFileInfo(file).isSymLink() && !QFileInfo::exists(file))
        return settings;
    QString reason;
    if (!PrivateFile::isTrusted(file, &reason)) {
        if (note)
            *note = QStringLiteral("The proxy password file %1 %2").arg(file, reason);
        return settings;
    }
    const QVariantMap credentials = PropertyList::readFile(file).toMap();
    const QString password = credentials.value(ProxySettingRules::kPasswordKey).toString();
    // A password is used for the proxy user it was typed for: with "anna" in the settings and
    // "ben" in the file, the settings go back unchanged.
    if (credentials.value(ProxySettingRules::kUserNameKey) != settings.value(ProxySettingRules::kUserNameKey)
        || password.isEmpty()) {
        if (note)
            *note = QStringLiteral("The proxy password file %1 is for another proxy user").arg(file);
        return settings;
    }
    QVariantMap withPassword = settings;
    withPassword.insert(ProxySettingRules::kPasswordKey, password);
    return withPassword;
}

} // namespace UserProxyCredentials
