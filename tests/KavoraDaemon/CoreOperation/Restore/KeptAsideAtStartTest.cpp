// What a daemon's restore kept aside when the daemon died comes back at the
// daemon's next start, from the record in root's own folder, with the
// profile's rights: a folder of hers gets its file back under its name; a
// folder she may not write keeps what lies there, and its record waits.
#include "KavoraDaemon/CoreOperation/KVDaemonKeptAside.h"
#include "RestoreTestSupport.h"
#include "tests/Support/KeptAsideNames.h"
#include "tests/Support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeAs(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(DaemonKeptAside, TheStartSettlesWhatADeadRestoreKeptAsideWithTheProfilesRights)
{
    if (!RestoreTestRoot::runningAsRoot())
        GTEST_SKIP() << "taking a profile's rights needs root";
    RestoreTestRoot root;
    const TestProcesses::RunningAndEnded makers;
    ASSERT_TRUE(makers.made());
    const pid_t died = makers.ended;

    // Her folder, with the only copy of her letter moved aside.
    const QString hers = root.makeUserFolder(root.home() + QStringLiteral("/Letters"));
    root.writeUserFile(keptAsidePath(hers, "letter.txt", died), "her only copy");
    // A folder of root's alone that a record of hers names too: her rights
    // cannot write there, so nothing there changes.
    const QString roots = root.path(QStringLiteral("srv/private"));
    writeAs(keptAsidePath(roots, "secret.txt", died), "root's");
    ASSERT_EQ(::chmod(QFile::encodeName(roots).constData(), 0700), 0);
    // A recorded folder she put a link of hers in the place of, to another
    // folder of hers holding a second name: her rights could settle the
    // folder the link names, so only the link not being followed keeps it.
    const QString elsewhere = root.makeUserFolder(root.home() + QStringLiteral("/Elsewhere"));
    root.writeUserFile(keptAsidePath(elsewhere, "draft.txt", died), "kept where the link points");
    const QString linked = root.home() + QStringLiteral("/Drafts");
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    ASSERT_EQ(::lchown(QFile::encodeName(linked).constData(), root.uid(), root.gid()), 0);

    const QString records = KVDaemonKeptAside::recordsFolder(QStringLiteral("alice"));
    ASSERT_FALSE(records.isEmpty());
    const QString record = records + QStringLiteral("/%1-1.txt").arg(died);
    writeAs(record, (hers + QLatin1Char('\n') + roots + QLatin1Char('\n') + linked + QLatin1Char('\n')).toUtf8());
    // A profile name that cannot be a folder gets no records folder.
    EXPECT_TRUE(KVDaemonKeptAside::recordsFolder(QStringLiteral("../alice")).isEmpty());

    const QStringList notes = KVDaemonKeptAside::settleAtStart();

    EXPECT_EQ(readFileBytes(hers + QStringLiteral("/letter.txt")), QByteArray("her only copy"))
        << notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(keptAsidePath(hers, "letter.txt", died)));
    EXPECT_EQ(QFileInfo(hers + QStringLiteral("/letter.txt")).ownerId(), root.uid());
    EXPECT_FALSE(QFileInfo::exists(roots + QStringLiteral("/secret.txt"))) << "root's folder was changed with root's rights";
    EXPECT_TRUE(QFileInfo::exists(keptAsidePath(roots, "secret.txt", died)));
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/draft.txt"))) << "the settling followed her link";
    EXPECT_EQ(readFileBytes(keptAsidePath(elsewhere, "draft.txt", died)), QByteArray("kept where the link points"));
    EXPECT_EQ(readFileBytes(record), (roots + QLatin1Char('\n') + linked + QLatin1Char('\n')).toUtf8())
        << "only the folders not read stay recorded";
    EXPECT_EQ(notes.filter(QStringLiteral("[alice] ")).size(), notes.size()) << notes.join(QLatin1Char('\n')).toStdString();
}
