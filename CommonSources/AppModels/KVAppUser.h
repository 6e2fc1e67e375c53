#pragma once
#include <QString>

// Who the application runs for: the login name and home folder of the
// desktop user that started it, fixed at start-up (setFromProcess) and read
// by every part of the application. Tests set them directly.
class KVAppUser
{
public:
    KVAppUser() = delete;

    // The process's effective user from the user database (below the root
    // prefix when one is set).
    static void setFromProcess();
    static void set(const QString &profileName, const QString &homeFolder);

    static QString profileName();
    static QString homeFolder();
    // The folder of the application's records of files kept aside by its
    // restores, in the home folder.
    static QString keptAsideRecordsFolder();
    // A path key of the key resource whose value starts with "%@", filled
    // with the home folder and then the further arguments.
    static QString homePath(const QString &key, const QStringList &arguments = {});
};
