#pragma once
#include <QString>

class KVPathTable;

// The daemon controller's table of application files (ids 0 to 117). Paths
// follow the console user (its home folder is looked up at every call) and
// the account the controller works for; the controller sets both here as
// they change. Safe from any thread.
class FilePathAPIs
{
public:
    FilePathAPIs() = delete;

    static constexpr int kLastFileId = 117;

    // The path of the file id; the empty text for an id above 117, for id
    // 58, and for an id whose path needs the console user's home folder
    // while no console user (or no home folder) is known.
    static QString pathForApplicationFile(int fileId);
    // Id 1 only (the application defaults of consoleUser's home folder);
    // a null QString for any other id.
    static QString pathForApplicationFile(int fileId, const QString &consoleUser);

    // The value of ApplicationName.
    static QString applicationName();
    static bool isKavoraApplication() { return true; }

    static void setConsoleUserName(const QString &name);
    static QString consoleUserName();
    // The account user name the controller currently works for.
    static void setKavoraUserName(const QString &name);
    static QString kavoraUserName();

    // The table itself, for the code that walks it.
    static const KVPathTable &table();
};
