#pragma once
#include <QString>

// What every program that runs the storage tool for an account writes and
// names the same way: the remote argument, the private files of the
// account's secrets, and the per-kind operation folder with its work files.
namespace kavora::stova::StovaToolFiles {

// "<user lower-cased>@<server>::travine<path>".
QString remoteSpec(const QString &user, const QString &server, const QString &path);

// Writes a secret into a new file of mode 0600 named name inside folder
// (made when missing, mode 0700), and gives back the file's path; empty on
// failure. The file is created anew (O_CREAT|O_EXCL|O_NOFOLLOW) under a
// temporary name through the folder's own descriptor and renamed over name,
// so a link planted in the folder, under either name, never leads the
// secret elsewhere: the write fails or the link itself is replaced.
QString writeSecretFile(const QString &folder, const QString &name, const QString &secret);

// The work files of one kind of transfer ("syncUp", "Backup", "Restore",
// ...) below "<application folder>/Operation/<kind>".
struct OperationPaths
{
    QString folder;
    QString setFile;
    QString sourceA;
    QString sourceB;
    QString errorA;
    QString errorB;
    QString throttle;
    QString cancel;

    // Removes the kind's folder, makes it again (owner only: nothing of an
    // earlier run, a list or an error file, is read as this one's) and
    // fixes the paths.
    static OperationPaths create(const QString &applicationFolder, const QString &kind);
};

} // namespace kavora::stova::StovaToolFiles
