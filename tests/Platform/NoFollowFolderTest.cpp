#include "Platform/NoFollowFolder.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 4242;
constexpr uid_t kOtherUser = 4343;

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

void giveTo(const QString &path, uid_t uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0);
}

// A user's tree ("home", the user's when run as root) beside a file and a
// folder of someone else's ("root-only") that links in the tree point at.
class NoFollowFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        QDir().mkpath(home());
        QDir().mkpath(elsewhere());
        secret = root.writeFile(QStringLiteral("elsewhere/secret"), "root only");
        ::chmod(QFile::encodeName(secret).constData(), 0600);
        if (asRoot())
            giveTo(home(), kUser);
    }
    static bool asRoot() { return ::geteuid() == 0; }
    QString home() const { return root.filePath(QStringLiteral("home")); }
    QString elsewhere() const { return root.filePath(QStringLiteral("elsewhere")); }
    // Nothing of the other tree changed: same bytes, owner and mode, and no
    // new entry.
    void expectElsewhereUntouched() const
    {
        EXPECT_EQ(bytesOf(secret), QByteArray("root only"));
        EXPECT_EQ(statOf(secret).st_uid, ::geteuid());
        EXPECT_EQ(statOf(secret).st_mode & 07777, 0600u);
        EXPECT_EQ(QDir(elsewhere()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("secret")});
    }

    TempRoot root;
    QString secret;
};

TEST_F(NoFollowFolderTest, ALinkAtAnyFolderOfTheWayIsRefused)
{
    ASSERT_TRUE(QFile::link(elsewhere(), home() + QStringLiteral("/logs")));
    EXPECT_FALSE(NoFollowFolder::open(home() + QStringLiteral("/logs")).isValid());
    EXPECT_FALSE(NoFollowFolder::open(home() + QStringLiteral("/logs/deeper"), true).isValid());
    EXPECT_FALSE(NoFollowFolder::writeFileAt(home() + QStringLiteral("/logs/secret"), "overwritten"));
    EXPECT_FALSE(NoFollowFolder::appendFileAt(home() + QStringLiteral("/logs/secret"), "appended"));
    QByteArray read;
    EXPECT_FALSE(NoFollowFolder::readFileAt(home() + QStringLiteral("/logs/secret"), &read));
    EXPECT_TRUE(read.isEmpty());
    const NoFollowFolder folder = NoFollowFolder::open(home());
    ASSERT_TRUE(folder.isValid());
    EXPECT_FALSE(folder.folder(QStringLiteral("logs"), true).isValid());
    expectElsewhereUntouched();
}

TEST_F(NoFollowFolderTest, ALinkAtAFileNameIsNeitherReadNorWrittenThrough)
{
    const NoFollowFolder folder = NoFollowFolder::open(home());
    ASSERT_TRUE(folder.isValid());
    const QString link = home() + QStringLiteral("/index.xml");
    ASSERT_TRUE(QFile::link(secret, link));
    QByteArray read;
    EXPECT_FALSE(folder.readFile(QStringLiteral("index.xml"), &read));
    EXPECT_FALSE(folder.appendFile(QStringLiteral("index.xml"), "appended"));
    EXPECT_EQ(folder.openFile(QStringLiteral("index.xml"), O_WRONLY | O_CREAT | O_TRUNC), -1);
    expectElsewhereUntouched();
    // A replacement takes the link's place and leaves its target alone.
    EXPECT_TRUE(folder.replaceFile(QStringLiteral("index.xml"), "fresh"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(bytesOf(link), QByteArray("fresh"));
    expectElsewhereUntouched();
}

TEST_F(NoFollowFolderTest, AHardLinkToAnotherFileIsRefused)
{
    const QString hard = home() + QStringLiteral("/hard");
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(hard).constData()), 0);
    const NoFollowFolder folder = NoFollowFolder::open(home());
    QByteArray read;
    EXPECT_FALSE(folder.readFile(QStringLiteral("hard"), &read));
    EXPECT_FALSE(folder.appendFile(QStringLiteral("hard"), "appended"));
    ::unlink(QFile::encodeName(hard).constData());
    expectElsewhereUntouched();
}

// A folder root made in its own tree is handed to a user whole, deepest
// first, on descriptors: a link inside refuses the hand-over and the file it
// points at keeps its owner.
TEST_F(NoFollowFolderTest, AHandedOverTreeGoesWholeAndNeverThroughALink)
{
    if (!asRoot())
        GTEST_SKIP() << "only root hands files to another user";
    const QString staging = root.filePath(QStringLiteral("staging"));
    root.writeFile(QStringLiteral("staging/list.txt"), "list");
    root.writeFile(QStringLiteral("staging/mac/log/session.txt"), "session");
    ASSERT_TRUE(NoFollowFolder::open(staging).giveTreeTo(kUser, kUser));
    for (const QString &path : {staging, staging + QStringLiteral("/list.txt"), staging + QStringLiteral("/mac"),
                                staging + QStringLiteral("/mac/log"), staging + QStringLiteral("/mac/log/session.txt")})
        EXPECT_EQ(statOf(path).st_uid, kUser) << path.toStdString();

    const QString linked = root.filePath(QStringLiteral("linked"));
    root.writeFile(QStringLiteral("linked/list.txt"), "list");
    ASSERT_TRUE(QFile::link(secret, linked + QStringLiteral("/secret")));
    EXPECT_FALSE(NoFollowFolder::open(linked).giveTreeTo(kUser, kUser));
    EXPECT_NE(statOf(linked).st_uid, kUser) << "the folder is not the user's while a link in it was refused";
    expectElsewhereUntouched();
}

// Closing root's folder to others takes the group's and others' rights from
// root's files at every depth, and from its folders all but a passage, and
// gives the folder its mode; a
// hard link to a file elsewhere keeps that file as it was (its body is not
// the folder's), a symbolic link is not followed, and another user's file
// is left to that user.
TEST_F(NoFollowFolderTest, ClosingAFolderToOthersLeavesLinkedFilesAsTheyWere)
{
    const QString logs = root.filePath(QStringLiteral("logs"));
    const QStringList closed = {root.writeFile(QStringLiteral("logs/Trace.log"), "trace"),
                                root.writeFile(QStringLiteral("logs/deep/Session.log"), "session")};
    for (const QString &path : closed)
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(logs).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(logs + QStringLiteral("/deep")).constData(), 0755), 0);
    const QString shared = root.writeFile(QStringLiteral("elsewhere-shared/readable"), "everyone's");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0644), 0);
    ASSERT_EQ(::link(QFile::encodeName(shared).constData(), QFile::encodeName(logs + QStringLiteral("/hard")).constData()), 0);
    ASSERT_TRUE(QFile::link(QFileInfo(shared).path(), logs + QStringLiteral("/into")));
    const QString users = root.writeFile(QStringLiteral("logs/users.log"), "user's");
    ASSERT_EQ(::chmod(QFile::encodeName(users).constData(), 0644), 0);
    if (asRoot())
        giveTo(users, kUser);

    ASSERT_TRUE(NoFollowFolder::open(logs).closeToOthers(0750));
    EXPECT_EQ(statOf(logs).st_mode & 07777, 0750u);
    EXPECT_EQ(statOf(logs + QStringLiteral("/deep")).st_mode & 07777, 0711u);
    for (const QString &path : closed)
        EXPECT_EQ(statOf(path).st_mode & 07777, 0600u) << qPrintable(path);
    EXPECT_EQ(statOf(shared).st_mode & 07777, 0644u) << "the file a hard link shares its body with";
    EXPECT_EQ(statOf(QFileInfo(shared).path()).st_mode & 07777, 0755u) << "the folder a link names";
    if (asRoot())
        EXPECT_EQ(statOf(users).st_mode & 07777, 0644u) << "another user's file";
    EXPECT_EQ(bytesOf(shared), QByteArray("everyone's"));
}

// Emptying a folder removes its files and folders, deepest first, and the
// links in it themselves: what they name stays whole.
TEST_F(NoFollowFolderTest, EmptyingAFolderRemovesItsLinksNotWhatTheyName)
{
    const QString work = home() + QStringLiteral("/work");
    root.writeFile(QStringLiteral("home/work/list.txt"), "list");
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/deep/deeper")));
    ASSERT_TRUE(QFile::link(elsewhere(), work + QStringLiteral("/deep/folder link")));
    ASSERT_TRUE(QFile::link(secret, work + QStringLiteral("/deep/deeper/file link")));
    EXPECT_TRUE(NoFollowFolder::open(work).removeContents());
    EXPECT_TRUE(QDir(work).isEmpty());
    EXPECT_TRUE(QFileInfo(work).isDir());
    expectElsewhereUntouched();
}

// Entries of one ending go at every depth, a folder of that name whole;
// links of that name go themselves, and no link is entered on the way.
TEST_F(NoFollowFolderTest, EntriesOfAnEndingGoAtAnyDepthAndLinksAreNeverEntered)
{
    const QString work = home() + QStringLiteral("/work");
    root.writeFile(QStringLiteral("elsewhere/kept.progress"), "other");
    const QStringList gone = {root.writeFile(QStringLiteral("home/work/a.trt.progress"), "half"),
                              root.writeFile(QStringLiteral("home/work/deep/er/b.progress"), "half"),
                              root.writeFile(QStringLiteral("home/work/job.progress/list.txt"), "list")};
    const QStringList kept = {root.writeFile(QStringLiteral("home/work/a.trt"), "done"),
                              root.writeFile(QStringLiteral("home/work/deep/progress"), "no ending"),
                              root.writeFile(QStringLiteral("home/work/deep/b.progress.txt"), "other ending")};
    ASSERT_TRUE(QFile::link(secret, work + QStringLiteral("/deep/secret.progress")));
    ASSERT_TRUE(QFile::link(elsewhere(), work + QStringLiteral("/deep/er/into")));
    ASSERT_TRUE(QFile::link(elsewhere(), work + QStringLiteral("/folder.progress")));

    EXPECT_TRUE(NoFollowFolder::open(work).removeEntriesEndingWith(".progress"));
    for (const QString &path : gone)
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/job.progress")));
    EXPECT_FALSE(QFileInfo(work + QStringLiteral("/deep/secret.progress")).isSymLink());
    EXPECT_FALSE(QFileInfo(work + QStringLiteral("/folder.progress")).isSymLink());
    EXPECT_TRUE(QFileInfo(work + QStringLiteral("/deep/er/into")).isSymLink());
    EXPECT_EQ(bytesOf(root.filePath(QStringLiteral("elsewhere/kept.progress"))), QByteArray("other"));
    EXPECT_EQ(bytesOf(secret), QByteArray("root only"));
}

// A file moves between checked folders, replacing a link at its new name;
// an emptied folder goes from its parent, a link in its place does not.
TEST_F(NoFollowFolderTest, MovesAndRemovalsReplaceOrRefuseALink)
{
    const NoFollowFolder folder = NoFollowFolder::open(home());
    ASSERT_TRUE(folder.replaceFile(QStringLiteral("new"), "fresh"));
    ASSERT_TRUE(QFile::link(secret, home() + QStringLiteral("/day")));
    EXPECT_TRUE(folder.moveFile(QStringLiteral("new"), folder, QStringLiteral("day")));
    EXPECT_EQ(bytesOf(home() + QStringLiteral("/day")), QByteArray("fresh"));
    ASSERT_TRUE(QFile::link(secret, home() + QStringLiteral("/link")));
    EXPECT_FALSE(folder.moveFile(QStringLiteral("link"), folder, QStringLiteral("moved")));

    ASSERT_TRUE(QFile::link(elsewhere(), home() + QStringLiteral("/batch")));
    EXPECT_FALSE(folder.removeFolder(QStringLiteral("batch")));
    EXPECT_TRUE(QFileInfo(home() + QStringLiteral("/batch")).isSymLink());
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/empty")));
    EXPECT_TRUE(folder.removeFolder(QStringLiteral("empty")));
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/empty")));
    expectElsewhereUntouched();
}

TEST_F(NoFollowFolderTest, APlantedPipeDoesNotHoldTheReaderOrTheAppender)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(home() + QStringLiteral("/pipe")).constData(), 0600), 0);
    QByteArray read;
    EXPECT_FALSE(NoFollowFolder::open(home()).readFile(QStringLiteral("pipe"), &read));
    EXPECT_FALSE(NoFollowFolder::appendFileAt(home() + QStringLiteral("/pipe"), "line\n"));
}

TEST_F(NoFollowFolderTest, WhatItMakesBelongsToTheFoldersOwnerWithPrivateModes)
{
    ASSERT_TRUE(NoFollowFolder::writeFileAt(home() + QStringLiteral("/a/b/file"), "one"));
    ASSERT_TRUE(NoFollowFolder::appendFileAt(home() + QStringLiteral("/a/b/file"), " two"));
    ASSERT_TRUE(NoFollowFolder::appendFileAt(home() + QStringLiteral("/a/new"), "x"));
    QByteArray read;
    ASSERT_TRUE(NoFollowFolder::readFileAt(home() + QStringLiteral("/a/b/file"), &read));
    EXPECT_EQ(read, QByteArray("one two"));
    const uid_t owner = asRoot() ? kUser : ::geteuid();
    for (const char *folder : {"/a", "/a/b"}) {
        EXPECT_EQ(statOf(home() + QLatin1String(folder)).st_uid, owner) << folder;
        EXPECT_EQ(statOf(home() + QLatin1String(folder)).st_mode & 07777, 0700u) << folder;
    }
    for (const char *file : {"/a/b/file", "/a/new"}) {
        EXPECT_EQ(statOf(home() + QLatin1String(file)).st_uid, owner) << file;
        EXPECT_EQ(statOf(home() + QLatin1String(file)).st_mode & 07777, 0600u) << file;
    }
    EXPECT_EQ(QDir(home() + QStringLiteral("/a/b")).entryList(QDir::Files | QDir::Hidden), QStringList{"file"})
        << "no temporary file stays behind";
}

TEST_F(NoFollowFolderTest, AThirdOwnerOnTheWayIsRefused)
{
    if (!asRoot())
        GTEST_SKIP() << "making folders of other users takes root";
    const QString foreign = home() + QStringLiteral("/foreign");
    QDir().mkpath(foreign);
    giveTo(foreign, kOtherUser);
    EXPECT_FALSE(NoFollowFolder::open(foreign).isValid());
    EXPECT_FALSE(NoFollowFolder::open(home()).folder(QStringLiteral("foreign")).isValid());
    giveTo(foreign, 0);
    EXPECT_TRUE(NoFollowFolder::open(foreign).isValid()) << "root's folders pass anywhere";
}

// A system may keep "/home" elsewhere behind a link of root's: such a link,
// in a folder only root can write, is followed; the same link of a user's
// is not.
TEST_F(NoFollowFolderTest, OnlyRootsLinksInRootsFoldersAreFollowed)
{
    if (!asRoot())
        GTEST_SKIP() << "links of root's take root to make";
    const QString system = root.filePath(QStringLiteral("system"));
    QDir().mkpath(system);
    ASSERT_TRUE(QFile::link(home(), system + QStringLiteral("/home")));
    const NoFollowFolder followed = NoFollowFolder::open(system + QStringLiteral("/home"));
    ASSERT_TRUE(followed.isValid());
    EXPECT_EQ(followed.owner(), kUser);
    EXPECT_TRUE(NoFollowFolder::writeFileAt(system + QStringLiteral("/home/file"), "through root's link"));
    EXPECT_EQ(bytesOf(home() + QStringLiteral("/file")), QByteArray("through root's link"));

    giveTo(system + QStringLiteral("/home"), kUser);
    EXPECT_FALSE(NoFollowFolder::open(system + QStringLiteral("/home")).isValid()) << "a user's link";
    giveTo(system + QStringLiteral("/home"), 0);
    ::chmod(QFile::encodeName(system).constData(), 0777);
    EXPECT_FALSE(NoFollowFolder::open(system + QStringLiteral("/home")).isValid()) << "a folder others can write";
}

// With a user's file rights on the thread, a folder of root's that the user
// may pass through but not read (0711) is passed on the way to hers.
TEST_F(NoFollowFolderTest, AFolderTheUserMayOnlyPassThroughIsPassed)
{
    if (!asRoot())
        GTEST_SKIP() << "taking a user's file rights takes root";
    const QString mine = root.filePath(QStringLiteral("pass/mine"));
    QDir().mkpath(mine);
    ::chmod(QFile::encodeName(root.filePath(QStringLiteral("pass"))).constData(), 0711);
    giveTo(mine, kUser);
    ::syscall(SYS_setfsgid, kUser);
    ::syscall(SYS_setfsuid, kUser);
    const bool written = NoFollowFolder::writeFileAt(mine + QStringLiteral("/file"), "as the user");
    ::syscall(SYS_setfsuid, 0);
    ::syscall(SYS_setfsgid, 0);
    EXPECT_TRUE(written);
    EXPECT_EQ(statOf(mine + QStringLiteral("/file")).st_uid, kUser);
}

TEST_F(NoFollowFolderTest, NamesThatLeaveTheFolderAreRefused)
{
    const NoFollowFolder folder = NoFollowFolder::open(home());
    EXPECT_FALSE(folder.replaceFile(QStringLiteral("../elsewhere/secret"), "x"));
    EXPECT_FALSE(folder.replaceFile(QStringLiteral(".."), "x"));
    EXPECT_FALSE(folder.folder(QStringLiteral("../elsewhere")).isValid());
    EXPECT_FALSE(NoFollowFolder::open(QStringLiteral("relative/path")).isValid());
    expectElsewhereUntouched();
}

} // namespace

// The trace line says what kept a file out: nothing when it is simply not
// there, its folder's own failure when the folder did not open (not the
// file's "invalid argument" a read in no folder would give).
TEST_F(NoFollowFolderTest, ARefusalSaysWhyTheFileOrItsFolderWasKeptOut)
{
    ASSERT_TRUE(QFile::link(elsewhere(), home() + QStringLiteral("/logs")));
    ASSERT_TRUE(NoFollowFolder::writeFileAt(home() + QStringLiteral("/big"), QByteArray(100, 'b')));
    const QString invalid = QString::fromLocal8Bit(std::strerror(EINVAL));
    struct Case
    {
        const char *what;
        QString path;
        bool refused; // a refusal in words, not "not there"
    };
    const QList<Case> cases{
        {"a file not there", home() + QStringLiteral("/none"), false},
        {"a folder not there", home() + QStringLiteral("/gone/none"), false},
        {"a folder that is a link", home() + QStringLiteral("/logs/secret"), true},
        {"a file over the bound", home() + QStringLiteral("/big"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray read;
        QString refusal = QStringLiteral("left from before");
        EXPECT_FALSE(NoFollowFolder::readFileAt(c.path, &read, 10, &refusal));
        EXPECT_TRUE(read.isEmpty());
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << qPrintable(refusal);
        EXPECT_NE(refusal, invalid);
    }
    expectElsewhereUntouched();
}

// A caller that acts on the cause (the structure reader reports lists refused
// for their owners) learns it as a cause, not from the words: a planted pipe
// and the system's own EPERM read "Operation not permitted" as well, and
// neither is a refusal for who owns the file.
TEST_F(NoFollowFolderTest, ARefusalForItsOwnersIsToldApartFromOtherCauses)
{
    using KeptOut = NoFollowFolder::KeptOut;
    const QString notPermitted = QString::fromLocal8Bit(std::strerror(EPERM));
    ASSERT_TRUE(NoFollowFolder::writeFileAt(home() + QStringLiteral("/plain"), "read"));
    ASSERT_TRUE(NoFollowFolder::writeFileAt(home() + QStringLiteral("/big"), QByteArray(100, 'b')));
    ASSERT_TRUE(QFile::link(elsewhere(), home() + QStringLiteral("/logs")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home() + QStringLiteral("/pipe")).constData(), 0600), 0);
    ASSERT_EQ(::link(QFile::encodeName(home() + QStringLiteral("/plain")).constData(),
                     QFile::encodeName(home() + QStringLiteral("/second")).constData()), 0);
    struct Case
    {
        const char *what;
        QString path;
        KeptOut cause;
    };
    QList<Case> cases{
        {"a file not there", home() + QStringLiteral("/none"), KeptOut::NotThere},
        {"a folder that is a link", home() + QStringLiteral("/logs/secret"), KeptOut::Other},
        {"a file over the bound", home() + QStringLiteral("/big"), KeptOut::Other},
        {"a pipe", home() + QStringLiteral("/pipe"), KeptOut::Other},
        {"a file with a second link", home() + QStringLiteral("/second"), KeptOut::ForItsOwners},
    };
    if (asRoot()) {
        const QString theirs = home() + QStringLiteral("/theirs");
        ASSERT_TRUE(NoFollowFolder::writeFileAt(theirs, "another's"));
        giveTo(theirs, kOtherUser);
        const QString foreign = home() + QStringLiteral("/foreign");
        ASSERT_TRUE(NoFollowFolder::writeFileAt(foreign + QStringLiteral("/file"), "behind another's folder"));
        giveTo(foreign, kOtherUser);
        cases.append({"a file of another owner", theirs, KeptOut::ForItsOwners});
        cases.append({"a second other owner on the way", foreign + QStringLiteral("/file"), KeptOut::ForItsOwners});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray read;
        QString refusal;
        KeptOut cause = KeptOut::No;
        EXPECT_FALSE(NoFollowFolder::readFileAt(c.path, &read, 10, &refusal, &cause));
        EXPECT_EQ(int(cause), int(c.cause)) << qPrintable(refusal);
    }
    // The pipe's words are the owners' words: only the cause tells them apart.
    QByteArray read;
    QString refusal;
    EXPECT_FALSE(NoFollowFolder::readFileAt(home() + QStringLiteral("/pipe"), &read, 10, &refusal));
    EXPECT_EQ(refusal, notPermitted);
    KeptOut cause = KeptOut::Other;
    EXPECT_TRUE(NoFollowFolder::readFileAt(home() + QStringLiteral("/big"), &read, -1, &refusal, &cause));
    EXPECT_EQ(int(cause), int(KeptOut::No));
    expectElsewhereUntouched();
}

// The system's own EPERM (a filesystem or a security module refusing the
// open) is no refusal for the owners either. A child whose opens the kernel
// refuses with EPERM reads the plain file and says what cause it was told.
TEST_F(NoFollowFolderTest, TheSystemsOwnNotPermittedIsNoRefusalForItsOwners)
{
    const QString plain = home() + QStringLiteral("/plain");
    ASSERT_TRUE(NoFollowFolder::writeFileAt(plain, "read"));
    constexpr int kNoFilter = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sock_filter refuseOpens[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program {};
        program.len = sizeof refuseOpens / sizeof refuseOpens[0];
        program.filter = refuseOpens;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(kNoFilter);
        QByteArray read;
        QString refusal;
        NoFollowFolder::KeptOut cause = NoFollowFolder::KeptOut::No;
        const bool wasRead = NoFollowFolder::readFileAt(plain, &read, 10, &refusal, &cause);
        ::_exit(wasRead ? 100 : int(cause));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoFilter)
        GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(WEXITSTATUS(status), int(NoFollowFolder::KeptOut::Other));
}

// A listing stops at its count: a folder someone fills costs no more than
// that, and the caller learns entries were left unlisted. Under the count
// every entry comes, links and folders among them, without "." or "..".
TEST_F(NoFollowFolderTest, AListingStopsAtItsCountAndSaysSo)
{
    for (int n = 0; n < 6; ++n)
        root.writeFile(QStringLiteral("home/list/%1.xml").arg(n), "x");
    ASSERT_EQ(::symlink("0.xml", QFile::encodeName(home() + QStringLiteral("/list/link")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/list/sub")));
    const NoFollowFolder folder = NoFollowFolder::open(home() + QStringLiteral("/list"));
    ASSERT_TRUE(folder.isValid());
    const struct
    {
        qsizetype most;
        qsizetype listed;
        bool cut;
    } cases[] = {{3, 3, true}, {8, 8, false}, {100, 8, false}, {0, 0, true}};
    for (const auto &c : cases) {
        bool cut = !c.cut;
        const QList<QByteArray> names = folder.entryNames(c.most, &cut);
        EXPECT_EQ(names.size(), c.listed) << c.most;
        EXPECT_EQ(cut, c.cut) << c.most;
        for (const QByteArray &name : names)
            EXPECT_TRUE(name != "." && name != "..") << c.most;
    }
    QList<QByteArray> all = folder.entryNames(100);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (QList<QByteArray>{"0.xml", "1.xml", "2.xml", "3.xml", "4.xml", "5.xml", "link", "sub"}));
}
