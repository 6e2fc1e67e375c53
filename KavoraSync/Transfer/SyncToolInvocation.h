#pragma once
#include "CommonSources/StovaLib/StovaToolFiles.h"
#include "KavoraSync/Transfer/User.h"

#include <QString>
#include <QStringList>
#include <functional>

// What every run of the sync storage tool shares: which executable runs, the
// remote argument that names account, server and path, the account options
// (proxy, port, the secrets' files), the per-kind work folder of the
// transfers, and a blocking run that gathers the tool's output.
namespace SyncToolInvocation {

// ExecuterPathDedupM1Stova, ExecuterPathDedupStova or ExecuterPathStova of
// the string table, by account kind and hardware name.
QString executablePath(bool dedupAccount, const QString &hardwareName);

// "<user lower-cased>@<server>::travine<path>".
QString remoteSpec(const kavora::sync::User &user, const QString &remotePath);

// "--proxy=" and its forms, from the proxy settings property list as it is
// at this call, by the rule the daemon and the application follow too: the
// settings file's shared holder (ProxyController::sharedProxyControllerForPath).
QString proxyArgument(const QString &settingsFile);

// The proxy, port, password and key options, in that order.
QStringList accountArguments(const kavora::sync::User &user);

// Writes a secret into a file only its owner may read, inside folder (made
// private when needed), and gives back the file's path; empty on failure
// (StovaToolFiles::writeSecretFile: no planted link is followed).
QString writeSecretFile(const QString &folder, const QString &name, const QString &secret);

// The work files of one kind of transfer ("syncUp", "syncDown", "version")
// below "<application folder>/Operation/<kind>".
using OperationPaths = kavora::stova::StovaToolFiles::OperationPaths;

struct Result
{
    int exitCode = -1;
    bool started = false;
    // Killed after a silence longer than silenceLimitMs: the run failed, and
    // error says so in the tool's own words for a lost connection.
    bool timedOut = false;
    QString output;
    QString error;
};

// How long a run may go without a sign of life (an exit, a byte of output or
// error, a change of its output or error file) before it is taken for hung:
// the tool's own "--timeout=" promise (seconds without traffic after which
// it gives up by itself; 300 s for runs that name none) and as much again,
// at most a minute, for it to say so.
int silenceLimitMs(const QStringList &arguments);

// The tool writes a download under a hidden name next to its target
// (".stova-<id>.partial") and renames it when whole. A tool killed mid-file
// leaves that file behind: it is never a user's file, and may go.
inline const QStringList &halfDownloadedNameFilters()
{
    static const QStringList filters{QStringLiteral(".stova-*.partial")};
    return filters;
}

// Runs the tool and waits for it. The tool dies with the thread that runs it
// (the engine killed, say), so it never writes into the folder afterwards. Standard output and error are gathered,
// unless the arguments name an output file and an error file ("--o=",
// "--e="): then the error file is read and deleted after the run, and the
// output file is left for the caller to read line by line. stopWhen is asked
// every 100 ms; when it answers true the tool is killed. A tool silent for
// longer than silenceLimitMs is killed too, and the run reported as failed
// with a "kvstova error:" text, so that its caller tries it again. A proxy
// option with credentials goes to the tool in an argument file of the run's
// (StovaArgumentFile::RunFile), never on its command line; a run whose file
// cannot be written does not start and its error says why.
Result run(const QString &executable, const QStringList &arguments, const std::function<bool()> &stopWhen = {});

} // namespace SyncToolInvocation
