#include "KavoraDaemon/Foundations/KVLoginAccountName.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"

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

} // namespace KVLoginAccountName
