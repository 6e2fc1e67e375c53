/*
 * Checks the state a KavoraDaemonController holds and the answers it derives from it: flags and
 * start values, image types, operation names, account kinds, file paths and reachability
 * notifications. A test builds its own controller, sets it up through setters, public members or
 * files, and asks it directly. Tests that depend on files or users first create a temporary root
 * and, where the console user matters, set that user through the environment. The paths are worked
 * out on each request, so changing the environment between two calls changes the answer of the
 * same controller.
 */
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/KavoraDaemonController.h"
#include "Platform/NotificationCenter.h"
#include "CommonSources/Utility/TRUtility.h"

#include <gtest/gtest.h>

TEST(ControllerState, RunningFlagIsClearedByOneReset)
{
    KavoraDaemonController controller;
    EXPECT_FALSE(controller.mIsRunning());
    controller.setMIsRunning(true);
    // Set twice and cleared once: the flag is a plain switch, not a count of starts, so one reset
    // is enough.
    controller.setMIsRunning(true);
    EXPECT_TRUE(controller.mIsRunning());
    controller.setMIsRunning(false);
    EXPECT_FALSE(controller.mIsRunning());
}

TEST(ControllerState, SupportedImageTypesIgnoreCase)
{
    KavoraDaemonController controller;
    // The supported types are handed to the controller first; isSupportedFileType is then asked
    // against this list.
    controller.setMFileExtensions(KavoraDaemonController::imageFileExtensions());
    // The extension counts whatever its case, as in .JPG and .Tiff. A name without a dot has none,
    // and the .png in "/home/a/.png/file" belongs to a folder, so that path is not supported.
    struct Case
    {
        const char *path;
        bool supported;
    } cases[] = {
        {"/home/a/IMG_1.JPG", true}, {"/home/a/scan.Tiff", true}, {"/home/a/x.tga", true},
        {"/home/a/README", false},   {"/home/a/notes.txt", false}, {"/home/a/.png/file", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(controller.isSupportedFileType(QLatin1String(c.path)), c.supported) << c.path;
    EXPECT_EQ(KavoraDaemonController::imageFileExtensions().size(), 14);
}

TEST(ControllerState, StartValues)
{
    KavoraDaemonController controller;
    // Constructing a controller also makes it the shared object, so code that goes through
    // sharedObj() reaches this instance.
    EXPECT_EQ(KavoraDaemonController::sharedObj(), &controller);
    EXPECT_TRUE(controller.isMachineAwake());
    EXPECT_TRUE(controller.shouldUseWebSocketConnectionForDBReadWrite());
    EXPECT_TRUE(controller.ejectedVolumeSetForScheduleBackup().isEmpty());
    EXPECT_TRUE(controller.mIsUseSSL);
    EXPECT_TRUE(controller.mIsScheduleJobFinished);
    EXPECT_EQ(controller.kSizeCalculation, 9999999999999ULL);
    // The scheduler state is kept as text, so it is compared with "0" and not with a number.
    EXPECT_EQ(controller.mSchedulerState.get(), QStringLiteral("0"));
    // This is a copy of the controller's set. The insert below changes only the copy, and the
    // volume is known to the controller once the set is handed back through the setter.
    QSet<QString> ejected = controller.ejectedVolumeSetForScheduleBackup();
    ejected.insert(QStringLiteral("/media/disk/"));
    controller.setEjectedVolumeSetForScheduleBackup(ejected);
    EXPECT_TRUE(controller.ejectedVolumeSetForScheduleBackup().contains(QStringLiteral("/media/disk/")));
}

TEST(ControllerState, OperationTypeNames)
{
    KavoraDaemonController controller;
    const QVariantMap names = controller.mOperationTypeDictfunc();
    // The keys are operation numbers written as text. They have gaps: 16 is present although there
    // are only 14 entries, and 11 and 12 are missing.
    EXPECT_EQ(names.size(), 14);
    EXPECT_EQ(names.value(QStringLiteral("7")).toString(), QStringLiteral("Continuous Backup"));
    EXPECT_EQ(names.value(QStringLiteral("16")).toString(), QStringLiteral("Local Delete"));
    EXPECT_FALSE(names.contains(QStringLiteral("11")));
    EXPECT_FALSE(names.contains(QStringLiteral("12")));
}

TEST(ControllerState, JobsInProgressAndMagicFile)
{
    TempRoot root;
    KavoraDaemonController controller;
    EXPECT_FALSE(controller.isJobsInProgress());
    controller.isRestore = true;
    EXPECT_TRUE(controller.isJobsInProgress());
    // Restore is switched off again so that the next check rests on the backup flag alone; either
    // flag by itself makes jobs count as in progress.
    controller.isRestore = false;
    controller.setMIsBackupRunning(true);
    EXPECT_TRUE(controller.isJobsInProgress());
    EXPECT_FALSE(TRUtility::isMagicFileExists());
    // The file is empty: its existence is what counts, not its content.
    writeText(TRLocalizedString(QStringLiteral("MagicFile")), "");
    EXPECT_TRUE(TRUtility::isMagicFileExists());
}

TEST(ControllerState, W2AccountsBeginWithWwwAndADot)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:1000:/home/alice")});
    ScopedEnvironment console("KAVORA_CONSOLE_USER", "alice");
    KavoraDaemonController controller;
    writePlist(controller.pathForApplicationFile(34),
               QVariantMap{{QStringLiteral("web"), QStringLiteral("www.example.com")},
                           {QStringLiteral("plain"), QStringLiteral("wwwexample")}});
    EXPECT_TRUE(controller.isW2Account(QStringLiteral("web")));
    EXPECT_FALSE(controller.isW2Account(QStringLiteral("plain")));
    EXPECT_FALSE(controller.isW2Account(QStringLiteral("missing")));
}

TEST(ControllerState, PathsFollowTheConsoleUserAndTheAccount)
{
    TempRoot root;
    writeUsers(root, {QStringLiteral("alice:1000:/home/alice"), QStringLiteral("bob:1001:/home/bob")});
    KavoraDaemonController controller;
    // The account name goes into some paths: it appears in the one for 60 below.
    controller.setGKavoraUserName(QStringLiteral("acc1"));
    {
        // The console user is alice only inside this block; bob is set after it, and the same
        // controller then answers with his home, so the path is not kept from the first call.
        ScopedEnvironment console("KAVORA_CONSOLE_USER", "alice");
        EXPECT_TRUE(controller.pathForApplicationFile(34).startsWith(root.filePath(QStringLiteral("home/alice/"))));
        EXPECT_TRUE(controller.pathForApplicationFile(60).contains(QLatin1String("acc1")));
    }
    ScopedEnvironment console("KAVORA_CONSOLE_USER", "bob");
    EXPECT_TRUE(controller.pathForApplicationFile(34).startsWith(root.filePath(QStringLiteral("home/bob/"))));
    EXPECT_TRUE(controller.pathForApplicationFile(58).isEmpty());
    // With a name passed, the path is for that user and not for the console user: 1 for alice lies
    // in her home although bob is at the console. For 2 no path comes back at all.
    EXPECT_TRUE(controller.pathForApplicationFile(2, QStringLiteral("bob")).isNull());
    EXPECT_TRUE(controller.pathForApplicationFile(1, QStringLiteral("alice")).startsWith(root.filePath(QStringLiteral("home/alice/"))));
}

TEST(ControllerState, UnreachableReportsAlwaysReachableOnlyOnChange)
{
    KavoraDaemonController controller;
    QList<bool> posted;
    // Only the address of this variable matters: it identifies the subscription when it is
    // removed.
    int observer = 0;
    NotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("NetworkReachability"), &observer, [&](const NotificationCenter::Notification &note) {
            // The key is spelled "Rechability" in the notification, and a reader has to use the
            // same spelling.
            posted.append(note.object.toMap().value(QStringLiteral("Rechability")).toBool());
        });
    // The first true is posted, the second is not, as nothing changed; both falses are posted, and
    // the last true is a change again. Five reports thus give four notifications: true, false,
    // false, true.
    for (bool reachable : {true, true, false, false, true})
        controller.networkReachabilityCallback(reachable);
    // The callback writes to the local list, so it has to be unsubscribed before the list goes out
    // of scope.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(posted, (QList<bool>{true, false, false, true}));
}
