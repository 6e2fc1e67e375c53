#include "KavoraDaemon/Foundations/FilePathAPIs.h"
#include "KavoraDaemon/Foundations/KVPathTable.h"
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

const QString kAccount = "acct1";

// Ids whose path still holds a placeholder for the caller (for 78, 79 and
// 84 the whole template: the callers fill in an account or a volume).
const QSet<int> kControllerTemplates = {32, 33, 44, 74, 75, 78, 79, 80, 84, 89, 99, 100, 101};
const QSet<int> kManagerTemplates = {38, 44, 119};
// Ids whose value is a program or folder name rather than a path.
const QSet<int> kControllerNames = {65, 66, 69, 70, 91, 96};
const QSet<int> kManagerNames = {24, 61, 62, 64};

class PathTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mRoot.writeFile("etc/passwd", "root:x:0:0:root:/root:/bin/bash\n"
                                      "alice:x:1000:1000:Alice:/home/alice:/bin/bash\n"
                                      "bob:x:1001:1001:Bob:/home/bob:/bin/bash\n");
        mRoot.writeFile("etc/group", "alice:x:1000:\nbob:x:1001:\n");
        FilePathAPIs::setConsoleUserName("alice");
        FilePathAPIs::setKavoraUserName(kAccount);
        mManager.setKavoraUserName(kAccount);
        mManager.setProfileName("bob");
        mManager.setDestinationDrive(mRoot.filePath("media/usb"));
    }
    void TearDown() override
    {
        FilePathAPIs::setConsoleUserName(QString());
        FilePathAPIs::setKavoraUserName(QString());
        TRBackupProgressLogger::progressLogger()->flushAll();
    }

    QString home(const char *user) const { return mRoot.path() + "/home/" + user; }

    // Every id either names a file below the root, keeps a placeholder for
    // its caller, or is one of the listed names.
    void expectResolved(const KVPathTable &table, int id, const QString &path, const QSet<int> &templates,
                        const QSet<int> &names, const QString &homeFolder)
    {
        const auto &entry = table.entry(id);
        ASSERT_EQ(entry.id, id) << "table out of order";
        SCOPED_TRACE(QString("id %1 %2 -> %3").arg(id).arg(entry.key ? entry.key : "-", path).toStdString());
        if (!entry.key) {
            EXPECT_EQ(path, "");
            return;
        }
        EXPECT_NE(TRLocalizedString(entry.key), QString(entry.key)) << "key missing from the resource";
        if (names.contains(id)) {
            EXPECT_FALSE(path.isEmpty());
            EXPECT_FALSE(path.contains('/'));
            return;
        }
        EXPECT_EQ(path.contains('%'), templates.contains(id)) << "placeholder left or missing";
        // A template that starts with a placeholder is filled with a folder below the root.
        if (!(templates.contains(id) && path.startsWith("%@/")))
            EXPECT_TRUE(path.startsWith(mRoot.path() + "/")) << "not below the root";
        if (std::find(entry.arguments.begin(), entry.arguments.end(), KVPathTable::Home) != entry.arguments.end()
            && TRLocalizedString(entry.key).startsWith("%@"))
            EXPECT_TRUE(path.startsWith(homeFolder + "/"));
        if (entry.standardize)
            EXPECT_FALSE(path.contains("//") || path.contains("/./") || path.endsWith('/'));
    }

    TempRoot mRoot;
    KVSupportFileManager mManager;
};

} // namespace

TEST_F(PathTablesTest, EveryControllerIdResolvesBelowTheRoot)
{
    ASSERT_EQ(FilePathAPIs::table().size(), FilePathAPIs::kLastFileId + 1);
    for (int id = 0; id <= FilePathAPIs::kLastFileId; ++id)
        expectResolved(FilePathAPIs::table(), id, FilePathAPIs::pathForApplicationFile(id), kControllerTemplates,
                       kControllerNames, home("alice"));
}

TEST_F(PathTablesTest, EveryManagerIdResolvesBelowTheRoot)
{
    ASSERT_EQ(KVSupportFileManager::table().size(), KVSupportFileManager::kLastFileId + 1);
    for (int id = 0; id <= KVSupportFileManager::kLastFileId; ++id)
        expectResolved(KVSupportFileManager::table(), id, mManager.pathForApplicationFile(id), kManagerTemplates,
                       kManagerNames, home("bob"));
}

TEST_F(PathTablesTest, IdsWithoutAFileGiveTheEmptyText)
{
    for (int id : {58, 118, 500, -1})
        EXPECT_EQ(FilePathAPIs::pathForApplicationFile(id), "") << id;
    for (int id : {92, 93, 122, -1})
        EXPECT_EQ(mManager.pathForApplicationFile(id), "") << id;
}

TEST_F(PathTablesTest, PlaceholdersAreKeptForTheCaller)
{
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(33), home("alice") + "/.local/share/kavora/%@/LoginDetails.plist");
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(74),
              mRoot.path() + "/var/lib/kavora/acct1/ScheduleBackup/Progress_%ld.txt");
    EXPECT_TRUE(FilePathAPIs::pathForApplicationFile(75).endsWith("/acct1/ScheduleBackup/SmallFilesProgress_%ld.txt"));
    for (int id : {99, 100, 101})
        EXPECT_EQ(FilePathAPIs::pathForApplicationFile(id).count("%@"), 1) << id;
    EXPECT_EQ(mManager.pathForApplicationFile(44),
              mRoot.path() + "/var/lib/kavora/acct1/InteractiveBackup/Progress_%d.txt");
    EXPECT_EQ(mManager.pathForApplicationFile(119), "%@/KavoraLocal/acct1/dbpaths.xml");
    EXPECT_EQ(TRFormatTemplate(mManager.pathForApplicationFile(119), {mRoot.filePath("media/usb")}),
              mRoot.path() + "/media/usb/KavoraLocal/acct1/dbpaths.xml");
}

TEST_F(PathTablesTest, SameIdNamesDifferentFilesInTheTwoTables)
{
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(0), mRoot.path() + "/var/log/kavora/RemoteTrace.log");
    EXPECT_EQ(mManager.pathForApplicationFile(0), home("bob") + "/.config/kavora/Kavora.plist");
}

TEST_F(PathTablesTest, ControllerFollowsConsoleUserAndAccount)
{
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(59), home("alice") + "/.local/share/kavora/acct1");
    FilePathAPIs::setConsoleUserName("bob");
    FilePathAPIs::setKavoraUserName("other");
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(59), home("bob") + "/.local/share/kavora/other");
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(60), mRoot.path() + "/var/lib/kavora/other");
}

TEST_F(PathTablesTest, WithoutAConsoleUserHomePathsAreEmpty)
{
    FilePathAPIs::setConsoleUserName(QString());
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(3), "");
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(66), "stunnel4"); // takes no home folder
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(2), mRoot.path() + "/var/lib/kavora");
}

TEST_F(PathTablesTest, ConsoleUserVariantServesIdOneOnly)
{
    EXPECT_EQ(FilePathAPIs::pathForApplicationFile(1, "bob"), home("bob") + "/.config/kavora/Kavora.plist");
    EXPECT_TRUE(FilePathAPIs::pathForApplicationFile(2, "bob").isNull());
    EXPECT_TRUE(FilePathAPIs::pathForApplicationFile(0, "bob").isNull());
}

TEST_F(PathTablesTest, NamesOfTheProgram)
{
    EXPECT_EQ(FilePathAPIs::applicationName(), "Kavora");
    EXPECT_EQ(KVSupportFileManager::applicationName(), "Kavora");
    EXPECT_TRUE(FilePathAPIs::isKavoraApplication());
    EXPECT_TRUE(KVSupportFileManager::isKavoraApplication());
}

TEST_F(PathTablesTest, ManagerSettersFollowTheirRules)
{
    KVSupportFileManager manager;
    EXPECT_EQ(manager.pathForApplicationFile(0), "");
    manager.setKavoraUserName("first");
    EXPECT_EQ(manager.kavoraUserName(), "first");
    EXPECT_EQ(manager.userName(), "first");
    manager.setUserName("second");
    manager.setKavoraUserName(QString());
    EXPECT_EQ(manager.kavoraUserName(), "first");
    EXPECT_EQ(manager.userName(), "second");

    manager.setDestinationDrive("/media/a");
    manager.setDestinationDrive(QString());
    EXPECT_EQ(manager.destinationDrive(), "/media/a");
    EXPECT_EQ(manager.pathForApplicationFile(121), "/media/a/KavoraLocal/first/");
    EXPECT_EQ(manager.pathForApplicationFile(77), "/media/a/KavoraLocal/first/LDB");
}

TEST_F(PathTablesTest, UnknownProfileTakesItsNameAsHomeAndIsTraced)
{
    QDir().mkpath(mRoot.filePath("var/log/kavora"));
    KVSupportFileManager manager;
    manager.setProfileName("ghost");
    EXPECT_EQ(manager.profile(), "ghost");
    EXPECT_EQ(manager.homeDirectory(), "ghost");
    EXPECT_EQ(manager.pathForApplicationFile(0), "ghost/.config/kavora/Kavora.plist");
    QFile trace(TRLocalizedString("DaemonTraceFilePath"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().endsWith(" : Could not fetch home directory for profile ghost \n"));
}

TEST_F(PathTablesTest, LoginDetailsComeFromTheProfilesLastLoginFile)
{
    EXPECT_EQ(mManager.loginDetailForKey("Username"), QVariant(""));
    const QString path = mManager.pathForApplicationFile(52);
    EXPECT_EQ(path, home("bob") + "/.local/share/kavora/LastUserLoginDetails.plist");
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{"Username", "acct1"}, {"Port", 443}}));
    EXPECT_EQ(mManager.loginDetailForKey("Username"), QVariant("acct1"));
    EXPECT_EQ(mManager.loginDetailForKey("Port").toInt(), 443);
    EXPECT_EQ(mManager.loginDetailForKey("Absent"), QVariant(""));
}
