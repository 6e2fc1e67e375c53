/*
 * Checks the file, size and volume helpers against a temporary tree, so that the results do not
 * depend on the disks of the machine. The volume tests write a mount table to proc/self/mountinfo
 * below that tree, and TRUtility and MountTable then answer from it; the TempRoot and the table
 * must therefore exist before the first query. The mount points are plain folders, so whatever is
 * read from the real file system, such as used space, describes the disk that holds the tree. One
 * test feeds the parser text directly and needs no tree.
 */
#include "CommonSources/Utility/MountTable.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace {

// A mount table for the test tree: the root file system, a USB disk under
// /media, a network share, a second disk mounted elsewhere and the virtual
// file systems that are never volumes. Mount points are folders of the tree.
void writeMountTable(const TempRoot &root)
{
    // Fields in the mount table are separated by spaces, so a space inside a mount point is
    // written as the four characters \040. Left as it is, "USB Stick" would split into two fields.
    const QByteArray usb = root.filePath(QStringLiteral("media/alice/USB Stick")).toUtf8().replace(" ", "\\040");
    const QByteArray share = root.filePath(QStringLiteral("mnt/share")).toUtf8();
    const QByteArray data = root.filePath(QStringLiteral("data")).toUtf8();
    QDir().mkpath(root.filePath(QStringLiteral("media/alice/USB Stick")));
    QDir().mkpath(root.filePath(QStringLiteral("mnt/share")));
    QDir().mkpath(root.filePath(QStringLiteral("data")));
    // The mount point is the fifth field; the file system type and the source follow the lone
    // dash. The order of the lines matters, since tests below expect lists in the same order.
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                   "21 27 0:20 / /proc rw - proc proc rw\n"
                   "25 27 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
                   "60 27 254:16 / /boot rw - ext4 /dev/vdb1 rw\n"
                   "70 27 8:17 / " + usb + " rw,nosuid - vfat /dev/sdb1 rw\n"
                   "71 27 0:60 / " + share + " rw - cifs //nas/share rw\n"
                   "72 27 8:33 / " + data + " rw - ext4 /dev/sdc1 rw\n");
}

} // namespace

TEST(TRUtilityFiles, ExistenceRemovalAndReads)
{
    TempRoot root;
    const QString file = root.writeFile(QStringLiteral("f.txt"), "0123456789");
    EXPECT_TRUE(TRUtility::isFileExists(file));
    EXPECT_TRUE(TRUtility::isWritableFileAtPath(file));
    EXPECT_FALSE(TRUtility::isDirectory(file));
    EXPECT_TRUE(TRUtility::isDirectory(root.path()));
    EXPECT_FALSE(TRUtility::isFileExists(root.filePath(QStringLiteral("nope"))));

    // The arguments are an offset and a length: 4 bytes from offset 3 of "0123456789" are "3456".
    EXPECT_EQ(TRUtility::dataWithContentsOfFile(file, 3, 4), QByteArray("3456"));
    // The result is null and not just empty, which lets a caller tell a file that could not be
    // read from one without content.
    EXPECT_TRUE(TRUtility::dataWithContentsOfFile(root.filePath(QStringLiteral("nope")), 0, 4).isNull());

    root.writeFile(QStringLiteral("tree/a/b.txt"), "x");
    TRUtility::removeFolder(root.filePath(QStringLiteral("tree")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("tree"))));

    // A link to a folder is removed as a link; its target stays.
    root.writeFile(QStringLiteral("target/keep.txt"), "keep");
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("target")), root.filePath(QStringLiteral("link"))));
    TRUtility::removeFile(root.filePath(QStringLiteral("link")));
    EXPECT_FALSE(QFileInfo(root.filePath(QStringLiteral("link"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("target/keep.txt"))));

    // ".." and "." are never removed.
    const QString cwd = QDir::currentPath();
    // With "target" as current folder, ".." is the root of the test tree and "." is "target". Had
    // either been removed, keep.txt or f.txt would be missing in the checks below.
    ASSERT_TRUE(QDir::setCurrent(root.filePath(QStringLiteral("target"))));
    TRUtility::removeFolder(QStringLiteral(".."));
    TRUtility::removeFolder(QStringLiteral("."));
    // The current folder is shared by the whole process and must not stay inside a temporary tree.
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("target/keep.txt"))));
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(TRUtilityFiles, FolderSizesWalkWithoutFollowingLinks)
{
    TempRoot root;
    root.writeFile(QStringLiteral("set/a.bin"), QByteArray(1000, 'a'));
    root.writeFile(QStringLiteral("set/sub/b.bin"), QByteArray(234, 'b'));
    root.writeFile(QStringLiteral("outside/big.bin"), QByteArray(50000, 'c'));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("set/dirlink"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside/big.bin")), root.filePath(QStringLiteral("set/filelink"))));

    // 1000 + 234 = 1234: neither link adds the 50000 bytes outside the set, nor a length of its
    // own. The size of the folder "sub" is not counted either, unlike in the exclusion totals.
    EXPECT_EQ(TRUtility::getFolderSize(root.filePath(QStringLiteral("set"))), 1234u);
    EXPECT_EQ(TRUtility::getFolderSize(root.filePath(QStringLiteral("missing"))), 0u);
    // The sum is 1234 for the folder, 50000 for the single file and 0 for the missing path.
    EXPECT_EQ(TRUtility::calculateTotalSizeInArray({root.filePath(QStringLiteral("set")),
                                                    root.filePath(QStringLiteral("outside/big.bin")),
                                                    root.filePath(QStringLiteral("missing"))}),
              51234u);
    // A file reached through a link counts with its target's size.
    EXPECT_EQ(TRUtility::calculateTotalSizeInArray({root.filePath(QStringLiteral("set/filelink"))}), 50000u);
}

TEST(TRUtilityVolumes, MountTableGivesVolumesAndTheirUsedSpace)
{
    TempRoot root;
    writeMountTable(root);
    // Another tree's drive on the same machine (a bench's or another
    // test's): none of this tree's volumes.
    QFile table(root.filePath(QStringLiteral("proc/self/mountinfo")));
    // Appending keeps the entries written before, and the close below flushes the new line so that
    // the queries can read it.
    ASSERT_TRUE(table.open(QIODevice::Append));
    table.write("73 27 7:0 / /tmp/another-tree/root/media/Drive rw - ext4 /dev/loop0 rw\n");
    table.close();
    const QString usb = root.filePath(QStringLiteral("media/alice/USB Stick"));
    const QString share = root.filePath(QStringLiteral("mnt/share"));
    const QString data = root.filePath(QStringLiteral("data"));

    // The list keeps the order of the table. The root is part of it; /proc, /dev/shm, /boot and
    // the drive of the other tree are not.
    EXPECT_EQ(TRUtility::listMountedVolumesPaths(), QStringList({QStringLiteral("/"), usb, share, data}));
    EXPECT_TRUE(TRUtility::isVolume(usb));
    // Being a mount point is enough here: /proc passes although the list above leaves it out,
    // while a folder below a mount point does not.
    EXPECT_TRUE(TRUtility::isVolume(QStringLiteral("/proc")));
    EXPECT_FALSE(TRUtility::isVolume(usb + QStringLiteral("/sub")));
    // The path below the volume does not exist on disk; the answer comes from comparing it with
    // the mount points.
    EXPECT_EQ(MountTable::volumeRootFor(usb + QStringLiteral("/x/y")), usb);
    // A path that only the root file system holds gives an empty result and not "/", so callers
    // can take empty as "on no separate volume".
    EXPECT_EQ(MountTable::volumeRootFor(root.filePath(QStringLiteral("elsewhere"))), QString());
    EXPECT_EQ(MountTable::volumeRootFor(QStringLiteral("/tmp/another-tree/root/media/Drive/a")), QString());
    // The folder a drive would be mounted at, past the user's own folder,
    // in the test tree's copies of the mount folders as in the real ones.
    const struct
    {
        QString path;
        QString folder;
    } folders[] = {
        {usb + QStringLiteral("/x/y"), usb},
        {root.filePath(QStringLiteral("media/alice")), QString()},
        {QStringLiteral("/media/alice/Disk/a"), QStringLiteral("/media/alice/Disk")},
        {QStringLiteral("/run/media/alice/Disk"), QStringLiteral("/run/media/alice/Disk")},
        {QStringLiteral("/media/usb0/a"), QStringLiteral("/media/usb0")},
        {QStringLiteral("/mnt/disk/a/b"), QStringLiteral("/mnt/disk")},
        {QStringLiteral("/media/alice"), QString()},
        {QStringLiteral("/media"), QString()},
        {QStringLiteral("/mediafolder/x"), QString()},
        {root.filePath(QStringLiteral("home/alice/Data")), QString()},
    };
    // None of the literal paths has to exist or be mounted. For alice, /media/alice/Disk/a gives
    // /media/alice/Disk, because her own folder only holds mount points, while /media/usb0/a
    // already ends at /media/usb0. /mediafolder/x shares only the first letters with /media and
    // gives nothing.
    for (const auto &item : folders)
        EXPECT_EQ(MountTable::userVolumeFolder(item.path, QStringLiteral("alice")), item.folder) << qPrintable(item.path);
    // Only paths on the computer's own disks stay: those on the attached
    // disk and on the share go, the second internal disk's and the root's stay.
    const QString onRoot = root.filePath(QStringLiteral("home/alice/Data"));
    // The surviving paths keep their order. The folder "data" is a mount of its own, yet it stays
    // because it is neither a share nor below a media folder.
    EXPECT_EQ(MountTable::filterRemovableMediaFilePaths({usb + QStringLiteral("/Photos"), onRoot, share + QStringLiteral("/Docs"),
                                                         data + QStringLiteral("/Work")}),
              QStringList({onRoot, data + QStringLiteral("/Work")}));
    EXPECT_TRUE(MountTable::filterRemovableMediaFilePaths({}).isEmpty());

    // A volume root counts with the used space of its file system.
    root.writeFile(QStringLiteral("data/small.txt"), "abc");
    struct statvfs info {};
    ASSERT_EQ(statvfs(QFile::encodeName(data).constData(), &info), 0);
    // f_blocks and f_bfree are counted in units of f_frsize, so that is the factor which turns
    // used blocks into bytes.
    const quint64 used = quint64(info.f_blocks - info.f_bfree) * info.f_frsize;
    const quint64 reported = TRUtility::getFolderSize(data);
    // The folder holds a file of 3 bytes; a larger result shows that the space of the file system
    // was taken and not the sum of the files.
    EXPECT_GT(reported, 3u);
    // Both values are made signed before the subtraction, since an unsigned difference would wrap
    // to a huge number whenever the reported value is the smaller one.
    EXPECT_LE(qAbs(qint64(reported) - qint64(used)), qint64(64 * 1024 * 1024)); // other writers on the disk
}

// A disk is taken as attached over USB when its block device lies below a
// USB port in the kernel's device tree; the FAT note goes with the file
// system. A disk on another bus, a share and a folder on no volume are neither.
TEST(TRUtilityVolumes, UsbAndFatVolumesAreToldFromTheDeviceTreeAndTheMountTable)
{
    TempRoot root;
    writeMountTable(root);
    // The two places differ in the bus they pass through: sdb1 lies below usb2/2-1, sdc1 below
    // ata1.
    const struct
    {
        const char *device;
        const char *place;
    } devices[] = {{"sdb1", "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1"},
                   {"sdc1", "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sdc/sdc1"}};
    // A FAT stick mounted by the user-space driver has no block device.
    const QString fuseFat = root.filePath(QStringLiteral("media/alice/Fuse Stick"));
    QDir().mkpath(fuseFat);
    QFile table(root.filePath(QStringLiteral("proc/self/mountinfo")));
    ASSERT_TRUE(table.open(QIODevice::Append));
    // The source field is "fusefat" and no /dev path, so there is no block device to look up. The
    // volume is therefore FAT by its type, but not USB.
    table.write("73 27 0:44 / " + fuseFat.toUtf8().replace(" ", "\\040") + " rw,nosuid,nodev - fuse.fusefat fusefat rw\n");
    table.close();
    for (const auto &device : devices) {
        ASSERT_TRUE(QDir().mkpath(root.filePath(QLatin1String(device.place))));
        QDir().mkpath(root.filePath(QStringLiteral("sys/class/block")));
        // As in the kernel's own tree, the entry in sys/class/block is a link into the device
        // tree. The bus can only be seen in the path the link leads to, not in the name sdb1.
        ASSERT_TRUE(QFile::link(root.filePath(QLatin1String(device.place)),
                                root.filePath(QStringLiteral("sys/class/block/") + QLatin1String(device.device))));
    }
    const struct
    {
        QString path;
        bool usb;
        bool fat;
    } cases[] = {{root.filePath(QStringLiteral("media/alice/USB Stick/Backups")), true, true},
                 {fuseFat + QStringLiteral("/Backups"), false, true},
                 {root.filePath(QStringLiteral("data")), false, false},
                 {root.filePath(QStringLiteral("mnt/share")), false, false},
                 {root.filePath(QStringLiteral("elsewhere")), false, false}};
    for (const auto &item : cases) {
        // The folder "Backups" was never made, so the path is first traced to its volume in the
        // mount table, and the device is found from there.
        EXPECT_EQ(MountTable::isConnectedViaUSB(item.path), item.usb) << qPrintable(item.path);
        EXPECT_EQ(MountTable::isFatFileSystem(item.path), item.fat) << qPrintable(item.path);
    }
}

TEST(TRUtilityVolumes, NetworkAndExternalDeviceLists)
{
    TempRoot root;
    writeMountTable(root);
    const QString usb = root.filePath(QStringLiteral("media/alice/USB Stick"));
    const QString share = root.filePath(QStringLiteral("mnt/share"));

    // The list has to be built from the table before it is read below.
    TRUtility::updateListOfNetworkDevices();
    const QSet<QString> devices = TRUtility::listOfNetworkDevice();
    // Entries end in a slash, so a comparison by prefix with /mnt/share/ cannot take in
    // /mnt/share2/file.
    EXPECT_TRUE(devices.contains(share + QLatin1Char('/')));
    // The USB stick is in this list too, although it is no network share; the boot partition and
    // the root are not.
    EXPECT_TRUE(devices.contains(usb + QLatin1Char('/')));
    EXPECT_FALSE(devices.contains(QStringLiteral("/boot/")));
    EXPECT_FALSE(devices.contains(QStringLiteral("//")));

    EXPECT_TRUE(TRUtility::IsNetworkDrive(share));
    EXPECT_TRUE(TRUtility::IsNetworkDrive(share + QStringLiteral("/folder/file")));
    EXPECT_FALSE(TRUtility::IsNetworkDrive(share + QStringLiteral("2/file")));
    EXPECT_FALSE(TRUtility::IsNetworkDrive(root.filePath(QStringLiteral("data/x"))));

    // Rebuilding starts from scratch.
    root.writeFile(QStringLiteral("proc/self/mountinfo"), "27 1 254:0 / / rw - ext4 /dev/vda rw\n");
    // The new table holds nothing but the root, so the share and the stick collected above have to
    // be gone after this call.
    TRUtility::updateListOfNetworkDevices();
    EXPECT_TRUE(TRUtility::listOfNetworkDevice().isEmpty());
}

TEST(TRUtilityVolumes, PartitionDetailsFile)
{
    TempRoot root;
    writeMountTable(root);
    const QString target = TRLocalizedString(QStringLiteral("systemDiskPartitionDetails"));
    // The text looked up for this key is a path to write to. The test stops unless it lies in the
    // temporary tree, so that no file of the real system gets overwritten.
    ASSERT_TRUE(target.startsWith(root.path()));
    QDir().mkpath(QFileInfo(target).absolutePath());
    ASSERT_TRUE(TRUtility::writeAppleFileSystemPartionDetails());
    // The file holds a plain array of mount points in table order. /boot is in it although the
    // list of mounted volumes omits it; the root, the share and the virtual file systems are left
    // out.
    EXPECT_EQ(PropertyList::readFile(target).toList(),
              QVariantList({QStringLiteral("/boot"), root.filePath(QStringLiteral("media/alice/USB Stick")),
                            root.filePath(QStringLiteral("data"))}));
}

TEST(TRUtilityVolumes, BackupDatabaseFolderOnAVolume)
{
    TempRoot root;
    writeMountTable(root);
    const QString usb = root.filePath(QStringLiteral("media/alice/USB Stick"));
    // Naming the folder in the backup set is not enough: the same call turns true below once the
    // folder exists on the volume.
    EXPECT_FALSE(TRUtility::isTimeMachineFolderPresentLocallyAndInBackupSet({usb + QStringLiteral("/Backups.backupdb")}));
    QDir().mkpath(usb + QStringLiteral("/Backups.backupdb"));
    EXPECT_TRUE(TRUtility::isTimeMachineFolderPresentLocallyAndInBackupSet({usb + QStringLiteral("/Backups.backupdb")}));
    // The folder exists by now, but this set does not hold it.
    EXPECT_FALSE(TRUtility::isTimeMachineFolderPresentLocallyAndInBackupSet({usb + QStringLiteral("/Photos")}));
}

TEST(TRUtilityFiles, SupportedImageExtensions)
{
    const QStringList extensions = {QStringLiteral("jpg"), QStringLiteral("png")};
    // The list has lower-case extensions without a dot; the extension of the file matches in any
    // case.
    EXPECT_TRUE(TRUtility::isSupportedImageFile(QStringLiteral("/a/Photo.JPG"), extensions));
    EXPECT_FALSE(TRUtility::isSupportedImageFile(QStringLiteral("/a/doc.pdf"), extensions));
    EXPECT_FALSE(TRUtility::isSupportedImageFile(QStringLiteral("/a/Photo.JPG"), {}));
    EXPECT_FALSE(TRUtility::isSupportedImageFile(QStringLiteral("/a/noext"), extensions));
}

TEST(MountTable, ParsesEscapesAndKeepsTheTopMount)
{
    // The parser has to cope with three things here: octal escapes (\040 space, \011 tab, \134
    // backslash), the optional field "shared:1" that moves the dash one place to the right, and a
    // line that is no entry at all, which is skipped.
    const QList<MountEntry> entries = MountTable::parse(
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "30 27 8:1 / /mnt/a\\040b\\011c\\134d rw shared:1 - ext4 /dev/sdb1 rw\n"
        "31 27 8:2 / /mnt/x rw - ext4 /dev/sdc1 rw\n"
        "32 31 0:40 / /mnt/x rw - nfs4 server:/export rw\n"
        "garbage line\n");
    // Four lines are valid, but two share /mnt/x. The later mount hides the earlier one, so nfs4
    // stays and ext4 goes, which leaves 3 entries.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(1).mountPoint, QStringLiteral("/mnt/a b\tc\\d"));
    EXPECT_EQ(entries.at(1).source, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(entries.at(2).mountPoint, QStringLiteral("/mnt/x"));
    EXPECT_EQ(entries.at(2).fsType, QStringLiteral("nfs4"));
    EXPECT_TRUE(MountTable::isNetwork(entries.at(2)));
    // By this check the root entry is no volume, although TRUtility::listMountedVolumesPaths
    // starts with "/".
    EXPECT_FALSE(MountTable::isVolume(entries.at(0)));
    EXPECT_TRUE(MountTable::isVolume(entries.at(1)));
    EXPECT_FALSE(MountTable::isVolume({QStringLiteral("/mnt/ram"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs")}));
    // A real disk partition is not enough either: mount points below /boot are ruled out by their
    // place.
    EXPECT_FALSE(MountTable::isVolume({QStringLiteral("/boot/efi"), QStringLiteral("/dev/vda1"), QStringLiteral("vfat")}));
}
