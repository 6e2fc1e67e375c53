#pragma once
#include "tests/Support/SpinUntil.h"
#include "tests/Support/StandInAccountRoot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <sys/types.h>

class KavoraUserData;

// What the restore tests share (the list creator and search tests, the
// restore manager and controller tests, the end-to-end restore road): a
// temporary root with a profile user, the stand-in storage tool configured
// for one account, and helpers that put files on the account with the
// stand-in itself, as a backup would.
//
// The profile user is "alice": uid 4242 when the tests run as root (so the
// restore has to take her rights), the tests' own uid otherwise; she owns
// the stand-in's storage. The account is the stand-in's (StandInAccountRoot).
class RestoreTestRoot : public StandInAccountRoot
{
public:
    RestoreTestRoot();

    static bool runningAsRoot();

    QString home() const { return mHome; }
    uid_t uid() const { return mUid; }
    gid_t gid() const { return mGid; }

    // Writes a file (and its folders) owned by the profile user, with the
    // modification time given (seconds since 1970; 0 keeps the current one).
    QString writeUserFile(const QString &path, const QByteArray &content, qint64 mtime = 0) const;
    // Makes a folder owned by the profile user.
    QString makeUserFolder(const QString &path) const;
    // Puts local files on the account under their own paths (the stand-in's
    // upload with "--relative"); true when the tool reported no error.
    bool upload(const QStringList &localPaths) const;
    // Moves account paths (files or folders) into the account's trash.
    bool moveToTrash(const QStringList &accountPaths) const;
    void setFaultPlan(const QByteArray &json) const;
    // A login record of the account as an operation's controller fills it.
    std::shared_ptr<KavoraUserData> userData() const;

private:
    bool runStova(const QStringList &arguments) const;

    QString mHome;
    uid_t mUid = 0;
    gid_t mGid = 0;
};

QByteArray readFileBytes(const QString &path);
// The lines of a text file ("\n"-separated).
QStringList readLines(const QString &path);
