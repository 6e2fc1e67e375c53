#pragma once
#include "Kavora/Restore/KVDeviceCommand.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// Which kind of database the account's storage server keeps. An account of
// the newer kind keeps its trash as a tree (browsed, like a deduplicated
// account's) rather than searched. The tool answers one line per check; an
// answer that cannot be read, or a failed run, means the older kind.
class ServerDatabaseType
{
public:
    // Whether the tool's output names the newer database: a line whose
    // "message" is "SUCCESS" and whose "desc" is "new db".
    static bool isNewDatabase(const QString &output);

    // Asks the tool off the window's thread; done(newDatabase, error,
    // output) on the context's thread (error empty when the tool answered).
    static std::shared_ptr<KVDeviceCommand::Canceller> fetch(const QVariantMap &userDetails, const QString &proxyArgument,
                                                             QObject *context,
                                                             std::function<void(bool newDatabase, const QString &error, const QString &output)> done);
};
