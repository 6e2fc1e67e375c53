// The small helpers of the toolbox and of path lists and selections: tables
// of texts, dates, items on disk and volumes of a test mount table.
#include "CommonSources/Utility/KVCollectionExtensions.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/ProcessTable.h"
#include "tests/Support/TempRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(TRUtilityHelpers, TextsMadeFitOrChecked)
{
    // The two results do not depend on each other. validateText drops characters and never
    // rejects: letters, digits, "_", "-" and the en dash stay, while spaces, dots, "@" and quotes
    // go. So "a@@b.test" is no valid address but still becomes "abtest".
    const struct
    {
        const char *text;
        bool validEmail;
        const char *validated;
    } cases[] = {{"a.b@example.test", true, "abexampletest"},
                 {"a+b@example.test", true, "abexampletest"},
                 {"o'neil!x@example.test", true, "oneilxexampletest"},
                 {"@example.test", false, "exampletest"},
                 {"a b@example.test", false, "abexampletest"},
                 {"a,b@example.test", false, "abexampletest"},
                 {"a;b@example.test", false, "abexampletest"},
                 {"\"a\"@example.test", false, "aexampletest"},
                 {"a\tb@example.test", false, "abexampletest"},
                 {"a@example", false, "aexample"},
                 {"a@.test", false, "atest"},
                 {"a@@b.test", false, "abtest"},
                 {"my desk_1-2\u2013x", false, "mydesk_1-2\u2013x"},
                 {"", false, ""}};
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(TRUtility::isValidEmailID(text), c.validEmail) << c.text;
        EXPECT_EQ(TRUtility::validateText(text), QString::fromUtf8(c.validated)) << c.text;
    }
    // Non-ASCII letters are no part of an address the service takes.
    EXPECT_TRUE(TRUtility::isEmailID(QStringLiteral("\u00e9@example.test")));
    EXPECT_FALSE(TRUtility::isValidEmailID(QStringLiteral("\u00e9@example.test")));

    // A private cloud's details map its web host's address; without a
    // mapping (or an address) the address stands.
    const QVariantMap details{{QStringLiteral("10.0.0.5"), QStringLiteral("cloud.example.test")},
                              {QStringLiteral("10.0.0.6"), QString()},
                              {QString(), QStringLiteral("nowhere.example.test")}};
    const struct
    {
        const char *address;
        const char *mapped;
    } hosts[] = {{"10.0.0.5", "cloud.example.test"}, {"10.0.0.6", "10.0.0.6"}, {"10.0.0.7", "10.0.0.7"}, {"", ""}};
    for (const auto &c : hosts)
        EXPECT_EQ(TRUtility::getWebSvrIP(details, QLatin1String(c.address)), QLatin1String(c.mapped)) << c.address;

    // A leading slash survives when something follows the removed component: "/a/b/c" becomes
    // "/b/c", while "a/b" becomes "b". A path of one component leaves nothing.
    const struct
    {
        const char *path;
        const char *rest;
    } paths[] = {{"/a/b/c", "/b/c"}, {"a/b", "b"}, {"/a", ""}, {"a", ""}, {"", ""}};
    for (const auto &c : paths)
        EXPECT_EQ(KVCollectionExtensions::removeFirstPathComponent(QLatin1String(c.path)), QLatin1String(c.rest)) << c.path;

    EXPECT_EQ(TRUtility::getJSONstringFromObject(QVariantMap{{QStringLiteral("a"), 1}}), QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(TRUtility::getJSONstringFromObject(QVariantList{QStringLiteral("x")}), QStringLiteral("[\"x\"]"));
    // Only maps and lists are turned into JSON here; a bare text gives a null string.
    EXPECT_TRUE(TRUtility::getJSONstringFromObject(QStringLiteral("text")).isNull());
    // The value is 5 * 1024^3 and needs more than 32 bits; cut to 32 bits it would come out as
    // 1073741824.
    EXPECT_EQ(TRUtility::formatedFileSize(QVariant(qlonglong(5368709120))), quint64(5368709120));
    // A negative size becomes 0 instead of wrapping to a huge unsigned number.
    EXPECT_EQ(TRUtility::formatedFileSize(QVariant(-3)), quint64(0));
    EXPECT_EQ(TRUtility::formatedFileSize(QVariant(QStringLiteral("12"))), quint64(12));
    // The two parts are escaped by different rules: the text for HTML ("<" becomes "&lt;") and the
    // address as a URL (the space becomes "%20").
    EXPECT_EQ(KVCollectionExtensions::hyperlinkFromString(QStringLiteral("a<b"), QUrl(QStringLiteral("https://x.test/p q"))),
              QStringLiteral("<a href=\"https://x.test/p%20q\" style=\"color: blue;\">a&lt;b</a>"));
    EXPECT_FALSE(TRUtility::GetMachineHardwareName().isEmpty());
}

TEST(TRUtilityHelpers, PathListsAndSelections)
{
    QStringList list{QString(), QStringLiteral("a"), QString()};
    // The list is changed in place, and the result is the number of entries removed, not of those
    // left.
    EXPECT_EQ(KVCollectionExtensions::filterEmptyEntries(list), 2);
    EXPECT_EQ(list, QStringList{QStringLiteral("a")});

    const QStringList set{QStringLiteral("/home/alice/Docs/a.txt"), QStringLiteral("/home/bob/b.txt")};
    const struct
    {
        const char *prefix;
        const char *found;
    } prefixes[] = {{"/home/alice/Docs", "/home/alice/Docs/a.txt"},
                    // Not there: its parent folders are tried while they keep two components.
                    {"/home/alice/Music/x", "/home/alice/Docs/a.txt"},
                    {"/srv/x/y", ""},
                    {"/home", ""}};
    // For /home/alice/Music/x the search falls back to /home/alice/Music and then to /home/alice,
    // which matches the file in Docs. /srv/x/y stops at /srv/x. /home has a single component and
    // finds nothing, although both entries begin with it.
    for (const auto &c : prefixes)
        EXPECT_EQ(KVCollectionExtensions::objectWithPrefix(set, QLatin1String(c.prefix)), QLatin1String(c.found)) << c.prefix;
    // This variant has no lower limit on components and returns both entries.
    EXPECT_EQ(KVCollectionExtensions::objectsWithPrefix(set, QStringLiteral("/home/")).size(), 2);

    QStringList order{QStringLiteral("a"), QStringLiteral("d")};
    KVCollectionExtensions::insertObjectsFromArray(order, {QStringLiteral("b"), QStringLiteral("c")}, 1);
    EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

    const QVariantMap before{{QStringLiteral("/a"), true}, {QStringLiteral("/b"), QStringLiteral("1")}, {QStringLiteral("/c"), 0}};
    const QVariantMap after{{QStringLiteral("/a"), 1}, {QStringLiteral("/b"), false}, {QStringLiteral("/d"), true}};
    // Values are compared as selections, not by type: true and 1 are equal, so /a is unchanged. /c
    // was unselected and is now absent, which is no change either. /b went from "1" to false, and
    // /d is newly selected.
    EXPECT_EQ(KVCollectionExtensions::modifiedEntriesInDictionary(before, after).keys(), (QStringList{QStringLiteral("/b"), QStringLiteral("/d")}));
    // Here the kind of value does matter: the true of /a is not found by the text "1".
    EXPECT_EQ(KVCollectionExtensions::allKeysThatContainValue(before, QStringLiteral("1")), QStringList{QStringLiteral("/b")});
    QVariantMap selection = before;
    // Entries that count as false are removed in place, so /c with its 0 goes, while true and "1"
    // both stay.
    KVCollectionExtensions::filterUnselectedEntries(selection);
    EXPECT_EQ(selection.keys(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));

    // The total is kept outside the map and outlives a test, so it has to be set to 0 before
    // counting.
    KVCollectionExtensions::setTotalSizeValue(0);
    QVariantMap sizes;
    KVCollectionExtensions::setSizeObject(sizes, 10, QStringLiteral("/a"));
    KVCollectionExtensions::setSizeObject(sizes, 10, QStringLiteral("/a"));
    KVCollectionExtensions::setSizeObject(sizes, 5, QStringLiteral("/b"));
    // Setting the same size for /a a second time adds nothing: 10 + 0 + 5 = 15.
    EXPECT_EQ(KVCollectionExtensions::totalSizeValue(), 15.0);

    // This ties the test to the name of its executable; renaming the test program means changing
    // the name here and in the checks further down.
    EXPECT_EQ(KVCollectionExtensions::fullNameForPID(getpid()), QStringLiteral("CommonUtilityTests"));
    EXPECT_TRUE(KVCollectionExtensions::fullNameForPID(0).isEmpty());
    EXPECT_EQ(TRUtility::infoForPID(getpid()).value(QStringLiteral("uid")).toLongLong(), qint64(getuid()));
    EXPECT_TRUE(TRUtility::infoForPID(-1).isEmpty());
    // ctest runs other cases of this program side by side: any of them may
    // answer, and one that ended since is no longer in the table.
    const qint64 found = TRUtility::getPIdOfProcess(QStringLiteral("CommonUtilityTests"));
    ASSERT_GT(found, 0);
    const auto info = ProcessTable::process(pid_t(found));
    // One of three things must hold: the process found is this one, it has ended meanwhile, or its
    // entry carries the name as ProcessTable::shortName gives it.
    EXPECT_TRUE(found == qint64(getpid()) || !info || info->name == ProcessTable::shortName(QStringLiteral("CommonUtilityTests")))
        << found;
    EXPECT_EQ(TRUtility::getPIdOfProcess(QStringLiteral("no-such-program-here")), -1);
}

TEST(TRUtilityHelpers, DatesOfTheServerAndOfFiles)
{
    // Each refused text breaks one rule: no seconds, month 13, letters for the year, a sign or a
    // space where a digit belongs, and February 29 in 2026, which is no leap year. Sign and space
    // need a check of their own, because common number parsers accept "+3" and " 6". A fraction of
    // a second is allowed.
    const struct
    {
        const char *text;
        bool valid;
    } cases[] = {{"2026-03-04 05:06:07", true},  {"2026-03-04 05:06", false},      {"2026-13-04 05:06:07", false},
                 {"yyyy-03-04 05:06:07", false}, {"2026-+3-04 05:06:07", false},   {"2026-03-04 05: 6:07", false},
                 {"2026-02-29 05:06:07", false}, {"2026-03-04 05:06:07.250", true}};
    for (const auto &c : cases) {
        EXPECT_EQ(TRUtility::dateFromString(QLatin1String(c.text)).isValid(), c.valid) << c.text;
        EXPECT_EQ(TRUtility::serverDateFromString(QLatin1String(c.text)).isValid(), c.valid) << c.text;
    }
    // The server's text is read as UTC, so the hour stays 05 whatever time zone the machine is set
    // to.
    EXPECT_EQ(TRUtility::serverDateFromString(QStringLiteral("2026-03-04 05:06:07")).toUTC().toString(Qt::ISODate),
              QStringLiteral("2026-03-04T05:06:07Z"));
    // One second before the epoch is a valid date with the value -1, so -1 must not be taken as a
    // mark for failure.
    EXPECT_EQ(TRUtility::serverDateFromString(QStringLiteral("1969-12-31 23:59:59")).toSecsSinceEpoch(), -1);
    // 2000 is a leap year because it divides by 400. February 29 is day 11016 after the epoch, and
    // 11016 * 86400 = 951782400.
    EXPECT_EQ(TRUtility::serverDateFromString(QStringLiteral("2000-02-29 00:00:00")).toSecsSinceEpoch(), 951782400);

    TempRoot root;
    const QString file = root.writeFile(QStringLiteral("f.txt"), "x");
    const QDateTime modified = QFileInfo(file).lastModified();
    // The format stops at whole seconds, while the time of a file can carry a fraction. The
    // comparison has to ignore that fraction, or the equal case below would not give 0.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The sign is seen from the text: 1 when its date is later than the file's, -1 when it is
    // earlier.
    EXPECT_EQ(TRUtility::compareDate(modified.addSecs(60).toString(format), file), 1);
    EXPECT_EQ(TRUtility::compareDate(modified.addSecs(-60).toString(format), file), -1);
    EXPECT_EQ(TRUtility::compareDate(modified.toString(format), file), 0);
    // An unreadable date and a missing file also give 0, so 0 alone does not prove that the two
    // times are equal.
    EXPECT_EQ(TRUtility::compareDate(QStringLiteral("2026"), file), 0);
    EXPECT_EQ(TRUtility::compareDate(modified.addSecs(60).toString(format), root.filePath(QStringLiteral("gone"))), 0);

    const QDateTime fiveAM = TRUtility::getDefault5AMDateValue();
    // The value is 5:00 of the current day, also when that hour has already passed.
    EXPECT_EQ(fiveAM.date(), QDate::currentDate());
    EXPECT_EQ(fiveAM.time(), QTime(5, 0, 0));
    // The pattern asks for a month of three Latin letters, two digits for the day and an AM or PM
    // mark, as in "Mar 04, 2026 05:06:07 AM", so the text must not follow the language of the
    // machine.
    EXPECT_TRUE(TRUtility::getSessionLogDisplayTime().contains(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d\\d, \\d{4} \\d\\d:\\d\\d:\\d\\d (AM|PM)$"))))
        << qPrintable(TRUtility::getSessionLogDisplayTime());
}

TEST(TRUtilityHelpers, ItemsOnDiskAndExclusionTotals)
{
    TempRoot root;
    const QString file = root.writeFile(QStringLiteral("docs/a.txt"), "0123456789");
    root.writeFile(QStringLiteral("cache/b.bin"), QByteArray(100, 'b'));
    root.writeFile(QStringLiteral("cache/sub/c.bin"), QByteArray(50, 'c'));
    QDir().mkpath(root.filePath(QStringLiteral("Tool.app/Contents")));
    QDir().mkpath(root.filePath(QStringLiteral("empty")));
    QFile::link(root.filePath(QStringLiteral("docs")), root.filePath(QStringLiteral("to-docs")));
    QFile::link(root.filePath(QStringLiteral("docs/a.txt")), root.filePath(QStringLiteral("to-a.txt")));
    // oneItem is the result of isMacDirectory, which is true for a file and false for every folder
    // here, "Tool.app" included. A file and a missing path both count as empty folders, so "empty"
    // does not mean that a folder exists. Links are followed: "to-docs" answers like "docs", and
    // "to-a.txt" like the file.
    const struct
    {
        const char *path;
        bool oneItem;
        bool empty;
    } items[] = {{"docs/a.txt", true, true}, {"docs", false, false}, {"Tool.app", false, false}, {"empty", false, true}, {"gone", false, true},
                 {"to-docs", false, false}, {"to-a.txt", true, true}};
    for (const auto &c : items) {
        EXPECT_EQ(TRUtility::isMacDirectory(root.filePath(QLatin1String(c.path))), c.oneItem) << c.path;
        EXPECT_EQ(TRUtility::isEmptyFolder(root.filePath(QLatin1String(c.path))), c.empty) << c.path;
    }
    EXPECT_TRUE(TRUtility::hasReadPermissionForFile(file));
    EXPECT_TRUE(TRUtility::hasReadPermissionForFile(QStringLiteral("/")));
    // Permission bits do not hold back root, so the refusal can only be seen by another user.
    if (getuid() != 0) {
        // Only the folder loses its read bit; the mode of the file stays as it was. The answer for
        // a file therefore depends on its folder as well.
        QFile::setPermissions(root.filePath(QStringLiteral("docs")), QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(TRUtility::hasReadPermissionForFile(file));
        QFile::setPermissions(root.filePath(QStringLiteral("docs")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    EXPECT_EQ(TRUtility::md5HashOfFilePath(file), QString::fromLatin1(QCryptographicHash::hash("0123456789", QCryptographicHash::Md5).toHex()));
    EXPECT_TRUE(TRUtility::md5HashOfFilePath(root.filePath(QStringLiteral("gone"))).isEmpty());

    // The same file is marked false in one kind and true in the other; each total reads its own
    // map, so the file counts for the user's exclusions alone.
    const QVariantMap excluded{{QStringLiteral("acc"),
                                QVariantMap{{QStringLiteral("Default Exclusion"),
                                             QVariantMap{{root.filePath(QStringLiteral("cache")), true}, {file, false}}},
                                            {QStringLiteral("User specified Exclusion"),
                                             QVariantMap{{file, true}, {root.filePath(QStringLiteral("gone")), true}}}}}};
    // A folder counts its files and the folders inside it by their own sizes.
    const quint64 subFolder = quint64(QFileInfo(root.filePath(QStringLiteral("cache/sub"))).size());
    EXPECT_EQ(TRUtility::totalSizeOfDefaultExclusionForUser(QStringLiteral("acc"), excluded), 150 + subFolder);
    // The file gives its 10 bytes, and the missing path adds nothing.
    EXPECT_EQ(TRUtility::totalSizeOfUserExclusionForUser(QStringLiteral("acc"), excluded), quint64(10));
    EXPECT_EQ(TRUtility::totalSizeOfUserExclusionForUser(QString(), excluded), quint64(0));
    EXPECT_EQ(TRUtility::totalSizeOfDefaultExclusionForUser(QStringLiteral("acc"), {}), quint64(0));
}

TEST(TRUtilityHelpers, VolumesOfTheMountTable)
{
    TempRoot root;
    const QString usb = root.filePath(QStringLiteral("media/alice/Stick"));
    const QString share = root.filePath(QStringLiteral("mnt/share"));
    const QString disk = root.filePath(QStringLiteral("media/alice/Disk"));
    for (const QString &folder : {usb, share, disk})
        QDir().mkpath(folder);
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
                   "21 27 0:20 / /proc rw - proc proc rw\n"
                   "70 27 8:17 / " + usb.toUtf8() + " rw - vfat /dev/sdb1 rw\n"
                   "71 27 0:60 / " + share.toUtf8() + " rw - nfs4 nas:/export rw\n"
                   "72 27 8:33 / " + disk.toUtf8() + " rw - ext4 /dev/sdc1 rw\n");
    // The last path lies below no mount but the root, so its answers come from the root's entry:
    // ext4, neither network nor FAT.
    const struct
    {
        QString path;
        bool network;
        bool fat;
        const char *type;
    } cases[] = {{usb + QStringLiteral("/a.txt"), false, true, "vfat"},
                 {share + QStringLiteral("/b"), true, false, "nfs4"},
                 {disk, false, false, "ext4"},
                 {root.filePath(QStringLiteral("home")), false, false, "ext4"}};
    for (const auto &c : cases) {
        EXPECT_EQ(TRUtility::isNetworkVolume(c.path), c.network) << qPrintable(c.path);
        EXPECT_EQ(TRUtility::isFATFileSystem(c.path), c.fat) << qPrintable(c.path);
        EXPECT_EQ(TRUtility::getExternalVolumeInfo(c.path), QLatin1String(c.type)) << qPrintable(c.path);
    }
    // The share passes as a network volume. This tree has no device tree, so the USB side is not
    // tested here.
    EXPECT_TRUE(TRUtility::isConnectedViaNetworkOrUSB(share));
    EXPECT_FALSE(TRUtility::isConnectedViaNetworkOrUSB(root.filePath(QStringLiteral("home"))));
    // Both lists hold the two disks below the media folder in the order of the table; the root,
    // /proc and the share are left out.
    EXPECT_EQ(TRUtility::getListOfVolume(), (QStringList{usb, disk}));
    EXPECT_EQ(TRUtility::getLocalDrive(), (QStringList{usb, disk}));
}

// Lists kept as keyed archives: what is written reads back, a file written
// before by hand in the archive's plain-text form reads as the same list,
// and no path, a missing file, a file of other bytes and a folder read as
// nothing.
TEST(TRUtilityHelpers, ListsKeptAsKeyedArchives)
{
    TempRoot root;
    const QString path = root.filePath(QStringLiteral("list.plist"));
    const QVariantList list{QStringLiteral("/a"), QStringLiteral("/b c"), qlonglong(7)};
    // With no mask in force, the mode of the file is what the writer asked for. Under a usual
    // mask, a file created too openly could have some of its bits hidden.
    const mode_t previous = ::umask(0);
    ASSERT_TRUE(KVCollectionExtensions::writeToArchivedFile(list, path, QStringLiteral("Paths"), 0600));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask 07777 cuts off the bits for the file type, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(KVCollectionExtensions::initWithContentsOfArchivedFile(path, QStringLiteral("Paths")), list);
    // A readable archive without the key gives an empty list, whereas a file that cannot be read
    // gives no value at all. Callers have to test has_value() to tell the two apart.
    const auto otherKey = KVCollectionExtensions::initWithContentsOfArchivedFile(path, QStringLiteral("Other"));
    ASSERT_TRUE(otherKey.has_value());
    EXPECT_TRUE(otherKey->isEmpty());

    // Each CF$UID is an index into $objects. The key "Paths" leads to entry 1, the array, whose
    // members are entries 2 and 3, the two texts; entry 4 describes its class, and entry 0 stands
    // for null.
    const QString old = root.writeFile(
        QStringLiteral("old.plist"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>$archiver</key><string>NSKeyedArchiver</string>"
        "<key>$version</key><integer>100000</integer>"
        "<key>$top</key><dict><key>Paths</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>"
        "<key>$objects</key><array><string>$null</string>"
        "<dict><key>NS.objects</key><array><dict><key>CF$UID</key><integer>2</integer></dict>"
        "<dict><key>CF$UID</key><integer>3</integer></dict></array>"
        "<key>$class</key><dict><key>CF$UID</key><integer>4</integer></dict></dict>"
        "<string>/old</string><string>/older</string>"
        "<dict><key>$classname</key><string>NSArray</string>"
        "<key>$classes</key><array><string>NSArray</string><string>NSObject</string></array></dict>"
        "</array></dict></plist>\n");
    EXPECT_EQ(KVCollectionExtensions::initWithContentsOfArchivedFile(old, QStringLiteral("Paths")),
              (QVariantList{QStringLiteral("/old"), QStringLiteral("/older")}));

    EXPECT_FALSE(KVCollectionExtensions::writeToArchivedFile(list, QString(), QStringLiteral("Paths"), 0600));
    EXPECT_FALSE(KVCollectionExtensions::initWithContentsOfArchivedFile(QString(), QStringLiteral("Paths")));
    EXPECT_FALSE(KVCollectionExtensions::initWithContentsOfArchivedFile(root.filePath(QStringLiteral("missing")),
                                                                        QStringLiteral("Paths")));
    // The content starts like a binary property list but has no valid body, so recognising the
    // header must not be enough.
    EXPECT_FALSE(KVCollectionExtensions::initWithContentsOfArchivedFile(
        root.writeFile(QStringLiteral("broken.plist"), "bplist00 broken"), QStringLiteral("Paths")));
    EXPECT_FALSE(KVCollectionExtensions::initWithContentsOfArchivedFile(root.path(), QStringLiteral("Paths")));
}

// Only a child this program started, and has not reaped, is ever stopped:
// an id of another program's process, or of a child already waited for
// (which the system may give again), is refused and left alone.
// Processes are found by name for any owner (the daemon runs as root, the
// application as its user), and named by their program, not by the
// kernel's name cut to 15 bytes.
TEST(TRUtilityHelpers, ProcessesAreFoundOfAnyOwnerAndNamedByTheirProgram)
{
    // The name has 18 characters, more than the 15 bytes the kernel keeps, so it cannot have come
    // from the kernel's short name.
    EXPECT_EQ(TRUtility::infoForPID(getpid()).value(QStringLiteral("name")).toString(), QStringLiteral("CommonUtilityTests"));
    EXPECT_TRUE(TRUtility::getBSDProcessList().contains(QStringLiteral("CommonUtilityTests")));

    // A process of another owner than the caller's, under a kernel name of
    // its own: a root caller looks at one of nobody's, any other caller at
    // one it started.
    const QByteArray unique = "kvfind" + QByteArray::number(getpid() % 100000000);
    // Starts a child under the given kernel name and returns its id, or -1 when any step fails.
    // The child writes a byte only after the rename, so once this returns, a lookup by name cannot
    // come too early.
    const auto startNamed = [](const QByteArray &name) {
        int ready[2];
        if (::pipe(ready) != 0)
            return pid_t(-1);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            // A child that cannot give up root ends without writing its byte, which the parent
            // sees as a failed start.
            if (::getuid() == 0 && ::setuid(65534) != 0)
                ::_exit(1);
            ::prctl(PR_SET_NAME, name.constData());
            (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own writing end by now. Otherwise this read would wait forever
        // for a child that ended without writing, instead of returning 0.
        const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return started ? child : pid_t(-1);
    };
    // The name is "kvfind" and at most 8 digits, since the id is taken modulo 100000000. That
    // makes 14 bytes at most, so the kernel stores it uncut and the whole name can be found.
    const pid_t other = startNamed(unique);
    ASSERT_GT(other, 0);
    const pid_t daemon = startNamed("KavoraDaemon");
    ASSERT_GT(daemon, 0);
    const struct
    {
        QString name;
        bool found;
    } cases[] = {{QString::fromLatin1(unique), true}, {QString::fromLatin1(unique).chopped(1), false},
                 {QString::fromLatin1(unique) + QLatin1Char('x'), false}, {QString(), false}};
    // Names must match in full: one character less or one more finds nothing and gives -1.
    for (const auto &c : cases) {
        const qint64 found = TRUtility::getPIdOfProcess(c.name);
        EXPECT_EQ(found, c.found ? qint64(other) : qint64(-1)) << qPrintable(c.name);
    }
    // The daemon's process by the installed daemon's name, of any owner.
    EXPECT_TRUE(TRUtility::areKavoraRootAppsRunning());
    const QVariantMap info = TRUtility::infoForPID(other);
    EXPECT_EQ(info.value(QStringLiteral("uid")).toLongLong(), ::getuid() == 0 ? 65534 : qint64(::getuid()));
    // The child was forked without starting another program, so its executable is still this test,
    // whatever its kernel name says.
    EXPECT_EQ(info.value(QStringLiteral("name")).toString(), QStringLiteral("CommonUtilityTests"));
    // Both children wait in pause() and would outlive the test. They are waited for as well, so
    // that no ended entry stays in the process table.
    for (const pid_t child : {other, daemon}) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

TEST(TRUtilityHelpers, OnlyAnOwnChildThatHasNotBeenReapedIsKilled)
{
    // The child does nothing until a signal ends it, so its exit status shows whether the kill
    // arrived.
    const auto startChild = [] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        return child;
    };
    // Waits for the child to end and is true only if SIGKILL ended it. The call also collects the
    // child, so its id must not be used afterwards.
    const auto killedBySignal = [](pid_t child) {
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };

    // No action for an id below 1.
    for (const qint64 pid : {qint64(0), qint64(-1), qint64(-42)}) {
        // To the kernel, 0 means the caller's own group and -1 every process it may signal, so
        // such ids have to be stopped before kill() is reached. The result 0 means that nothing
        // was done, and the untouched errno shows that no call failed.
        errno = 0;
        EXPECT_EQ(TRUtility::killProcess(pid), 0) << pid;
        EXPECT_EQ(errno, 0) << pid;
    }

    // A running child, a stopped one, and one that has ended but is not yet
    // waited for: each is signalled and its end is still its owner's to collect.
    const pid_t running = startChild();
    const pid_t stopped = startChild();
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
    siginfo_t info{};
    // kill() returns before the child has really stopped, so the test waits for it. WNOWAIT leaves
    // the state in place, and the child can still be waited for later.
    ASSERT_EQ(::waitid(P_PID, id_t(stopped), &info, WSTOPPED | WNOWAIT), 0);
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(3);
    // Waits for the end without collecting it, so killProcess meets a child that has ended but
    // still holds its id.
    ASSERT_EQ(::waitid(P_PID, id_t(ended), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(TRUtility::killProcess(running), 0);
    EXPECT_TRUE(killedBySignal(running));
    // SIGKILL also ends a stopped process; it need not be continued first.
    EXPECT_EQ(TRUtility::killProcess(stopped), 0);
    EXPECT_TRUE(killedBySignal(stopped));
    EXPECT_EQ(TRUtility::killProcess(ended), 0);
    int status = 0;
    // A signal to a child that has already ended changes nothing, so its own exit code 3 is still
    // there. This wait also frees the id, which the refusal below depends on.
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "an ended child keeps its own end";

    // A child already reaped, this program's parent and a grandchild (a
    // process of its own child, not its own) are left alone.
    EXPECT_EQ(TRUtility::killProcess(ended), -1);
    EXPECT_EQ(TRUtility::killProcess(::getppid()), -1);
    // Only the child in the middle learns the id of the grandchild from fork(), so it passes the
    // number back through this pipe.
    int handOver[2];
    ASSERT_EQ(::pipe(handOver), 0);
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::pause();
            ::_exit(0);
        }
        (void)::write(handOver[1], &grandchild, sizeof grandchild);
        ::pause();
        ::_exit(0);
    }
    pid_t grandchild = 0;
    // The read blocks until the id has been written, so the grandchild exists before the check
    // below.
    ASSERT_EQ(::read(handOver[0], &grandchild, sizeof grandchild), ssize_t(sizeof grandchild));
    ::close(handOver[0]);
    ::close(handOver[1]);
    EXPECT_EQ(TRUtility::killProcess(grandchild), -1);
    // Signal 0 delivers nothing and only reports whether the process exists.
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the grandchild still runs";
    ::kill(grandchild, SIGKILL);
    // The one in the middle is this program's own child, so it may be stopped. The grandchild had
    // to be ended directly above, because killProcess refuses it.
    EXPECT_EQ(TRUtility::killProcess(middle), 0);
    EXPECT_TRUE(killedBySignal(middle));
}

// The storage tool is given the port a port file keeps, and only a port:
// anything else in the file, or a file of more than a port's length,
// leaves the tool on 443.
TEST(TRUtilityHelpers, ThePortFileGivesTheToolOnlyAPort)
{
    TempRoot root;
    const QString details = root.filePath(QStringLiteral("share/LastUserLoginDetails.plist"));
    // The port file is sought next to the login details. The details file itself is never made
    // here; only its folder is needed.
    const QString portFile = TRUtility::storageToolPortFile(details);
    EXPECT_EQ(portFile, root.filePath(QStringLiteral("share/port.txt")));
    QDir().mkpath(QFileInfo(portFile).path());
    // White space around the number is dropped, but the rest must be a plain port from 1 to 65535:
    // a leading zero or any further text rejects the whole content, so the file cannot add an
    // argument of its own. Length counts before trimming: 60 spaces and 4 digits make 64 bytes and
    // pass, 70 and 4 make 74 and do not.
    const struct
    {
        QByteArray kept;
        const char *argument;
    } cases[] = {{"8443", "--port=8443"},
                 {"8443\n", "--port=8443"},
                 {" 9443 ", "--port=9443"},
                 {"65535", "--port=65535"},
                 {"0", "--port=443"},
                 {"65536", "--port=443"},
                 {"08443", "--port=443"},
                 {"8443 --proxy=elsewhere", "--port=443"},
                 {QByteArray(60, ' ') + "8443", "--port=8443"},
                 {QByteArray(70, ' ') + "8443", "--port=443"},
                 {"", "--port=443"}};
    for (const auto &c : cases) {
        QFile file(portFile);
        // Truncating removes the previous case, which may have been longer, and the close below
        // writes the buffer out before portParam reads the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.kept);
        file.close();
        EXPECT_EQ(TRUtility::portParam(portFile), QLatin1String(c.argument)) << c.kept.constData();
    }
    QFile::remove(portFile);
    // A missing file falls back to 443 in the same way as unusable content.
    EXPECT_EQ(TRUtility::portParam(portFile), QStringLiteral("--port=443"));
}
