// A backup set with a folder its user may not open: the walk leaves the
// folder out, and the daemon's session log and trace name it, so the user
// learns why nothing of it reached the account.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <sys/stat.h>

namespace {

class DaemonCompletion : public DaemonRoadFixture
{
};

TEST_F(DaemonCompletion, AnUnreadableFolderOfTheSetIsNamedInTheSessionLog)
{
    addFile(QStringLiteral("open/kept.txt"), "kept");
    addFile(QStringLiteral("closed/inside.txt"), "closed");
    const QString closed = data() + QStringLiteral("/closed");
    giveTree(data());
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    const QString line = QStringLiteral("Error: %1 Reason: Permission denied").arg(closed);
    ASSERT_TRUE(waitFor([&] { return trace("ScheduledBackupSession.log").contains(line); }, 60000))
        << trace("DeduplicationTrace.log").right(3000).toStdString();
    // The trace gets its line after the session log.
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(line); }, 10000));
    // The readable folder is not reported; the closed one only once per walk.
    EXPECT_FALSE(trace("ScheduledBackupSession.log").contains(data() + QStringLiteral("/open")));
    EXPECT_EQ(trace("ScheduledBackupSession.log").count(line), 1);
}

} // namespace
