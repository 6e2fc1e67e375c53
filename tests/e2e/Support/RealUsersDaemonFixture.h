#pragma once
// The daemon of DaemonRoadFixture with real users of this machine behind its
// profiles: "alice" (the profile the requests name) and "bob" are scratch
// users made for the test, and the rooted user database gives them their
// real uids, so the kernel itself decides what the daemon may do with
// alice's rights and what bob keeps to himself.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/LinuxUsers.h"

#include <QHash>

class RealUsersDaemonFixture : public DaemonRoadFixture
{
protected:
    void SetUp() override;

    QString bobHome() const { return root.filePath(QStringLiteral("home/bob")); }
    // Gives every item of the folder that the base fixture's helpers gave to
    // uid 1000 to alice's real uid and gid (call after signIn and addFile).
    void handOverToAlice(const QString &folder) const;

    // Starts the daemon, runs a backup of the profile and checks it ends
    // with its report, then stops the daemon, so that whatever it still had
    // to write is written.
    void backUpToTheEnd();

    // What a file or folder is, as far as a change to it matters.
    struct Item
    {
        uid_t uid = 0;
        gid_t gid = 0;
        mode_t mode = 0;
        qint64 mtimeNs = 0;
        QByteArray content; // regular files; a link's target for links
        bool operator==(const Item &other) const = default;
    };
    // Every item below the folder (links not followed), by path.
    static QHash<QString, Item> snapshot(const QString &folder);

    ScratchLinuxUsers users;
    LinuxUser alice;
    LinuxUser bob;
};
