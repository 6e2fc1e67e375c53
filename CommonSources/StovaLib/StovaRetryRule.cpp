/*
 * Judges a failed run by its error text and works out the arguments for another try. The two text
 * tests answer the questions that plan takes as flags; plan then finds the port and server
 * arguments and edits a copy of the list. No state is kept between calls, and no attempts are
 * counted here.
 */
#include "CommonSources/StovaLib/StovaRetryRule.h"

bool StovaRetryRule::isNameResolutionFailure(const QString &errorText)
{
    return errorText.contains(QLatin1String("kvstova: getaddrinfo"), Qt::CaseInsensitive);
}

bool StovaRetryRule::handleNetworkErrors(const QString &errorText)
{
    static const QLatin1String texts[] = {QLatin1String("Network is unreachable"), QLatin1String("io timeout after"),
                                          QLatin1String("Operation timed out"), QLatin1String("Network is down")};
    for (const auto &text : texts)
        if (errorText.contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}

int StovaRetryRule::indexContaining(const QStringList &arguments, const QString &text, int first, int last)
{
    // QString::contains finds an empty text in every string, so without this check an empty port
    // or host name would match the first argument in range.
    if (text.isEmpty())
        return -1;
    // Both bounds are inclusive; a negative first starts at 0, and a last beyond the list stops at
    // its end.
    for (int i = qMax(first, 0); i <= last && i < arguments.size(); ++i)
        if (arguments.at(i).contains(text))
            return i;
    return -1;
}

int StovaRetryRule::portArgumentIndex(const QStringList &arguments, int first, int last, const QString &accountPort)
{
    // With first 2 and last 6, index 5 is tried before any search. A range of one argument fails
    // the first test and goes on to the searches.
    if (last - 1 >= first && last - 1 < arguments.size() && arguments.at(last - 1).contains(QLatin1String("--port")))
        return last - 1;
    const int byAccount = indexContaining(arguments, accountPort, first, last);
    if (byAccount >= 0)
        return byAccount;
    for (int i = qMax(first, 0); i <= last && i < arguments.size(); ++i)
        if (arguments.at(i).startsWith(QLatin1String("--port=")))
            return i;
    return -1;
}

int StovaRetryRule::serverArgumentIndex(const QStringList &arguments, int first, int last, const QString &serverName)
{
    if (!serverName.isEmpty() && last >= first && last < arguments.size() && arguments.at(last).contains(serverName))
        return last;
    return indexContaining(arguments, serverName, first, last);
}

StovaRetryRule::Plan StovaRetryRule::plan(const QStringList &arguments, int first, int last,
                                          bool nameResolutionFailure, bool networkFailure,
                                          const QString &serverName, const QString &serverAddress,
                                          const QString &accountPort)
{
    Plan result;
    result.arguments = arguments;
    const int port = portArgumentIndex(arguments, first, last, accountPort);
    // The port is rewritten whatever the failure was, so the plan's arguments can differ from the
    // input even when retry is false.
    if (port >= 0)
        result.arguments[port] = QStringLiteral("--port=4437");
    if (nameResolutionFailure && !serverAddress.isEmpty()) {
        const int server = serverArgumentIndex(arguments, first, last, serverName);
        if (server >= 0) {
            // serverName cannot be empty here, because serverArgumentIndex gives -1 for an empty
            // one. With the alternate "alt", "ann@host::travine/a" becomes "ann@alt::travine/a".
            result.arguments[server].replace(serverName, serverAddress);
            result.retry = true;
            return result;
        }
    }
    // Also reached when a name-resolution failure had no alternate address or no matching server
    // argument; a retry then still needs a network failure and a port argument that was rewritten.
    result.retry = networkFailure && port >= 0;
    return result;
}
