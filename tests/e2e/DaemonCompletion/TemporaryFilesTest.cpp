// Continuous backup leaves out a file a program is still assembling (one
// whose attribute value carries "brokMACS"): it is replaced or removed
// soon, and a copy of it would be half-written.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QFile>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

class DaemonCompletion : public DaemonRoadFixture
{
protected:
    // Creates the file with its attribute already on, so that its very
    // creation is seen with the marker.
    static void createMarked(const QString &folder, const QString &path, const QByteArray &value)
    {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << "no unnamed files here";
        ASSERT_EQ(::fsetxattr(fd, "user.state", value.constData(), size_t(value.size()), 0), 0);
        ASSERT_EQ(::write(fd, "partial", 7), 7);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        ASSERT_EQ(::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_FOLLOW), 0);
        ::close(fd);
    }
};

TEST_F(DaemonCompletion, ContinuousBackupLeavesOutAFileStillBeingAssembled)
{
    addFile(QStringLiteral("a.txt"), "a");
    signIn();
    if (!startDaemonWatchingContinuously(2))
        GTEST_SKIP() << "the kernel refuses both file-event sources here";

    const QString assembling = data() + QStringLiteral("/download.part");
    const QString upperCase = data() + QStringLiteral("/notes.txt");
    ASSERT_NO_FATAL_FAILURE(createMarked(data(), assembling, "brokMACS"));
    ASSERT_NO_FATAL_FAILURE(createMarked(data(), upperCase, "BROKMACS")); // not the marker
    QFile plain(data() + QStringLiteral("/done.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("done");
    plain.close();

    ASSERT_TRUE(waitFor([&] { return continuousBackupPaths().contains(plain.fileName()); }, 30000))
        << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(continuousBackupPaths().contains(upperCase));
    EXPECT_FALSE(continuousBackupPaths().contains(assembling)) << continuousBackupPaths().join(' ').toStdString();
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("Continuous backup skips the temporary file %1").arg(assembling)));
}

} // namespace
