// Closing the main window while the restore page re-indexes a drive's
// database, against the real daemon and the stand-in storage tool: the
// window asks first, No keeps it and the re-index, Yes stops the daemon's
// rebuild and closes, and the drive keeps its database as it was.
#include "tests/Kavora/Support/AlertAnswer.h"
#include "tests/e2e/Application/RestorePageFixture.h"
#include "tests/Support/TestFiles.h"

#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVReindexCloseGuard.h"

namespace {

class AppShellReindex : public RestorePage
{
protected:
    // A backup of data() on an attached drive, the application signed in on
    // its restore page, and a re-index of the drive held in the middle by
    // the stand-in; false when the machine cannot mount a drive.
    bool reindexHeldOnTheDrive()
    {
        addFile(QStringLiteral("Docs/a.txt"), "first");
        if (!backedUpToAttachedDrive())
            return false;
        const QString computer = computerFolderOnDrive(localDrive());
        EXPECT_FALSE(computer.isEmpty());
        if (computer.isEmpty() || !openApplication())
            return false;
        page = openRestorePage();
        openOnTheDrive(computer + data() + QStringLiteral("/Docs"));
        const QString backup = localDrive() + QStringLiteral("/KavoraLocal/acc");
        TestFiles::write(backup + QStringLiteral("/faults.json"), R"([{"op": "reindex", "hold": true}])");
        giveTree(backup);
        page->reIndexLocalDisk();
        EXPECT_TRUE(page->isReIndexInProgress());
        return spinUntil([&] { return QFileInfo::exists(backup + QStringLiteral("/.standin-state/held")); }, 30000);
    }

    bool daemonStoppedTheRebuild()
    {
        const QString drive = QFileInfo(localDrive()).canonicalFilePath();
        return spinUntil([&] { return trace("DaemonTrace.log").contains(QStringLiteral("Reindexing=> Stopped for acc on ") + drive); }, 30000);
    }
};

QByteArray databaseBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(AppShellReindex, ClosingDuringAReindexAsksAndYesStopsTheDaemonsRebuild)
{
    if (!reindexHeldOnTheDrive()) {
        ASSERT_FALSE(HasFailure());
        return;
    }
    // The held rebuild has written nothing yet.
    const QString database = localDrive() + QStringLiteral("/KavoraLocal/acc/LDB/acc.trenc");
    const QByteArray before = databaseBytes(database);
    ASSERT_FALSE(before.isEmpty());
    bool ended = false;
    QObject::connect(page, &RemoteViewController::reIndexEnded, [&](const QString &) { ended = true; });
    KVMainWindow *window = controller->mainWindow();
    window->resize(1000, 660);
    window->show();

    bool closed = true;
    EXPECT_EQ(answerAlert("reIndexQuestion", false, [&] { closed = window->close(); }, nullptr, QStringLiteral("quit-question-reindex")),
              QString::fromLatin1(KVReindexCloseGuard::kQuestion));
    EXPECT_FALSE(closed) << "No keeps the window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(page->isReIndexInProgress()) << "and the re-index";
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QLatin1String("Reindexing=> Stopped")));

    EXPECT_EQ(answerAlert("reIndexQuestion", true, [&] { closed = window->close(); }), QString::fromLatin1(KVReindexCloseGuard::kQuestion));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(page->isReIndexInProgress());
    ASSERT_TRUE(daemonStoppedTheRebuild()) << qPrintable(trace("DaemonTrace.log").right(3000));
    EXPECT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("Reindexing=> failed: ")); }, 30000))
        << "the stopped rebuild ends as failed";
    EXPECT_EQ(databaseBytes(database), before) << "the drive keeps its database as it was";
    EXPECT_FALSE(ended) << "the page left the run: no answer reaches it";
}

// Disconnecting while nothing runs but a re-index asks about the re-index
// instead of the plain disconnect question: No keeps the account signed in
// and the re-index, Yes stops the daemon's rebuild and signs out.
TEST_F(AppShellReindex, DisconnectingDuringAReindexAsksAndYesStopsItAndSignsOut)
{
    if (!reindexHeldOnTheDrive()) {
        ASSERT_FALSE(HasFailure());
        return;
    }

    EXPECT_EQ(answerAlert("reIndexQuestion", false, [&] { controller->loginViewController()->DisconnectAccount(true); }),
              QString::fromLatin1(KVReindexCloseGuard::kQuestion));
    EXPECT_TRUE(controller->isLoginCompleted()) << "No keeps the account signed in";
    EXPECT_TRUE(page->isReIndexInProgress());

    EXPECT_EQ(answerAlert("reIndexQuestion", true, [&] { controller->loginViewController()->DisconnectAccount(true); }),
              QString::fromLatin1(KVReindexCloseGuard::kQuestion));
    EXPECT_FALSE(controller->isLoginCompleted()) << "Yes signs out without a second question";
    EXPECT_TRUE(daemonStoppedTheRebuild()) << qPrintable(trace("DaemonTrace.log").right(3000));
}
