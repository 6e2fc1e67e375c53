// The application's file registry: an id gives the path of a file of the
// signed-in account, filled with its user name, the drives it holds and the
// desktop user's home; ids without a file give nothing; the drives report
// whether they changed; the last login's details are read afresh.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Models/KVSupportFileManager.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/PropertyList.h"

#include <gtest/gtest.h>

using kavora::app::KVSupportFileManager;

// Five ids are expected to have no file: 96, 97 and 129, a negative one, and 1 << 30, which is
// 1073741824 and far above the others. An empty string is how a caller learns that an id has no
// path.
TEST(ApplicationFiles, IdsWithoutAFileGiveNothingAndTheOthersFollowTheirForm)
{
    AppTestEnvironment environment;
    KVSupportFileManager files;
    for (const int id : {96, 97, 129, -1, 1 << 30})
        EXPECT_TRUE(files.pathForApplicationFile(id).isEmpty()) << id;

    // Before a user name is set the per-user forms take an empty one.
    const QString home = environment.home();
    // The expected path is built from the localized template, so the test fixes the order of the
    // arguments, home first and then user name, and the cleaning step. cleanPath folds a doubled
    // separator, which an empty name between two slashes would leave.
    EXPECT_EQ(files.pathForApplicationFile(20), QDir::cleanPath(TRLocalizedPath(QStringLiteral("BackupsetPath"), {home, QString()})));
    files.setKavoraUserName(QStringLiteral("acc"));
    EXPECT_EQ(files.kavoraUserName(), QStringLiteral("acc"));
    // Ids 98 and 30 take no arguments, and id 30 is compared without cleanPath, so its localized
    // string has to come back as it stands. Id 52 takes the home alone, which is why a change of
    // user name must not move it.
    const struct
    {
        int id;
        QString path;
    } cases[] = {
        {20, QDir::cleanPath(TRLocalizedPath(QStringLiteral("BackupsetPath"), {home, QStringLiteral("acc")}))},
        {57, QDir::cleanPath(TRLocalizedPath(QStringLiteral("UserFolder"), {home, QStringLiteral("acc")}))},
        {52, QDir::cleanPath(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}))},
        {98, QDir::cleanPath(TRLocalizedString(QStringLiteral("ProxySetting")))},
        {30, TRLocalizedString(QStringLiteral("DaemonTraceFilePath"))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(files.pathForApplicationFile(c.id), c.path) << c.id;
    // The last login's file is the same whatever the user names are.
    files.setUserName(QStringLiteral("other"));
    // cases[2] is the entry of id 52, so this line depends on the order of the table above.
    EXPECT_EQ(files.pathForApplicationFile(52), cases[2].path);
    // The progress file keeps an integer placeholder for its caller.
    const QString progress = files.pathForApplicationFile(44);
    EXPECT_TRUE(progress.contains(QLatin1String("acc"))) << qPrintable(progress);
    EXPECT_TRUE(progress.contains(QLatin1String("%d"))) << qPrintable(progress);
    // A left-over %@ would mean that a string argument was not filled in. The user name is already
    // in its place, while %d waits for the caller.
    EXPECT_FALSE(progress.contains(QLatin1String("%@"))) << qPrintable(progress);
}

TEST(ApplicationFiles, TheSignedInRecordsNameStandsInItsOwnFiles)
{
    AppTestEnvironment environment;
    // Two names are in play, the one this global source returns and the one set on the registry.
    // They differ, so the path shows which was used: id 120 takes the source's, id 20 the
    // registry's.
    TRUtility::setAccountUserNameSource([] { return QStringLiteral("record"); });
    KVSupportFileManager files;
    files.setKavoraUserName(QStringLiteral("asked-for"));
    EXPECT_EQ(files.pathForApplicationFile(120),
              QDir::cleanPath(TRLocalizedPath(QStringLiteral("EnumerationVerifySelectionSettings"), {environment.home(), QStringLiteral("record")})));
    EXPECT_TRUE(files.pathForApplicationFile(20).contains(QLatin1String("asked-for")));
    // The source belongs to TRUtility and outlives this test. An empty function takes it out
    // again, so that later tests in the same process do not meet the name "record".
    TRUtility::setAccountUserNameSource({});
}

TEST(ApplicationFiles, TheTwoDrivesNameTheirOwnDatabaseFoldersAndSayWhenTheyChange)
{
    AppTestEnvironment environment;
    KVSupportFileManager files;
    files.setKavoraUserName(QStringLiteral("acc"));
    bool changed = false;
    files.setDestinationDrive(QStringLiteral("/media/One"), &changed);
    EXPECT_TRUE(changed);
    // changed still holds true from the call before, so the setter has to write false itself when
    // nothing changes.
    files.setDestinationDrive(QStringLiteral("/media/One"), &changed);
    EXPECT_FALSE(changed) << "the same drive twice";
    files.setLocalRestoreDestinationDrive(QStringLiteral("/media/Two"), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(files.destinationDrive(), QStringLiteral("/media/One"));
    EXPECT_EQ(files.restoreDestinationDrive(), QStringLiteral("/media/Two"));
    EXPECT_EQ(files.pathForApplicationFile(74), TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {QStringLiteral("/media/One"), QStringLiteral("acc")}));
    EXPECT_EQ(files.pathForApplicationFile(75), TRLocalizedPath(QStringLiteral("LDBLocalFolder"), {QStringLiteral("/media/Two"), QStringLiteral("acc")}));
    EXPECT_NE(files.pathForApplicationFile(74), files.pathForApplicationFile(75));
    // The setter compares with the restore drive's own last value, /media/Two, and so reports a
    // change although the other drive already holds /media/One. Ids 74 and 75 share one template
    // and differ in the drive alone, so their paths now meet.
    files.setLocalRestoreDestinationDrive(QStringLiteral("/media/One"), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(files.pathForApplicationFile(74), files.pathForApplicationFile(75));
    // A null drive keeps the one held.
    files.setDestinationDrive(QString(), &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(files.destinationDrive(), QStringLiteral("/media/One"));
}

TEST(ApplicationFiles, TheLastLoginsDetailsAreReadAfreshAndAMissingOneIsEmpty)
{
    AppTestEnvironment environment;
    KVSupportFileManager files;
    EXPECT_TRUE(files.loginDetailForKey(QStringLiteral("KavoraUsername")).isEmpty()) << "no file";
    const QString path = files.pathForApplicationFile(52);
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")}}));
    EXPECT_EQ(files.loginDetailForKey(QStringLiteral("KavoraUsername")), QStringLiteral("acc"));
    EXPECT_TRUE(files.loginDetailForKey(QStringLiteral("Username")).isEmpty()) << "no such entry";
    // The file is rewritten under the same object, and the next call must give the new name, so a
    // value kept from the earlier read would show up here.
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("KavoraUsername"), QStringLiteral("bob")}}));
    EXPECT_EQ(files.loginDetailForKey(QStringLiteral("KavoraUsername")), QStringLiteral("bob"));
}
