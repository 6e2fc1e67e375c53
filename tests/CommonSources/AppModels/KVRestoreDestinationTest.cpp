// The restore folder: the default in the user's home, and which folders
// may be made, by whether the disk they lie on is attached.
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/KVRestoreDestination.h"

#include <gtest/gtest.h>

TEST(KVRestoreDestination, TheDefaultFolderIsInTheUsersHome)
{
    KVAppUser::set(QStringLiteral("alice"), QStringLiteral("/home/alice"));
    EXPECT_EQ(KVRestoreDestination::defaultFolder(), QStringLiteral("/home/alice/Restored Files"));
    EXPECT_EQ(KVRestoreDestination::filePath(QStringLiteral("acc")), QStringLiteral("/home/alice/.local/share/kavora/acc/RestorePath"));
}

TEST(KVRestoreDestination, AFolderOnADiskNotMountedIsNotMade)
{
    KVAppUser::set(QStringLiteral("alice"), QStringLiteral("/home/alice"));
    // None of these disks is mounted on a test machine.
    const struct
    {
        const char *path;
        bool present;
    } cases[] = {
        {"/home/alice/Restored Files", true},
        {"/", true},
        {"/mnt", true},
        {"/media/alice", true},
        {"/mnt/kavora-no-such-disk/Restores", false},
        {"/mnt/kavora-no-such-disk", false},
        {"/media/alice/No Such Disk/Restores", false},
        {"/run/media/alice/No Such Disk/a/b", false},
        {"/media/alice/../../mnt/kavora-no-such-disk/x", false},
        {"/mediafolder/x", true},
        // Another user's media folder is no drive of alice's.
        {"/media/bob/Disk/x", false},
    };
    for (const auto &item : cases)
        EXPECT_EQ(KVRestoreDestination::isParentVolumeExistsForPath(QString::fromUtf8(item.path)), item.present) << item.path;
}
