#pragma once
#include "tests/Support/TempRoot.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Shared by the operation-input and walker tests.
//
// Linking this file also makes the key resource of the test program hold the
// path keys these parts read (set up before main, since the resource is read
// once per process), with the values the built-in resource will carry.

// The profile user of a test: "alice" in <root>/etc/passwd. Run as root she
// is uid 4242, gid 4242, and also in group "crew" (4343), so the walk has to
// take her rights; run as another user she is that user, so no switch is
// needed (and the tests that need two users skip).
struct TestUser
{
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    gid_t crewGid = 0;
    QString home;
};

constexpr gid_t kCrewGid = 4343;

bool runningAsRoot();
// Writes passwd and group below the root, makes the root folder traversable
// by everyone and creates the user's home folder, owned by the user.
TestUser installTestUser(const TempRoot &root);
// A profile user under the given name that is the running user itself (for
// tests about what the daemon writes, not whose rights it takes).
TestUser installRunningUserAs(const TempRoot &root, const QString &name);
// Makes an operation folder below the root owned by the user, as the
// daemon makes it with the user's rights; returns its path.
QString makeOperationFolder(const TempRoot &root, const TestUser &user, const QString &relative);
// Creates a file (and its folders) with the content; returns its path.
QString makeFile(const QString &path, const QByteArray &content = QByteArray("x"));
// Creates a sparse file of the size.
QString makeSparseFile(const QString &path, qint64 size);
// The bytes of a file; empty when it cannot be read.
QByteArray fileBytes(const QString &path);
