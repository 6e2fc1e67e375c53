/*
 * Checks that sharing a folder lets the named users read the declared records in it and keeps
 * other users out. The fixture builds an account folder below a temporary root and declares three
 * record paths as shared. The cases then share the folder and ask the kernel itself, through a
 * forked child that takes another user's ids, whether a file opens. The declared paths are state
 * of the whole process, so they are set before each fixture case and emptied after it. One case
 * needs no fixture and compares the encoded bytes of a list.
 */
#include "Platform/AtomicFile.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/ReaderAcl.h"
#include "Platform/SharedReadable.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Two ids no account of this machine's tests uses: a reader and a user who
// is none.
constexpr uid_t kReader = 64001;
constexpr uid_t kOther = 64002;

// Whether that user (with no groups) may open the file for reading: a
// child takes her ids and tries.
bool readableBy(uid_t uid, const QString &path)
{
    // Encoded before the fork, so the child has little more to do than change its ids, try the
    // file and exit.
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups or group id.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    // Any exit code but 0 counts as not readable, and so does a failed fork.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mode_t modeOf(const QString &path)
{
    // lstat looks at a link itself, not its target. A path that cannot be examined gives 0, the
    // same as a file with no permission bits.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// One entry of an encoded list, eight bytes long: two for the tag, two for the rights, four for
// the id. {0x02, 4, 1001} gives user 1001 the right to read.
struct Entry
{
    quint16 tag;
    quint16 rights;
    quint32 id;
    bool operator==(const Entry &) const = default;
};

QList<Entry> entriesOf(const QByteArray &list)
{
    QList<Entry> entries;
    // The entries follow a four-byte version. A list of 28 bytes has three, at 4, 12 and 20; a
    // tail shorter than eight bytes is left out.
    for (qsizetype at = 4; at + 8 <= list.size(); at += 8)
        entries.append({qFromLittleEndian<quint16>(list.constData() + at), qFromLittleEndian<quint16>(list.constData() + at + 2),
                        qFromLittleEndian<quint32>(list.constData() + at + 4)});
    return entries;
}

// An account folder below a private root: the root and its parents let
// the test's users pass, as the daemon's state folder does.
class ReaderAclTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::getuid(), 0u) << "the cases take other users' ids";
        ::chmod(QFile::encodeName(root.path()).constData(), 0711);
        folder = root.filePath(QStringLiteral("state/account"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(root.filePath(QStringLiteral("state"))).constData(), 0711);
        ::chmod(QFile::encodeName(folder).constData(), 0711);
        // The %@ takes the place of the account folder's name, so state/account/Details.plist is a
        // shared record while Key.plist beside it is not.
        SharedReadable::declare({root.filePath(QStringLiteral("state/%@/Details.plist")),
                                 root.filePath(QStringLiteral("state/%@/Later.plist")),
                                 root.filePath(QStringLiteral("state/%@/Plain.plist"))});
    }
    // The next test in this process must not find these paths still declared.
    void TearDown() override { SharedReadable::declare({}); }

    // Makes a small record in the account folder. The mode is set after the file is closed, so the
    // umask takes nothing from it.
    QString written(const QString &name, mode_t mode)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist/>");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

    TempRoot root;
    QString folder;
};

} // namespace

TEST(ReaderAclForm, AListNamesEachReaderOnceInOrderAndAMaskOnlyWithReaders)
{
    const struct
    {
        QList<uid_t> readers;
        // Entries that name no user carry the id 0xffffffff. The second case gives 1002 twice and
        // before 1001, yet expects each once, in rising order, and a mask entry that the empty
        // case lacks.
        QList<Entry> expected;
    } cases[] = {
        {{}, {{0x01, 6, 0xffffffffu}, {0x04, 0, 0xffffffffu}, {0x20, 0, 0xffffffffu}}},
        {{1002, 1001, 1002},
         {{0x01, 6, 0xffffffffu}, {0x02, 4, 1001}, {0x02, 4, 1002}, {0x04, 0, 0xffffffffu}, {0x10, 4, 0xffffffffu},
          {0x20, 0, 0xffffffffu}}},
    };
    for (const auto &c : cases) {
        const QByteArray list = ReaderAcl::encode(6, c.readers, 4, 0, 0);
        EXPECT_EQ(qFromLittleEndian<quint32>(list.constData()), 2u);
        EXPECT_EQ(entriesOf(list), c.expected);
    }
}

TEST_F(ReaderAclTest, TheReadersReadTheSharedRecordsAndNoOtherUserReadsAny)
{
    const QString shared = written(QStringLiteral("Details.plist"), 0644);
    const QString own = written(QStringLiteral("Key.plist"), 0600);
    ASSERT_TRUE(readableBy(kOther, shared)) << "an open record, as an earlier version left it";

    // Root and a repeated id are passed on purpose: the folder must end up naming kReader once and
    // root not at all.
    ASSERT_EQ(ReaderAcl::shareFolder(folder, {kReader, 0, kReader}), ReaderAcl::Outcome::Applied);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(ReaderAcl::namedReaders(fd), QList<uid_t>{kReader});
    EXPECT_TRUE(ReaderAcl::namedReaders(fd, true).isEmpty()) << "a new file names no reader by itself";
    ::close(fd);

    EXPECT_TRUE(readableBy(kReader, shared));
    EXPECT_FALSE(readableBy(kOther, shared));
    EXPECT_EQ(modeOf(shared) & 07, 0u);
    EXPECT_FALSE(readableBy(kReader, own)) << "root's own record stays its own";

    // Written later: through the atomic writer (new, then replaced) and by
    // a writer that makes the file open to all by its mode.
    ASSERT_TRUE(AtomicFile::write(folder + QStringLiteral("/Later.plist"), "<plist/>"));
    EXPECT_TRUE(readableBy(kReader, folder + QStringLiteral("/Later.plist")));
    EXPECT_FALSE(readableBy(kOther, folder + QStringLiteral("/Later.plist")));
    // A replacement puts a new file in the old one's place, and rights set on the old file do not
    // pass to it by themselves. The reader must be let in again on each write.
    ASSERT_TRUE(AtomicFile::write(shared, "<plist><true/></plist>"));
    EXPECT_TRUE(readableBy(kReader, shared));
    EXPECT_FALSE(readableBy(kOther, shared));
    {
        // A plain open, with none of the project's writers involved. The mode asks for read by
        // all, so it is the shared folder that has to keep other users out.
        const int made = ::open(QFile::encodeName(folder + QStringLiteral("/Plain.plist")).constData(),
                                O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(made, 0);
        ::close(made);
    }
    EXPECT_FALSE(readableBy(kOther, folder + QStringLiteral("/Plain.plist")));
    const QString key = folder + QStringLiteral("/Made.key");
    {
        QFile file(key);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(readableBy(kReader, key)) << "a file root keeps to itself, made with no mode";

    // The start's walk closes what is open and keeps the readers' read.
    ASSERT_TRUE(NoFollowFolder::open(root.filePath(QStringLiteral("state"))).closeToOthers(0711, 1));
    EXPECT_TRUE(readableBy(kReader, shared));
    EXPECT_FALSE(readableBy(kOther, shared));
    EXPECT_FALSE(readableBy(kOther, folder + QStringLiteral("/Plain.plist")));
    // Opening the folder's own "." for reading needs the read right on the folder. Passing through
    // to a file whose name is known needs just the search right, which 0711 gives.
    EXPECT_FALSE(readableBy(kOther, folder + QStringLiteral("/.")))  << "others may list the folder";
}

TEST_F(ReaderAclTest, AReaderTakenOffReadsNothingMoreAndALinkIsNotFollowed)
{
    const QString shared = written(QStringLiteral("Details.plist"), 0644);
    const QString outside = root.writeFile(QStringLiteral("outside/Details.plist"), "<plist/>");
    ::chmod(QFile::encodeName(outside).constData(), 0600);
    // A second folder whose record has a shared name but is a link to a file outside. That file
    // has mode 0600, so kReader could get in only if sharing changed the target.
    const QString other = root.filePath(QStringLiteral("state/linked"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(other + QStringLiteral("/Details.plist")).constData()), 0);

    ASSERT_EQ(ReaderAcl::shareFolder(folder, {kReader, kOther}), ReaderAcl::Outcome::Applied);
    EXPECT_TRUE(readableBy(kOther, shared));
    // Each call states the whole set of readers, not an addition: kOther is missing here and so
    // loses the read given just before.
    ASSERT_EQ(ReaderAcl::shareFolder(folder, {kReader}), ReaderAcl::Outcome::Applied);
    EXPECT_TRUE(readableBy(kReader, shared));
    EXPECT_FALSE(readableBy(kOther, shared));
    // An empty set is a valid request that takes the last reader off, not an error.
    ASSERT_EQ(ReaderAcl::shareFolder(folder, {}), ReaderAcl::Outcome::Applied);
    EXPECT_FALSE(readableBy(kReader, shared));

    ::chmod(QFile::encodeName(other).constData(), 0711);
    // Passing over the link is no failure, so the outcome is still Applied.
    EXPECT_EQ(ReaderAcl::shareFolder(other, {kReader}), ReaderAcl::Outcome::Applied);
    EXPECT_FALSE(readableBy(kReader, outside)) << "the link's target was given a reader";
}

TEST_F(ReaderAclTest, AFolderWithManyReadersKeepsThemAllAndItsRecordsStayClosedAtTheStart)
{
    const QString shared = written(QStringLiteral("Details.plist"), 0644);
    // More readers than a list of a fixed few hundred bytes holds.
    QList<uid_t> readers{kReader};
    // Makes 71 readers with kReader: ids 64100 to 64169 are added. With the owner, group, mask and
    // others entries that is 75 entries, or 4 + 75 * 8 = 604 bytes.
    for (uid_t uid = 64100; uid < 64100 + 70; ++uid)
        readers << uid;
    ASSERT_EQ(ReaderAcl::shareFolder(folder, readers), ReaderAcl::Outcome::Applied);

    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // The two lists compare equal because the ids were added in rising order, the order in which a
    // list is encoded.
    EXPECT_EQ(ReaderAcl::namedReaders(fd), readers);
    EXPECT_TRUE(ReaderAcl::namesReaders(fd));
    ::close(fd);

    ASSERT_TRUE(NoFollowFolder::open(root.filePath(QStringLiteral("state"))).closeToOthers(0711, 1));
    EXPECT_EQ(modeOf(shared) & 07, 0u) << "the start opened the shared record to all";
    EXPECT_FALSE(readableBy(kOther, shared));
    EXPECT_TRUE(readableBy(kReader, shared));
    // The last id added, 64169, shows that the end of the long list survived the walk too.
    EXPECT_TRUE(readableBy(64100 + 69, shared));
}

TEST_F(ReaderAclTest, AFolderThatCannotBeSharedSaysWhy)
{
    const QString others = root.filePath(QStringLiteral("state/others"));
    ASSERT_TRUE(QDir().mkpath(others));
    ASSERT_EQ(::chown(QFile::encodeName(others).constData(), kOther, kOther), 0);
    // Cleared first, so that the EPERM checked below comes from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_EQ(ReaderAcl::shareFolder(others, {kReader}), ReaderAcl::Outcome::Failed);
    EXPECT_EQ(errno, EPERM) << "a folder root does not own is refused with a reason";
}

// A shared record the no-follow writers make by adding to it, not by the
// atomic replacement, is the readers' from its making, as the replaced
// ones are; the start need not give it to them. A file of another name
// made the same way stays root's.
TEST_F(ReaderAclTest, ASharedRecordAddedToIsTheReadersFromItsMaking)
{
    ASSERT_EQ(ReaderAcl::shareFolder(folder, {kReader}), ReaderAcl::Outcome::Applied);
    const QString added = folder + QStringLiteral("/Plain.plist");
    const QString own = folder + QStringLiteral("/Own.txt");
    // Each path is appended to twice: the first call makes the file, the second finds it there.
    // The rights are checked after both, so the addition must not take them away.
    for (const QString &path : {added, own}) {
        ASSERT_TRUE(NoFollowFolder::appendFileAt(path, "<plist/>")) << qPrintable(path);
        ASSERT_TRUE(NoFollowFolder::appendFileAt(path, "\n")) << "an addition to what is there";
    }
    EXPECT_TRUE(readableBy(kReader, added));
    EXPECT_FALSE(readableBy(kOther, added));
    EXPECT_FALSE(readableBy(kReader, own));
}
