#include "KavoraDaemon/Foundations/KVLoginAccountName.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/PropertyList.h"

namespace KVLoginAccountName {

QString spellingOf(const QString &bound, const QString &named)
{
    if (named.compare(bound, Qt::CaseInsensitive) == 0)
        return named;
    if (!named.isEmpty())
        TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("The login details of account %1 name another account; the operation stays the request's").arg(bound),
            true);
    return bound;
}

QVariantMap detailsForAccount(const QString &home, const QString &account)
{
    if (home.isEmpty() || account.isEmpty())
        return {};
    const auto isAccounts = [&](const QVariantMap &login) {
        return login.value(QStringLiteral("Username")).toString().compare(account, Qt::CaseInsensitive) == 0;
    };
    // The run signs in with its own account's name: root's copy of the
    // account's key is kept under that name, not under her file's spelling.
    const auto asAccount = [&](QVariantMap login) {
        login.insert(QStringLiteral("Username"), account);
        return login;
    };
    const QVariantMap last = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    if (isAccounts(last))
        return asAccount(last);
    if (TRUtility::isPlainName(account)) {
        const QVariantMap own = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, account})).toMap();
        if (isAccounts(own))
            return asAccount(own);
    }
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("No login details of account %1 in the profile's home; its storage-tool run does not start").arg(account), true);
    return {};
}

} // namespace KVLoginAccountName
