// The versions tool lists, restores and makes current the versions the real
// sync engine left on the stand-in storage account. The tool's objects run
// in the test (as KVSyncUtil's main builds them) so that its window can be
// driven and photographed; the tool reads the same files it reads as a
// program, below the computer's root.
#include "KavoraSync/KVSyncUtil/AppDelegate.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraSync/KVSyncUtil/KVVersionController.h"
#include "KavoraSync/KVSyncUtil/KVVersionHistoryWindow.h"
#include "tests/e2e/Support/LinuxUsers.h"
#include "tests/e2e/Support/NoticeBus.h"
#include "tests/Support/SpinUntil.h"
#include "tests/e2e/Sync/SyncMonitorPeer.h"
#include "tests/e2e/Sync/SyncTwoComputers.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const int kSyncMs = 60000;

// Sets environment variables for the test's life and puts the old values back.
class ScopedEnvironment
{
public:
    void set(const char *name, const QByteArray &value)
    {
        mOld.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        for (auto it = mOld.crbegin(); it != mOld.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Old
    {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Old> mOld;
};

// The runner tests' stand-in tool: it plays a script from its folder.
class FakeToolFolder
{
public:
    FakeToolFolder() { mEnvironment.set("FAKE_STOVA_DIR", mFolder.path().toUtf8()); }
    void script(const QByteArray &lines) const
    {
        QFile file(mFolder.filePath(QStringLiteral("script")));
        if (file.open(QIODevice::WriteOnly))
            file.write(lines);
    }

private:
    QTemporaryDir mFolder;
    ScopedEnvironment mEnvironment;
};

class VersionsTool : public ::testing::Test
{
protected:
    VersionsTool() : a(QStringLiteral("A"), account.config(), withService(account))
    {
        environment.set("KAVORA_ROOT", a.root().toUtf8());
        environment.set("KAVORA_CONSOLE_USER", "alice");
        environment.set("KAVORA_STOVA_CONFIG", account.config().toUtf8());
        QDir().mkpath(a.root() + QStringLiteral("/home/alice/Downloads"));
    }

    static QVariantMap withService(SyncAccount &account)
    {
        QString error;
        if (!account.startService(&error))
            ADD_FAILURE() << "the web service does not start: " << error.toStdString();
        return account.appSettings();
    }

    // Writes the file in the sync folder and waits until the engine has
    // uploaded it that many times in all.
    void writeAndUpload(const QString &relative, const QByteArray &content, int uploads)
    {
        a.write(relative, content);
        ASSERT_TRUE(waitFor(relative, uploads)) << relative.toStdString() << " upload " << uploads << "\n"
                                                << a.trace().right(4000).toStdString();
    }
    bool waitFor(const QString &relative, int uploads)
    {
        return spinUntil([&] { return account.indexRows(QLatin1Char('/') + relative, QStringLiteral("upload")) >= uploads; },
                         kSyncMs);
    }

    // What the Finder extension does: names the file in the trigger file.
    void askForVersions(const QString &relative) const
    {
        QFile trigger(AppDelegate::triggerFile(QStringLiteral("alice")));
        ASSERT_TRUE(trigger.open(QIODevice::WriteOnly | QIODevice::Truncate));
        trigger.write(a.path(relative).toUtf8());
    }

    // Waits for the listing the trigger started (the poll runs every 5 s).
    bool listed(AppDelegate &tool, int versions) const
    {
        return spinUntil([&] {
            return !QFile::exists(AppDelegate::triggerFile(QStringLiteral("alice"))) && !tool.controller()->isListing()
                && tool.controller()->versionsArray().size() == versions;
        }, kSyncMs);
    }

    static QStringList column(QTableWidget *table, int column)
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts.append(table->item(row, column)->text());
        return texts;
    }

    static void choose(AppDelegate &tool, int row)
    {
        tool.window()->versionTableView()->selectRow(row);
    }
    static QPushButton *button(AppDelegate &tool, const char *name)
    {
        return tool.window()->findChild<QPushButton *>(QLatin1String(name));
    }
    static QString message(AppDelegate &tool)
    {
        return tool.window()->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
    }
    static bool idle(AppDelegate &tool)
    {
        return !tool.controller()->isRestoring() && !tool.controller()->isChangingVersion() && !tool.controller()->isListing();
    }

    SyncAccount account;
    SyncComputer a;
    ScopedEnvironment environment;
};

TEST_F(VersionsTool, ListsRestoresTheSecondAndMakesAnOlderVersionCurrent)
{
    a.start();
    const QString file = QStringLiteral("Notes/plan.txt");
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "first", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "second, longer", 2));
    // The later versions are written in a later second, as on a loaded
    // machine: the second, put back with its own time, is then older than
    // the copy on record, to the second the database keeps.
    const qint64 secondWritten = QFileInfo(a.path(file)).lastModified().toSecsSinceEpoch();
    ASSERT_TRUE(spinUntil([&] { return QDateTime::currentSecsSinceEpoch() > secondWritten; }, kSyncMs));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "third draft", 3));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, QByteArray(2500, 'x'), 4));
    // The fourth is on the engine's record as sent before the second comes
    // back: the copy put back then meets that record, not a result still
    // waiting to be written.
    ASSERT_TRUE(spinUntil([&] {
        return a.recordedRows(QStringLiteral("FILE_SIZE")).value(QLatin1Char('/') + file) == QLatin1String("2500")
            && a.recordedRows(QStringLiteral("BACKUP_STATUS")).value(QLatin1Char('/') + file) == QLatin1String("1");
    }, kSyncMs));

    AppDelegate tool(QStringLiteral("alice"));
    ASSERT_NO_FATAL_FAILURE(askForVersions(file));
    ASSERT_TRUE(listed(tool, 4)) << message(tool).toStdString();
    QTableWidget *table = tool.window()->versionTableView();
    EXPECT_TRUE(tool.window()->isVisible());
    EXPECT_EQ(column(table, 0), (QStringList{QStringLiteral("4 (current)"), QStringLiteral("3"), QStringLiteral("2"),
                                             QStringLiteral("1")}));
    EXPECT_EQ(column(table, 2), (QStringList{QStringLiteral("2.44 KB"), QStringLiteral("11 bytes"),
                                             QStringLiteral("14 bytes"), QStringLiteral("5 bytes")}));
    EXPECT_FALSE(column(table, 1).first().contains(QLatin1Char('-'))) << "a date for readers, not the tool's text";
    EXPECT_EQ(tool.window()->findChild<QLabel *>(QStringLiteral("versionFilepathLabel"))->text(), QStringLiteral("plan.txt"));
    EXPECT_EQ(tool.controller()->pathForRestore(), QStringLiteral("/Notes/plan.txt"));
    choose(tool, 2);
    EXPECT_TRUE(saveScreenshot(tool.window(), QStringLiteral("versions-tool-list")));

    // The second version back into its place in the sync folder.
    tool.controller()->setFolderChooser([this](const QString &start) {
        EXPECT_EQ(start, a.path(QStringLiteral("Notes")));
        return start;
    });
    button(tool, "downloadButton")->click();
    ASSERT_TRUE(spinUntil([&] { return idle(tool); }, kSyncMs));
    EXPECT_EQ(a.tree().value(file), QByteArray("second, longer")) << message(tool).toStdString();
    EXPECT_EQ(message(tool), QStringLiteral("Version 2 of “plan.txt” was restored to %1.").arg(a.path(QStringLiteral("Notes"))));
    EXPECT_TRUE(QDir(a.path(QStringLiteral("Notes"))).entryList(QDir::Files | QDir::Hidden).contains(QStringLiteral("plan.txt")));
    EXPECT_EQ(QDir(a.path(QStringLiteral("Notes"))).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no partial left";
    // The engine takes the restored content up as a new change.
    ASSERT_TRUE(waitFor(file, 5)) << a.trace().right(6000).toStdString() << a.interactiveTrace().right(6000).toStdString();

    // The first version made current: the server's current copy and the
    // file in the sync folder hold it, and no version is lost.
    choose(tool, 3);
    EXPECT_EQ(tool.controller()->versionsArray().at(3).version, QStringLiteral("1"));
    button(tool, "makeCurrentVersionColumn")->click();
    EXPECT_TRUE(tool.controller()->isChangingVersion());
    EXPECT_FALSE(button(tool, "downloadButton")->isEnabled()) << "nothing else starts while it runs";
    ASSERT_TRUE(spinUntil([&] { return idle(tool) && tool.controller()->versionsArray().size() >= 6; }, kSyncMs))
        << message(tool).toStdString();
    EXPECT_EQ(message(tool), QStringLiteral("Version 1 is now the current version of “plan.txt”."));
    EXPECT_EQ(a.tree().value(file), QByteArray("first"));
    const KVVersion current = tool.controller()->versionsArray().first();
    EXPECT_EQ(current.size, QStringLiteral("5 bytes"));
    EXPECT_GE(current.versionID, 6);
    QStringList listed = column(table, 0);
    for (const char *older : {"1", "2", "3", "4", "5"})
        EXPECT_TRUE(listed.contains(QLatin1String(older))) << older << " " << listed.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(saveScreenshot(tool.window(), QStringLiteral("versions-tool-made-current")));
}

// A version downloaded into the file's own folder over an edit the server
// does not hold yet: the edit stays under the file's name and the version
// comes beside it, with a message that says so; nothing of the tool is left.
TEST_F(VersionsTool, AVersionDownloadedOverAnEditNotYetSentKeepsTheEdit)
{
    a.start();
    const QString file = QStringLiteral("Notes/plan.txt");
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "first", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "second, longer", 2));
    AppDelegate tool(QStringLiteral("alice"));
    ASSERT_NO_FATAL_FAILURE(askForVersions(file));
    ASSERT_TRUE(listed(tool, 2)) << message(tool).toStdString();

    a.write(file, "an edit the server does not hold");
    choose(tool, 1);
    tool.controller()->setFolderChooser([](const QString &start) { return start; });
    // The download is held once its file landed: meanwhile the edit lies
    // under its second name, and a file written then goes up only after any
    // pass that saw that name.
    const QString state = QDir(account.storage()).filePath(QStringLiteral(".standin-state"));
    account.setFaultPlan(R"([{"op": "restore", "file": 1, "hold": true}])");
    button(tool, "downloadButton")->click();
    const auto held = [&] { return TestFiles::read(state + QStringLiteral("/held")).trimmed().toInt() > 0; };
    ASSERT_TRUE(spinUntil(held, kSyncMs));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Notes/during.txt"), "while held", 1));
    TestFiles::write(state + QStringLiteral("/release"), "");
    ASSERT_TRUE(spinUntil([&] { return idle(tool); }, kSyncMs));
    account.setFaultPlan("[]");
    const QString notes = a.path(QStringLiteral("Notes"));
    EXPECT_EQ(a.tree().value(file), QByteArray("an edit the server does not hold")) << message(tool).toStdString();
    const QStringList beside = QDir(notes).entryList({QStringLiteral("plan (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1) << QDir(notes).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(a.tree().value(QStringLiteral("Notes/") + beside.constFirst()), QByteArray("first"));
    EXPECT_TRUE(message(tool).contains(QStringLiteral("beside the file there"))) << message(tool).toStdString();
    EXPECT_TRUE(saveScreenshot(tool.window(), QStringLiteral("versions-tool-kept-the-edit")));
    EXPECT_EQ(QDir(notes).entryList(QDir::Files | QDir::Hidden).size(), 3) << "a second name or a partial was left";
    // The engine left alone the second name the edit was kept under, and
    // its end: a file written after the download goes up after any pass
    // that saw the name go.
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Notes/after.txt"), "later", 1));
    const QStringList secondNames = account.indexPathsHolding(QStringLiteral(".kavora-local-"));
    EXPECT_TRUE(secondNames.isEmpty()) << secondNames.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VersionsTool, AFileWithoutEarlierVersionsSaysSo)
{
    a.start();
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("only once.txt"), "never changed", 1));
    AppDelegate tool(QStringLiteral("alice"));
    ASSERT_NO_FATAL_FAILURE(askForVersions(QStringLiteral("only once.txt")));
    ASSERT_TRUE(listed(tool, 1)) << message(tool).toStdString();
    EXPECT_TRUE(tool.window()->isVisible());
    const QLabel *empty = tool.window()->findChild<QLabel *>(QStringLiteral("emptyState"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->text().contains(QStringLiteral("There are no versions available for the selected file.")));
    EXPECT_FALSE(button(tool, "makeCurrentVersionColumn")->isVisible());
    EXPECT_FALSE(button(tool, "downloadButton")->isVisible());
    EXPECT_TRUE(saveScreenshot(tool.window(), QStringLiteral("versions-tool-no-versions")));
}

// A tool that fails or dies gives a clear message; the listed versions and
// the file in the sync folder stay as they were.
TEST_F(VersionsTool, AFailingOrDyingToolLosesNothing)
{
    a.start();
    const QString file = QStringLiteral("kept.txt");
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "old", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "newer", 2));
    AppDelegate tool(QStringLiteral("alice"));
    ASSERT_NO_FATAL_FAILURE(askForVersions(file));
    ASSERT_TRUE(listed(tool, 2));

    // A download the server refuses.
    account.setFaultPlan(R"([{"op": "restore", "text": "@ERROR: access refused", "exit": 5, "times": 100}])");
    tool.controller()->setFolderChooser([this](const QString &) { return a.folder(); });
    choose(tool, 1);
    button(tool, "downloadButton")->click();
    ASSERT_TRUE(spinUntil([&] { return idle(tool); }, kSyncMs));
    EXPECT_EQ(message(tool), QStringLiteral("Version 1 of “kept.txt” could not be restored: @ERROR: access refused"));
    EXPECT_EQ(a.tree().value(file), QByteArray("newer"));
    account.setFaultPlan("[]");

    // A listing tool that dies after half a line.
    FakeToolFolder fake;
    const QString toolPath = a.root() + QStringLiteral("/usr/lib/kavora/kavora_ver_001");
    ASSERT_TRUE(QFile::remove(toolPath));
    ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_TOOL_PROGRAM), toolPath));
    fake.script("out <item mod_time=\"2026-12-15 10:00:00\" size=\"3\" ver=\"1\"/>\\n<item mod_\ndie\n");
    ASSERT_NO_FATAL_FAILURE(askForVersions(file));
    ASSERT_TRUE(spinUntil([&] { return !QFile::exists(AppDelegate::triggerFile(QStringLiteral("alice"))) && idle(tool)
                                         && !message(tool).isEmpty() && message(tool).contains(QStringLiteral("listed")); },
                          kSyncMs));
    EXPECT_EQ(message(tool), QStringLiteral("The versions of “kept.txt” could not be listed: the storage tool stopped "
                                            "before it finished"));
    EXPECT_EQ(tool.controller()->versionsArray().size(), 2) << "the earlier list stays";
    EXPECT_EQ(tool.window()->versionTableView()->rowCount(), 2);
}

// What the user sees in the file manager: its extension hears from the
// engine that a version restore started and, once the tool's run is over,
// that it ended; a restore the server refuses ends too, so that the file
// manager is not left showing a restore under way.
class SyncE2E : public VersionsTool
{
};

TEST_F(SyncE2E, AVersionRestoreIsToldToTheFileManagerAtItsStartAndItsEnd)
{
    MonitorPeer finder(a, QStringLiteral("SyncFD"), QStringLiteral("SyncDF"));
    a.start();
    const QString file = QStringLiteral("Letters/draft.txt");
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "first", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(file, "second", 2));
    AppDelegate tool(QStringLiteral("alice"));
    ASSERT_NO_FATAL_FAILURE(askForVersions(file));
    ASSERT_TRUE(listed(tool, 2)) << message(tool).toStdString();
    const auto restoreNotices = [&] {
        QStringList notices;
        for (const QString &message : finder.received())
            if (message == QLatin1String("22 ") || message == QLatin1String("23 "))
                notices.append(message.trimmed());
        return notices;
    };
    EXPECT_TRUE(restoreNotices().isEmpty()) << "a listing is no restore";

    tool.controller()->setFolderChooser([this](const QString &start) { return start; });
    choose(tool, 1);
    button(tool, "downloadButton")->click();
    ASSERT_TRUE(spinUntil([&] { return idle(tool); }, kSyncMs));
    EXPECT_EQ(a.tree().value(file), QByteArray("first")) << message(tool).toStdString();
    EXPECT_TRUE(spinUntil([&] { return restoreNotices() == QStringList{QStringLiteral("22"), QStringLiteral("23")}; }, kSyncMs))
        << restoreNotices().join(QLatin1Char(',')).toStdString() << "\n" << a.trace().right(3000).toStdString();

    account.setFaultPlan(R"([{"op": "restore", "text": "@ERROR: access refused", "exit": 5, "times": 100}])");
    choose(tool, 1);
    button(tool, "downloadButton")->click();
    ASSERT_TRUE(spinUntil([&] { return idle(tool); }, kSyncMs));
    EXPECT_TRUE(message(tool).contains(QStringLiteral("could not be restored"))) << message(tool).toStdString();
    EXPECT_TRUE(spinUntil([&] { return restoreNotices().size() == 4; }, kSyncMs))
        << restoreNotices().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(restoreNotices(), (QStringList{QStringLiteral("22"), QStringLiteral("23"), QStringLiteral("22"), QStringLiteral("23")}));
    account.setFaultPlan("[]");
}

// A folder changed after a version comes back as it stood then, in its
// place in the sync folder, through the sync engine's two-engine manager:
// its changed files take their older content, a file added since stays,
// the file manager hears of the restore's start and end, and the engine
// takes the restored content up as new changes.
TEST_F(SyncE2E, AFolderIsRestoredInPlaceAsItStoodAtAnEarlierVersion)
{
    MonitorPeer finder(a, QStringLiteral("SyncFD"), QStringLiteral("SyncDF"));
    a.start();
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Docs/a.txt"), "a first", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Docs/deep/b.txt"), "b first", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Docs/a.txt"), "a second, longer", 2));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Docs/deep/b.txt"), "b second", 2));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Docs/added.txt"), "added later", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Other/o.txt"), "not in the folder", 1));

    AppDelegate tool(QStringLiteral("alice"));
    ASSERT_NO_FATAL_FAILURE(askForVersions(QStringLiteral("Docs")));
    ASSERT_TRUE(listed(tool, 2)) << message(tool).toStdString();
    EXPECT_TRUE(tool.controller()->isFolder());
    QTableWidget *table = tool.window()->versionTableView();
    EXPECT_EQ(column(table, 0), (QStringList{QStringLiteral("Most Recent"), QStringLiteral("2nd Most Recent")}));
    EXPECT_TRUE(table->isColumnHidden(1));
    EXPECT_EQ(button(tool, "makeCurrentVersionColumn")->text(), QStringLiteral("Restore This Version Here"));
    EXPECT_EQ(tool.window()->windowTitle(), QStringLiteral("Versions of the folder Docs"));
    choose(tool, 1);
    EXPECT_TRUE(button(tool, "makeCurrentVersionColumn")->isEnabled());
    EXPECT_TRUE(saveScreenshot(tool.window(), QStringLiteral("versions-tool-folder-list")));

    const auto restoreNotices = [&] {
        QStringList notices;
        for (const QString &message : finder.received())
            if (message == QLatin1String("22 ") || message == QLatin1String("23 "))
                notices.append(message.trimmed());
        return notices;
    };
    button(tool, "makeCurrentVersionColumn")->click();
    EXPECT_TRUE(tool.controller()->isRestoring());
    EXPECT_FALSE(button(tool, "downloadButton")->isEnabled()) << "nothing else starts while it runs";
    ASSERT_TRUE(spinUntil([&] { return idle(tool); }, kSyncMs));
    const QMap<QString, QByteArray> tree = a.tree();
    EXPECT_EQ(tree.value(QStringLiteral("Docs/a.txt")), QByteArray("a first")) << message(tool).toStdString();
    EXPECT_EQ(tree.value(QStringLiteral("Docs/deep/b.txt")), QByteArray("b first"));
    EXPECT_EQ(tree.value(QStringLiteral("Docs/added.txt")), QByteArray("added later"));
    EXPECT_EQ(tree.value(QStringLiteral("Other/o.txt")), QByteArray("not in the folder"));
    EXPECT_EQ(QDir(a.path(QStringLiteral("Docs"))).entryList(QDir::Files | QDir::Hidden).size(), 2) << "nothing left beside";
    EXPECT_EQ(message(tool), QStringLiteral("The folder “Docs” was restored as it stood at its “2nd Most Recent” version "
                                            "to %1: 2 file(s).").arg(a.folder()));
    EXPECT_TRUE(saveScreenshot(tool.window(), QStringLiteral("versions-tool-folder-restored")));
    EXPECT_TRUE(spinUntil([&] { return restoreNotices() == QStringList{QStringLiteral("22"), QStringLiteral("23")}; }, kSyncMs))
        << restoreNotices().join(QLatin1Char(',')).toStdString();
    // The restored content goes up as the files' newest versions.
    ASSERT_TRUE(waitFor(QStringLiteral("Docs/a.txt"), 3)) << a.trace().right(6000).toStdString();
    ASSERT_TRUE(waitFor(QStringLiteral("Docs/deep/b.txt"), 3)) << a.trace().right(6000).toStdString();

    // A copy of the folder as it stands now (the restored content is its
    // newest version), into a folder of the user's.
    const QString elsewhere = a.root() + QStringLiteral("/home/alice/Restored");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    tool.controller()->setFolderChooser([&](const QString &) { return elsewhere; });
    choose(tool, 0);
    button(tool, "downloadButton")->click();
    ASSERT_TRUE(spinUntil([&] { return idle(tool); }, kSyncMs));
    EXPECT_EQ(TestFiles::read(elsewhere + QStringLiteral("/Docs/added.txt")), QByteArray("added later")) << message(tool).toStdString();
    EXPECT_EQ(TestFiles::read(elsewhere + QStringLiteral("/Docs/deep/b.txt")), QByteArray("b first"));
    EXPECT_EQ(TestFiles::read(elsewhere + QStringLiteral("/Docs/a.txt")), QByteArray("a first"));
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/Other")));
}

// A folder none of whose files changed has no earlier version: the window
// says so and offers nothing to restore. A restore of a folder stopped
// midway says how far it came, and the folder's files stay whole.
TEST_F(VersionsTool, AFolderWithoutEarlierVersionsSaysSoAndARestoreCanBeCancelled)
{
    a.start();
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Plain/one.txt"), "only once", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Plain/two.txt"), "also once", 1));
    AppDelegate tool(QStringLiteral("alice"));
    ASSERT_NO_FATAL_FAILURE(askForVersions(QStringLiteral("Plain")));
    ASSERT_TRUE(listed(tool, 1)) << message(tool).toStdString();
    const QLabel *empty = tool.window()->findChild<QLabel *>(QStringLiteral("emptyState"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->text().contains(QStringLiteral("There are no earlier versions of this folder."))) << empty->text().toStdString();
    EXPECT_FALSE(button(tool, "makeCurrentVersionColumn")->isVisible());
    EXPECT_FALSE(button(tool, "downloadButton")->isVisible());
    EXPECT_TRUE(saveScreenshot(tool.window(), QStringLiteral("versions-tool-folder-no-versions")));

    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Plain/one.txt"), "changed once", 2));
    ASSERT_NO_FATAL_FAILURE(askForVersions(QStringLiteral("Plain")));
    ASSERT_TRUE(listed(tool, 2)) << message(tool).toStdString();
    const QString state = QDir(account.storage()).filePath(QStringLiteral(".standin-state"));
    // The two engines each restore one file, and each run's first file takes
    // the plan: the file that never changed is found as it stood and lands
    // nothing to hold at, so both runs are given the hold.
    account.setFaultPlan(R"([{"op": "restore", "file": 1, "hold": true, "times": 2}])");
    choose(tool, 1);
    button(tool, "makeCurrentVersionColumn")->click();
    const auto held = [&] { return TestFiles::read(state + QStringLiteral("/held")).trimmed().toInt() > 0; };
    ASSERT_TRUE(spinUntil(held, kSyncMs)) << message(tool).toStdString();
    EXPECT_TRUE(button(tool, "cancelRestoreButton")->isVisible());
    EXPECT_TRUE(saveScreenshot(tool.window(), QStringLiteral("versions-tool-folder-restoring")));
    button(tool, "cancelRestoreButton")->click();
    ASSERT_TRUE(spinUntil([&] { return idle(tool); }, kSyncMs));
    TestFiles::write(state + QStringLiteral("/release"), "");
    account.setFaultPlan("[]");
    EXPECT_TRUE(message(tool).startsWith(QStringLiteral("The restore of the folder “Plain” was cancelled;"))) << message(tool).toStdString();
    const QMap<QString, QByteArray> tree = a.tree();
    for (const char *name : {"Plain/one.txt", "Plain/two.txt"}) {
        const QByteArray content = tree.value(QLatin1String(name));
        EXPECT_TRUE(content == "only once" || content == "changed once" || content == "also once") << name << " " << content.toStdString();
    }
}

// The program itself, run as a desktop user: it takes the file its trigger
// names within a poll and lists that file's versions with the storage tool.
TEST_F(VersionsTool, TheProgramListsTheVersionsItsTriggerNames)
{
    ScratchLinuxUsers users;
    QString error;
    if (::geteuid() != 0 || !users.make(1, &error))
        GTEST_SKIP() << "a desktop user of its own is needed: " << error.toStdString();
    a.start();
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Docs/story.txt"), "once upon", 1));
    ASSERT_NO_FATAL_FAILURE(writeAndUpload(QStringLiteral("Docs/story.txt"), "once upon a time", 2));
    a.kill();
    openToAll(a.root());
    openToAll(QFileInfo(account.config()).path());

    QProcess program;
    program.setProcessEnvironment(a.desktopEnvironment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    runAsUser(program, users.at(0));
    program.start(QStringLiteral(VERSIONS_TOOL_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_NO_FATAL_FAILURE(askForVersions(QStringLiteral("Docs/story.txt")));
    const QString trace = a.root() + QStringLiteral("/home/alice/.local/state/kavora/logs/KVSyncUtilTrace.log");
    const bool listed = spinUntil([&] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("versionsArray :2 version(s)");
    }, kSyncMs);
    QFile file(trace);
    file.open(QIODevice::ReadOnly);
    EXPECT_TRUE(listed) << file.readAll().toStdString();
    EXPECT_FALSE(QFile::exists(AppDelegate::triggerFile(QStringLiteral("alice")))) << "the trigger is taken once";
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
}

// The program works for the desktop user only.
TEST(VersionsToolProgram, RefusesToRunAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can show the refusal";
    QProcess program;
    program.start(QStringLiteral(VERSIONS_TOOL_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError(), QByteArray("KVSyncUtil runs as the desktop user, not as root.\n"));
}

// Started by a file manager's "Open With" where it cannot work (no desktop
// user to ask for), the tool tells the user on the desktop, not only on the
// standard error nobody reads.
TEST(VersionsToolProgram, AFileItCannotAskForIsToldOnTheDesktop)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bus of another user's needs root";
    ScratchLinuxUsers users;
    QString error;
    if (!users.make(1, &error))
        GTEST_SKIP() << "a desktop user of its own is needed: " << error.toStdString();
    const LinuxUser &user = users.at(0);
    TempRoot root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    NoticeBus bus;
    const QString socket = root.filePath(QStringLiteral("run/user/%1/bus").arg(user.uid));
    ASSERT_TRUE(bus.start(socket, user.uid, user.gid, &error)) << qPrintable(error);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVORA_ROOT"), root.path());
    environment.insert(QStringLiteral("KAVORA_CONSOLE_USER"), QStringLiteral("nobody-signed-in-here"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
    environment.insert(QStringLiteral("HOME"), root.path());
    program.setProcessEnvironment(environment);
    runAsUser(program, user);
    program.start(QStringLiteral(VERSIONS_TOOL_PROGRAM), {QStringLiteral("/tmp/story.txt")});
    const bool ended = program.waitForFinished(30000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const QByteArray said = program.readAllStandardError();
    ASSERT_TRUE(ended) << "a message box waits for the user: the notice was not taken. " << said.toStdString();
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(said.contains("The versions of /tmp/story.txt could not be asked for.")) << said.toStdString();
    const QList<RecordedNotice> notices = bus.notices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().body, QStringLiteral("The versions of /tmp/story.txt could not be asked for."));
    EXPECT_EQ(notices.first().application, QStringLiteral("KVSyncUtil"));
}

} // namespace
