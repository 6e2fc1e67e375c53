#pragma once
#include <QString>
#include <QStringList>

// The storage tool's command line for one engine run of the operation
// manager, for each kind of run: online, deduplicated and local backups and
// restores. Element 0 is the tool; the order of the others is the tool's.
namespace StovaEngineCommandLine {

enum Kind {
    OnlineBackup = 1,
    DedupOnlineBackup = 2,
    LocalBackup = 3,
    OnlineRestore = 4,
    DedupOnlineRestore = 5,
    LocalRestore = 6,
    // An account of the older server type: the rsync-style client.
    RsyncRestore = 7,
};

// The first line of a restore list that asks for full paths without a root.
inline const QString kFullPathMarker = QStringLiteral("$$$$$$$$$$$$$$###############");

struct Inputs
{
    Kind kind = OnlineBackup;
    QString tool;
    QString sourceFile;    // the engine's source list (--files-from)
    QString outputFile;    // --o
    QString errorFile;     // --e
    QString bandwidthFile; // --bw-file
    QString cancelFile;    // --chk-cancel
    QString operationFolder; // --temp
    QString proxyArgument; // "--proxy=..." or "--proxy=" when none
    QString portArgument;  // the account's whole "--port=N"
    QString privateKey;    // value of --pvt-key
    QString password;      // value of --password-file
    bool defaultKey = false;
    // Drive runs: the no-authentication option "--def-local" goes only
    // while the check sums of the last sign-in vouch for the key list and
    // the account; without it the tool signs in to the account itself.
    bool vouchedOffline = true;
    bool dedupAccount = false;
    QString user;          // the account user name (lower-cased here)
    QString server;        // the storage server
    // Backups.
    bool relativeBackup = false; // the --no-relative form
    QString sourceRoot = QStringLiteral("/");
    QString destination;   // in the account or on the device, with a leading "/"
    QString smallFileDestination; // the Wi-Fi device's batch folder, when a batch runs
    bool seekId = false;
    QString nickName;
    QString deviceId;
    // Restores: the first line of the list and the local target.
    QString restoreRoot;   // null: none was taken
    QString restoreTarget;
    bool trash = false;
    // The rsync-style client: the account's login name, the port it
    // reaches the server on, and whether that is the local tunnel.
    QString loginName;
    QString rsyncPort;
    bool tunnel = false;
};

QStringList arguments(const Inputs &inputs);

} // namespace StovaEngineCommandLine
