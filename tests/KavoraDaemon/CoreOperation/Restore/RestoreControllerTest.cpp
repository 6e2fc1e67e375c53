// The restore controller: its manager, its messages and its completion.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Logging/KavoraCoreOperationStatsModel.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"
#include "KavoraDaemon/CoreOperation/KavoraInteractiveRestoreOperationController.h"
#include "KavoraDaemon/Logging/KavoraOperationLogsController.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreManager.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/KavoraDaemon/OperationInputs/Restore/RestoreTestSupport.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace {

// Gives each test a root of its own with the tool and alice's login in place, and a controller not
// yet initialized. A test calls initializeWithDetails itself before it asks for the manager or the
// records.
class RestoreControllerTest : public ::testing::Test
{
protected:
    RestoreControllerTest()
    {
        // Both executer names are resolved to paths and linked to the stova the tests use, so
        // whichever of the two an operation starts, it finds a tool there. The folders are made
        // first because a link cannot be created in a missing one.
        for (const char *name : {"ExecuterPathStova", "ExecuterPathDedupStova"}) {
            const QString tool = TRLocalizedString(QLatin1String(name));
            QDir().mkpath(QFileInfo(tool).path());
            QFile::link(RestoreTestRoot::stovaPath(), tool);
        }
        const QString login = TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {root.home(), QStringLiteral("alice")});
        root.makeUserFolder(QFileInfo(login).path());
        // The password is stored encrypted, as the login file holds it; the first test expects
        // encodedPwd() to give "pw1" again, so it also covers the way back.
        PropertyList::writeFile(login, QVariantMap{{QStringLiteral("Username"), QStringLiteral("alice")},
                                                   {QStringLiteral("isStova"), true},
                                                   {QStringLiteral("EPassword"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                                                   {QStringLiteral("serverName"), QStringLiteral("storage.test")},
                                                   {QStringLiteral("serverIP"), QStringLiteral("10.9.9.9")}});
    }

    // The request as the application sends it.
    QVariantMap details(int detailedType, const QVariantMap &operationData) const
    {
        // The tests vary the detailed type: 2 is traced as OnlineRestore, and 6 goes with the
        // version restore keys. A test that needs another top-level value replaces it in the
        // returned map, as the last one does with serverType.
        return {{QStringLiteral("userName"), QStringLiteral("alice")},
                {QStringLiteral("profileName"), QStringLiteral("alice")},
                {QStringLiteral("operationType"), 2},
                {QStringLiteral("operationDetailedType"), detailedType},
                {QStringLiteral("operationStartType"), 0},
                {QStringLiteral("serverType"), 0},
                {QStringLiteral("operationData"), operationData}};
    }

    // Declared before the controller, so it is made first and removed last: the folders outlast
    // the fixture's own hold on the controller. Both exist before the constructor's body writes
    // the login file.
    RestoreTestRoot root;
    std::shared_ptr<KavoraInteractiveRestoreOperationController> controller =
        std::make_shared<KavoraInteractiveRestoreOperationController>();
};

} // namespace

TEST_F(RestoreControllerTest, ItsManagerIsTheRestoreManagerWithItsRecords)
{
    const QString target = root.makeUserFolder(root.home() + QStringLiteral("/restored"));
    controller->initializeWithDetails(details(2, {{QStringLiteral("restoreLocation"), target}}));

    // The cast gives null for a manager of any other class, so the assertion below must come
    // before the first use of it.
    const auto manager = std::dynamic_pointer_cast<KavoraRestoreManager>(controller->operationManager());
    ASSERT_TRUE(manager);
    // Manager and controller have to work on the same operation data and user; if they parted, the
    // state the controller reports would not be that of the running restore.
    EXPECT_EQ(manager->operationData(), controller->opModelData());
    EXPECT_EQ(manager->userObject(), controller->userObject());
    EXPECT_EQ(manager->profile(), QStringLiteral("alice"));
    EXPECT_EQ(controller->opModelData()->operationNameForTrace(), QStringLiteral("OnlineRestore"));
    EXPECT_EQ(controller->opModelData()->restoreDestinationPath(), target);
    EXPECT_EQ(controller->userObject()->encodedPwd(), QStringLiteral("pw1"));
}

// Runs one table through completionMessage. The status is translated, not passed on: 0 stays 0, 2
// becomes 1 and 3 becomes 2. The location is added only for a version restore of one file,
// detailed type 6 with versionRestoreType 1.
TEST_F(RestoreControllerTest, CompletionMessageCarriesTheStatusAndTheVersionRestoreLocation)
{
    const QVariantMap stats = {{QStringLiteral("statsData"), QVariant::fromValue(KavoraCoreOperationStatsModel())}};
    // The engine arguments are keyed by the table's own key for this option, so the test asks the
    // table instead of spelling the key out.
    const QString location = KavoraEngineArgumentKeyTable::keyForOption(QStringLiteral("restoreLocation"));
    struct Case
    {
        const char *name;
        int detailedType;
        int versionRestoreType;
        int status;
        QVariantMap statusData;
        int completionStatus; // -1: none
        bool hasLocation;
    };
    for (const Case &item : {Case{"plain success", 2, 0, 0, stats, 0, false},
                             Case{"failed", 2, 0, 2, stats, 1, false},
                             Case{"cancelled", 2, 0, 3, stats, 2, false},
                             Case{"no status data", 2, 0, 0, QVariantMap(), -1, false},
                             Case{"one file version", 6, 1, 0, stats, 0, true},
                             Case{"folder version", 6, 2, 0, stats, 0, false}}) {
        // A new controller for each case, so that no state or argument of the case before can
        // reach this message.
        auto restore = std::make_shared<KavoraInteractiveRestoreOperationController>();
        restore->initializeWithDetails(details(item.detailedType, {{QStringLiteral("versionRestoreType"), item.versionRestoreType},
                                                                   {QStringLiteral("versionForRestore"), 3},
                                                                   {QStringLiteral("restoreLocation"), root.home()}}));
        // This path differs from the restoreLocation in the request, so finding "/somewhere/" in
        // the message shows it was read from the engine arguments. It is set for every case, so
        // the cases without a location show that it is left out and not merely missing.
        restore->operationManager()->setOpEngineArguments({{location, QStringLiteral("/somewhere/")}});
        const QVariantMap message = restore->completionMessage(item.status, item.statusData);
        const QVariantMap data = message.value(QStringLiteral("operationData")).toMap();
        EXPECT_EQ(message.value(QStringLiteral("progressType")).toInt(), 6) << item.name;
        EXPECT_EQ(message.value(QStringLiteral("type")).toString(), QStringLiteral("operationProgress")) << item.name;
        // Presence is checked apart from the value, because toInt() on an absent key gives 0,
        // which would pass for a success.
        if (item.completionStatus < 0)
            EXPECT_FALSE(data.contains(QStringLiteral("completionStatus"))) << item.name;
        else
            EXPECT_EQ(data.value(QStringLiteral("completionStatus")).toInt(), item.completionStatus) << item.name;
        EXPECT_EQ(data.contains(QStringLiteral("restoreLocation")), item.hasLocation) << item.name;
        if (item.hasLocation) {
            EXPECT_EQ(data.value(QStringLiteral("restoreLocation")).toString(), QStringLiteral("/somewhere/"));
            EXPECT_EQ(data.value(QStringLiteral("versionRestoreType")).toInt(), 1);
        }
    }
}

// Goes the whole way: a file is uploaded, restored by the manager on another thread, and then
// looked for in the logs and in the target folder.
TEST_F(RestoreControllerTest, ARestoreRunsToItsEndAndWritesItsLog)
{
    const QString file = root.writeUserFile(root.home() + QStringLiteral("/data/note.txt"), "a note", 1600000000);
    ASSERT_TRUE(root.upload({file}));
    const QString target = root.makeUserFolder(root.home() + QStringLiteral("/restored"));
    // The restore set names the file by its full original path; fileSize is 6, the length of "a
    // note".
    const QVariantMap request = details(
        2, {{QStringLiteral("restoreLocation"), target},
            {QStringLiteral("restoreSetSize"), QVariantList{QVariantMap{{QStringLiteral("FileName"), file},
                                                                       {QStringLiteral("FileType"), QStringLiteral("File")},
                                                                       {QStringLiteral("fileSize"), 6}}}}});
    controller->initializeWithDetails(request);
    const auto manager = std::dynamic_pointer_cast<KavoraRestoreManager>(controller->operationManager());
    // Set before the thread starts, so that the run has it from its beginning.
    manager->setProcessTimingMsecs(20);
    // The thread is detached and may outlive this test's scope, so it takes its own copies of the
    // shared pointer and the request; references to these locals could dangle. Meanwhile this
    // thread is free to wait below.
    std::thread([manager, request] { manager->startOperationExecutionWithDetails(request); }).detach();

    // The operation's logs name the restored file once it has completed.
    const auto logsMention = [this](const QString &text) {
        // The iterator is made anew on each call, so log files created since the last look are
        // found too.
        QDirIterator files(root.home() + QStringLiteral("/.local/state/kavora/logs"), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (QString::fromUtf8(readFileBytes(files.next())).contains(text))
                return true;
        return false;
    };
    // Both conditions are needed: the state alone would not show that the log was written. The
    // logs are searched only once the state is 4, since the second check is skipped until then.
    ASSERT_TRUE(spinUntil([&] {
        return controller->opModelData()->operationCurrentState() == 4 && logsMention(QStringLiteral("note.txt"));
    }, 30000));
    // The file lands directly in the target under its name, without the "data" folder it came
    // from.
    EXPECT_EQ(readFileBytes(target + QStringLiteral("/note.txt")), QByteArray("a note"));
}

// The engines write restored items as the profile's user, so the end of a
// restore changes no owner: not in the restored tree, where that user may
// have put a link to a folder of root's, and never outside it.
TEST_F(RestoreControllerTest, TheEndOfARestoreChangesNoOwnerInsideOrOutsideTheTree)
{
    if (!RestoreTestRoot::runningAsRoot())
        GTEST_SKIP() << "needs root to own files another user can link to";
    const QString target = root.makeUserFolder(root.home() + QStringLiteral("/restored"));
    QVariantMap request = details(2, {{QStringLiteral("restoreLocation"), target}});
    // Replaces the 0 that details() put there; the assertion after the initialization makes sure
    // the 3 arrived, as otherwise the test would pass for another server type.
    request.insert(QStringLiteral("serverType"), 3);
    controller->initializeWithDetails(request);
    ASSERT_EQ(controller->opModelData()->serverType(), 3);

    const QString tree = root.makeUserFolder(target + QStringLiteral("/alice"));
    root.writeUserFile(tree + QStringLiteral("/mine.txt"), "mine");
    const QString rootsFolder = root.path(QStringLiteral("etc/system"));
    QDir().mkpath(rootsFolder);
    // A file inside root's folder shows whether a change of owner went through the link and down
    // into the folder.
    const QString rootsFile = root.root().writeFile(QStringLiteral("etc/system/config"), "root's");
    const QString rootsFileInTree = tree + QStringLiteral("/placed.txt");
    {
        // The scope closes the file, so its content is written out before the completion runs. The
        // test process is root here, so the file is root's although it lies in alice's tree.
        QFile placed(rootsFileInTree);
        ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
        placed.write("placed by root");
    }
    ASSERT_TRUE(QFile::link(rootsFolder, tree + QStringLiteral("/Documents")));

    const QVariantMap stats = {{QStringLiteral("statsData"), QVariant::fromValue(KavoraCoreOperationStatsModel())}};
    // Completion is called directly with a success status. No engine runs, so a changed owner
    // below could only come from this step.
    controller->operationDidCompleteWithStatus(0, stats);

    // Uses lstat so that the link itself is looked at and not the folder it names. A failed call
    // is reported by the EXPECT; the zeroed struct would otherwise read as owned by root.
    const auto owner = [](const QString &path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_uid;
    };
    EXPECT_EQ(owner(rootsFolder), 0u);
    EXPECT_EQ(owner(rootsFile), 0u);
    EXPECT_EQ(owner(rootsFileInTree), 0u) << "what someone else put in the tree stays theirs";
    EXPECT_EQ(owner(tree + QStringLiteral("/Documents")), 0u) << "the link itself";
    // The counterpart to the checks for 0: alice's own file must remain hers, so handing the tree
    // to root would fail here.
    EXPECT_EQ(owner(tree + QStringLiteral("/mine.txt")), root.uid());
}
