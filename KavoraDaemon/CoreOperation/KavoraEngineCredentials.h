#pragma once
#include "Platform/KVProfileAccess.h"

#include <QList>
#include <QString>

#include <sys/types.h>

#include <functional>

// Whose rights an engine's storage tool runs with: the profile's Linux user
// (its uid, primary gid and groups) when the daemon runs as root, so the
// tool reads and writes only what that user may; the daemon's own when it
// does not run as root. Files the daemon writes for the tool (argument and
// secret files) are written with that user's file rights (writeAsTool), so
// they are the user's from the start and a link in the user's folder cannot
// lead the write anywhere the user could not write.
class KavoraEngineCredentials
{
public:
    static KavoraEngineCredentials forProfile(const QString &profile);

    // True when the tool runs as another user than the daemon.
    bool switchesUser() const { return mSwitchesUser; }
    uid_t uid() const { return mAccess.uid(); }
    gid_t gid() const { return mAccess.gid(); }
    QList<gid_t> groups() const { return mAccess.groups(); }
    // Why the tool may not run at all (the profile's user is unknown to a
    // root daemon); empty when it may.
    QString error() const { return mError; }
    // Hands a folder the daemon made in its own tree, and all it holds, to
    // the tool's user (nothing when the tool runs as the daemon). Owners
    // change on descriptors reached without following any link, deepest
    // first; a link inside refuses the hand-over.
    bool handOverFolder(const QString &path) const;
    // Runs file work with the tool's user's file rights on this thread (as
    // the daemon when the tool runs as the daemon); false without running it
    // when those rights cannot be taken.
    bool writeAsTool(const std::function<bool()> &work) const;

private:
    bool mSwitchesUser = false;
    // The user as looked up once, when the credentials were made.
    KVProfileAccess mAccess;
    QString mError;
};
