#pragma once
#include <QList>
#include <QString>

#include <sys/types.h>

// Whose rights an engine's storage tool runs with: the profile's Linux user
// (its uid, primary gid and groups) when the daemon runs as root, so the
// tool reads and writes only what that user may; the daemon's own when it
// does not run as root. Files the daemon writes for the tool (argument and
// secret files) are given to the same user.
class KavoraEngineCredentials
{
public:
    static KavoraEngineCredentials forProfile(const QString &profile);

    // True when the tool runs as another user than the daemon.
    bool switchesUser() const { return mSwitchesUser; }
    uid_t uid() const { return mUid; }
    gid_t gid() const { return mGid; }
    QList<gid_t> groups() const { return mGroups; }
    // Why the tool may not run at all (the profile's user is unknown to a
    // root daemon); empty when it may.
    QString error() const { return mError; }
    // Hands a file the daemon wrote to the tool's user (nothing when the
    // tool runs as the daemon). Symbolic links are not followed.
    bool giveFile(const QString &path) const;

private:
    bool mSwitchesUser = false;
    uid_t mUid = 0;
    gid_t mGid = 0;
    QList<gid_t> mGroups;
    QString mError;
};
