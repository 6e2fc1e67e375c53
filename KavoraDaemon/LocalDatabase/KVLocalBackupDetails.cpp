#include "KavoraDaemon/LocalDatabase/KVLocalBackupDetails.h"

#include "KavoraDaemon/LocalDatabase/KVLDBDetails.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

namespace KVLocalBackupDetails {

QString path(const QString &account)
{
    return TRLocalizedPath(QStringLiteral("LDBDetailsLocalFilePath"), {account});
}

QVariantMap detailsOf(const KavoraUserData &user)
{
    const bool storageTool = user.isStovaUser();
    QVariantMap details{{QStringLiteral("User Name"), user.userName()},
                        {QStringLiteral("Server Address"), user.stovaServerIP()},
                        {QStringLiteral("Server IP"), user.stovaServerIP()},
                        {QStringLiteral("Account Type"), storageTool}};
    if (!user.webServerIP().isEmpty())
        details.insert(QStringLiteral("WebDAVServer"), user.webServerIP());
    if (storageTool)
        details.insert(QStringLiteral("Encryption Key"), user.isDefaultKeyAccount() ? QStringLiteral("NA") : QStringLiteral("key"));
    return details;
}

bool setLDBDetailsPList(const QString &account, const QVariantMap &details)
{
    // The name becomes a folder of root's.
    if (!TRUtility::isPlainName(account))
        return false;
    return KVLDBDetails::mergeIntoOwnersList(path(account), details, {QStringLiteral("Password")});
}

QVariantMap read(const QString &account)
{
    if (!TRUtility::isPlainName(account))
        return {};
    QVariantMap list = PropertyList::readFile(path(account)).toMap();
    list.remove(QStringLiteral("Password"));
    return list;
}

QVariantMap answer(const QString &account)
{
    const QVariantMap list = read(account);
    if (list.isEmpty())
        return {{QStringLiteral("Status"), QStringLiteral("Failed")},
                {QStringLiteral("Reason"), QStringLiteral("No local backup of the account has run on this computer.")}};
    return {{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Details"), list}};
}

} // namespace KVLocalBackupDetails
