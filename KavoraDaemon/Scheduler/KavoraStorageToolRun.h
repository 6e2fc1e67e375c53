#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One synchronous run of the storage tool for a profile's account, as the
// profile's Linux user: the options go into an argument file, the password
// and private-key values into files only that user can read (removed after
// the run), never onto a command line. login is the account's login details
// (server name and address for the runner's retries).
class KavoraStorageToolRun
{
public:
    KavoraStorageToolRun() = delete;

    // The tool's path for the account type (1 and 2 deduplicating).
    static QString toolPath(int accountType);
    // The port option from the login details ("--port=443" when unset).
    static QString portOption(const QVariantMap &login);
    // The output text; *error gets the tool's error text, or why it could
    // not run (left empty when the tool wrote no error). A login whose
    // server is not a host name or address runs nothing.
    static QString run(const QString &tool, QStringList arguments, const QString &argumentFile, const QString &profile,
                       const QVariantMap &login, QString *error);
};
