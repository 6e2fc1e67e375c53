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
    const QVariantMap last = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    if (isAccounts(last))
        return last;
    // Traced as every run traces login details of another account.
    spellingOf(account, last.value(QStringLiteral("Username")).toString());
    if (!TRUtility::isPlainName(account))
        return {};
    const QVariantMap own = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, account})).toMap();
    return isAccounts(own) ? own : QVariantMap();
}

} // namespace KVLoginAccountName
