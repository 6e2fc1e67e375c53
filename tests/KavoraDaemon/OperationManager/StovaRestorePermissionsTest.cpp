/*
 * Runs the permission change on real files in a temporary folder and compares their modes
 * afterwards. Files are first set to a known mode, then listed to changeRestoreLocationPermission
 * with a user and a location, and the returned count is checked as well. The user is the one
 * running the test, or a name without an account, for which nothing may change.
 */
#include "KavoraDaemon/OperationManager/StovaRestorePermissions.h"
#include "tests/Support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat status {};
    // lstat looks at a link itself, not its target. The mask keeps the set-id bits beside the nine
    // rights, and a failed call gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

void setMode(const QString &path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

QString currentUser()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

// Restored copies that came back writable by others, or set-id, keep only
// their owner's write right; what lies outside the location, and what a
// link at a restored file's place names, is left as it is.
TEST(StovaRestorePermissions, RestoredFilesKeepTheirOwnersRightsOnly)
{
    TempRoot root;
    const QString location = root.filePath(QStringLiteral("Restored"));
    const QString open = root.writeFile(QStringLiteral("Restored/a/open.txt"), "words");
    const QString tool = root.writeFile(QStringLiteral("Restored/a/tool"), "#!");
    const QString plain = root.writeFile(QStringLiteral("Restored/a/plain.txt"), "words");
    const QString outside = root.writeFile(QStringLiteral("elsewhere.txt"), "not restored");
    const QString linked = root.writeFile(QStringLiteral("target.txt"), "a link's target");
    const QString link = location + QStringLiteral("/a/link.txt");
    ASSERT_TRUE(QFile::link(linked, link));
    setMode(open, 0666);
    setMode(tool, 04775);
    setMode(plain, 0644);
    setMode(outside, 0666);
    setMode(linked, 0666);

    // Two of the seven paths change: 0666 loses the write right of group and others and becomes
    // 0644, and 04775 also loses set-user-id and becomes 0755. The plain file already fits; the
    // link, the two namings of the outside file and the missing file are not counted.
    const int changed = StovaRestorePermissions::changeRestoreLocationPermission(
        currentUser(), location, {open, tool, plain, link, outside, location + QStringLiteral("/../elsewhere.txt"),
                                  location + QStringLiteral("/a/missing.txt")});
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(modeOf(open), 0644u);
    EXPECT_EQ(modeOf(tool), 0755u);
    EXPECT_EQ(modeOf(plain), 0644u);
    EXPECT_EQ(modeOf(outside), 0666u);
    EXPECT_EQ(modeOf(linked), 0666u);
}

TEST(StovaRestorePermissions, AnUnknownProfileChangesNothing)
{
    TempRoot root;
    const QString file = root.writeFile(QStringLiteral("Restored/open.txt"), "words");
    setMode(file, 0666);
    EXPECT_EQ(StovaRestorePermissions::changeRestoreLocationPermission(QStringLiteral("no-such-user-here"),
                                                                       root.filePath(QStringLiteral("Restored")), {file}),
              0);
    EXPECT_EQ(modeOf(file), 0666u);
}
