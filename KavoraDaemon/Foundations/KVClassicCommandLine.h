#pragma once
#include <QString>
#include <QStringList>

// The command line of one upload run of the older account type's
// rsync-style client: a classic engine's, or a daemon upload's of a few
// files. The account name and server come from login details a user can
// write, so they are checked before they go into an argument vector root
// starts, and a line is refused rather than cleaned up.
namespace KVClassicCommandLine {

struct Inputs
{
    QString executable;
    QString accountName;
    QString server;
    bool useSSL = false;
    QString port;       // the tunnel's local port with SSL, else the server's
    QString listFile;   // "--files-from="
    QString errorFile;  // "--errlog-from="
    QString outputFile; // the engine's output, which its runner reads; none when empty
    int engine = 1;
    QString source = QStringLiteral("/"); // the folder the listed paths are relative to
    QString remotePath;                   // the folder in the module, with its leading "/"
};

// The arguments (the executable first), or empty with the reason in refused.
QStringList rsyncBackupArguments(const Inputs &inputs, QString *refused);

// Where a measuring run writes the new files of the list, its changed
// files and their bytes.
struct Measurement
{
    QString requestList;
    QString incrementList;
    QString sizeFile;
};

// The backup's command line as a measuring dry run ("-j" for engine one,
// "-J" for engine two).
QStringList rsyncMeasureArguments(const Inputs &inputs, const Measurement &files, QString *refused);

} // namespace KVClassicCommandLine
