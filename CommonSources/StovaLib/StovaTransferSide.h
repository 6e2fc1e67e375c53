#pragma once
#include <QString>
#include <QStringList>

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
};

} // namespace kavora::stova
