#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kavora::stova {

// What the program that runs a two-engine transfer gives its manager: the
// account's options and remote for the storage tool, the name of the
// operation folder of each direction, and where the manager's trace lines
// go. The sync engine fills it from its sync user, the application from the
// signed-in account. Read on the manager's thread while a transfer runs.
class StovaTransferSide
{
public:
    virtual ~StovaTransferSide() = default;
    // The proxy, port, password-file and key-file options, in that order
    // (the two secrets name private files, never the secrets).
    virtual QStringList accountArguments() const = 0;
    // "<user>@<server>::travine<path>": the account's folder path on the server.
    virtual QString remoteSpec(const QString &path) const = 0;
    // The folder below "<application folder>/Operation" of an upload or a download.
    virtual QString operationKind(bool restore) const
    {
        return restore ? QStringLiteral("Restore") : QStringLiteral("Backup");
    }
    virtual void trace(const QString &line, bool flush) const = 0;

    // The exclusion settings of an upload: the whole settings dictionary,
    // and its entry for the account's user (the three exclusion tables);
    // empty where the program keeps none.
    virtual QVariantMap getExcludeInfo() const { return {}; }
    virtual QVariantMap getExcludeUserInfo() const { return {}; }
    // Hidden files (a path holding "/.") are left out of uploads.
    virtual bool EnableExcludeHiddenFiles() const { return false; }
    // A line for the user's session log of the transfer (the paths an
    // upload left out); the trace where the program keeps no such log.
    virtual void logTravineSession(const QString &text) const { trace(text, true); }
};

} // namespace kavora::stova
