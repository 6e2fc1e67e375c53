#pragma once
#include "tests/Support/TempRoot.h"

#include <QString>

// A temporary root for the runs of the daemon's engines and restores
// against the stand-in storage tool: the tool's configuration holds one
// account, "alice" with password "pw1" on server "storage.test" (ports 443
// and 4437, and the same storage at the alternate address 10.9.9.9), its
// storage folder is made, and the daemon waits no time before a retry.
class StandInAccountRoot
{
public:
    StandInAccountRoot();

    static QString stovaPath();

    QString path(const QString &relative) const { return mRoot.filePath(relative); }
    QString storage() const { return mRoot.filePath(QStringLiteral("storage")); }
    const TempRoot &root() const { return mRoot; }

    // The daemon's settings an engine or restore run reads.
    void setRetainWorkFiles(bool retain) const;
    void setRetryWaitSeconds(int seconds) const;

    // The account's login as an operation's controller fills it (any
    // record with the login's setters: AccountLogin and those built on it).
    template <class Login>
    static void fillLogin(Login &login)
    {
        login.setUserName(QStringLiteral("alice"));
        login.setEncodedPwd(QStringLiteral("pw1"));
        login.setPort(QStringLiteral("--port=443"));
        login.setStovaServerIP(QStringLiteral("storage.test"));
        login.setServerIP(QStringLiteral("10.9.9.9"));
        login.setMpcName(QStringLiteral("mac"));
    }

protected:
    TempRoot mRoot;
};
