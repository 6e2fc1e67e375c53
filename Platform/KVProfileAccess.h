#pragma once
#include <QList>
#include <QString>

#include <functional>

#include <sys/types.h>

// The file rights of a profile's Linux user, for the root daemon that reads
// and lists that user's files. A Scope gives the calling thread the user's
// file-system identity (fsuid, fsgid and supplementary groups) for as long
// as it lives, so the kernel itself decides what the user may open, ACLs
// included; other threads of the process keep root's rights throughout.
//
// Keep a Scope around the file-system calls only: code that writes the
// daemon's own files (traces, list files) must run outside it.
//
// A process that is not root can act only as its own user: for any other
// user canActAsUser() is false and the caller refuses the work.
class KVProfileAccess
{
public:
    KVProfileAccess() = default;

    // The user's ids and groups from the user database (unknown names give
    // an object whose canActAsUser() is false).
    static KVProfileAccess forUser(const QString &name);

    QString userName() const { return mUserName; }
    bool isKnownUser() const { return mKnown; }
    uid_t uid() const { return mUid; }
    gid_t gid() const { return mGid; }
    QList<gid_t> groups() const { return mGroups; }

    // Runs work with the named user's rights and that user's home folder
    // (for the files a profile keeps in its home); false, and work not run,
    // when there is no home or its rights cannot be taken.
    static bool inHomeOf(const QString &name, const std::function<void(const QString &home)> &work);

    // Whether a Scope can take this user's rights in this process.
    bool canActAsUser() const;
    // Why not, as a sentence for a failure report; empty when it can.
    QString refusalReason() const;

    class Scope
    {
    public:
        explicit Scope(const KVProfileAccess &access);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

        // True while the thread acts with the user's rights.
        bool isActive() const { return mActive; }

    private:
        void restore();

        bool mActive = false;
        bool mSwitched = false;
        uid_t mSavedFsuid = 0;
        gid_t mSavedFsgid = 0;
        QList<gid_t> mSavedGroups;
    };

private:
    QString mUserName;
    bool mKnown = false;
    uid_t mUid = 0;
    gid_t mGid = 0;
    QList<gid_t> mGroups;
};
