// The archive cleanup's lists lie in the user's own account folder, where
// the root daemon writes them and later reads back the one the application
// names as deleted. Links alice plants at those lists, pointing at a file
// of root's, must lead root nowhere: root's file is neither written, read
// into her lists, nor removed.
#include "tests/e2e/HostileUser/OtherUsersPing.h"
#include "tests/e2e/HostileUser/PlantedFiles.h"
#include "tests/e2e/Support/RealUsersDaemonFixture.h"
#include "tests/e2e/Support/Listing/OlderAccountListing.h"
#include "Platform/PropertyList.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileUser : public RealUsersDaemonFixture
{
protected:
    QString accountFolder() const { return home() + QStringLiteral("/.local/share/kavora/acc"); }

    // A link of alice's at the name in her account folder.
    void plant(const QString &name, const QString &target) const
    {
        PlantedFiles::plantLink(accountFolder() + QLatin1Char('/') + name, target, {alice.uid, alice.gid});
    }

    // The account's old listing database, one row of each local path below
    // the computer folder "hostmac", which the computer-name state names.
    void writeOldListing(const QStringList &paths)
    {
        writePlist(QStringLiteral("var/lib/kavora/MultiplePCState.plist"),
                   QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("hostmac")}}}});
        ASSERT_TRUE(OlderAccountListing::writeListing(root.filePath(QStringLiteral("var/lib/kavora/LDB/acc/acc.tr")),
                                                      QStringLiteral("hostmac"), paths));
    }

    // The set the cleanup walks, data() as a folder, as the application
    // keeps it.
    void keepDataAsTheSet() const
    {
        const QString sizes = accountFolder() + QStringLiteral("/DedupBackupsetSize.plist");
        ASSERT_TRUE(PropertyList::writeFile(sizes, QVariantMap{{data(), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("0")}}}}));
        ASSERT_EQ(::chown(QFile::encodeName(sizes).constData(), alice.uid, alice.gid), 0);
    }

    // Alice's backup of kept.txt and gone.txt, after which she removes
    // gone.txt.
    void backUpAndRemoveOne()
    {
        addFile(QStringLiteral("kept.txt"), "kept");
        addFile(QStringLiteral("gone.txt"), "gone");
        signIn();
        handOverToAlice(home());
        backUpToTheEnd();
        ASSERT_TRUE(QFile::remove(data() + QStringLiteral("/gone.txt")));
    }

    // After alice's backup, an old listing of many files of the set that
    // are no longer on the disk; the listed paths.
    QStringList largeOldListingAfterABackup(int count)
    {
        backUpAndRemoveOne();
        if (HasFatalFailure())
            return {};
        keepDataAsTheSet();
        QStringList listed;
        listed.reserve(count);
        for (int i = 0; i < count; ++i)
            listed.append(data() + QStringLiteral("/old/%1/file-%2.txt").arg(i % 100).arg(i));
        writeOldListing(listed);
        return listed;
    }

    // A file of root's, mode 0600 in a folder of mode 0700, holding one line.
    QString rootOnlyFile(const QString &name)
    {
        const QString secrets = root.filePath(QStringLiteral("secrets"));
        QDir().mkpath(secrets);
        EXPECT_EQ(::chmod(QFile::encodeName(secrets).constData(), 0700), 0);
        const QString file = secrets + QLatin1Char('/') + name;
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("/root-only/line\n");
        out.close();
        EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        return file;
    }

    // The daemon's answer to a cleanup request; empty when none came.
    QString cleanupState()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            const QVariantMap message = client.receive(1000);
            if (message.value(QStringLiteral("type")) != QLatin1String("archiveCleanup"))
                continue;
            const QString state = message.value(QStringLiteral("data")).toMap().value(QStringLiteral("state")).toString();
            if (state != QLatin1String("FetchStart"))
                return state;
        }
        return QString();
    }
};

TEST_F(HostileUser, LinksAtTheCleanupListsLeadRootNowhere)
{
    backUpAndRemoveOne();
    ASSERT_FALSE(HasFatalFailure());

    const QString secrets = root.filePath(QStringLiteral("secrets"));
    QDir().mkpath(secrets);
    ASSERT_EQ(::chmod(QFile::encodeName(secrets).constData(), 0700), 0);
    const QString written = secrets + QStringLiteral("/written.txt");
    const QString listed = secrets + QStringLiteral("/listed.txt");
    for (const QString &file : {written, listed}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("/root-only/line\n");
        out.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    }
    plant(QStringLiteral("ArchiveCleanupFileList.txt"), written);
    plant(QStringLiteral("ArchiveCleanupDeletedFileList.txt"), written);

    startDaemon();
    const QVariantMap request{{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount}};
    QVariantMap start = request;
    start.insert(QStringLiteral("state"), QStringLiteral("start"));
    client.send(QStringLiteral("ArchiveCleanup"), start);
    EXPECT_FALSE(cleanupState().isEmpty());
    EXPECT_EQ(readAll(written), "/root-only/line\n") << "written through the link";

    // The list the application names as deleted is a link to root's file:
    // it is neither read into the cleanup table's removal nor removed.
    plant(QStringLiteral("ArchiveCleanupDeletedFileList.txt"), listed);
    QVariantMap deleted = request;
    deleted.insert(QStringLiteral("state"), QStringLiteral("deleted"));
    deleted.insert(QStringLiteral("filePath"), accountFolder() + QStringLiteral("/ArchiveCleanupDeletedFileList.txt"));
    client.send(QStringLiteral("ArchiveCleanup"), deleted);
    EXPECT_TRUE(waitFor([&] { return trace("AppInterfaceTrace.log").contains(QLatin1String("removeEntriesFromTrfile_cleanupfor file path")); },
                        30000))
        << trace("DaemonTrace.log").toStdString();
    stopDaemon();
    EXPECT_TRUE(QFile::exists(listed)) << "root's file was removed through the link";
    EXPECT_EQ(readAll(listed), "/root-only/line\n");
    EXPECT_EQ(readAll(written), "/root-only/line\n");
}

// The old listing's lists are written by root into alice's folder as well:
// her links at their names are taken away, never followed, root's file
// keeps its line, and the lists root makes in their place are hers, with
// the listed file she removed in the deleted-files list.
TEST_F(HostileUser, LinksAtTheOldListingsCleanupListsLeadRootNowhere)
{
    backUpAndRemoveOne();
    ASSERT_FALSE(HasFatalFailure());

    keepDataAsTheSet();
    writeOldListing({data() + QStringLiteral("/gone.txt"), data() + QStringLiteral("/kept.txt")});
    const QString written = rootOnlyFile(QStringLiteral("written.txt"));
    ASSERT_FALSE(HasFailure());
    const QStringList lists{QStringLiteral("ArchiveCleanupOldDBDeletedFileList.txt"), QStringLiteral("ArchiveCleanupOldDBTotalFileList.txt"),
                            QStringLiteral("ArchiveCleanupOldDbThumbnailList.txt")};
    for (const QString &name : lists)
        plant(name, written);

    startDaemon();
    QVariantMap start{{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount}, {QStringLiteral("state"), QStringLiteral("start")}};
    client.send(QStringLiteral("ArchiveCleanup"), start);
    EXPECT_EQ(cleanupState(), QStringLiteral("FetchComplete"));
    stopDaemon();
    EXPECT_EQ(readAll(written), "/root-only/line\n") << "written through a link";
    const QString deleted = accountFolder() + QLatin1Char('/') + lists.first();
    const QFileInfo made(deleted);
    EXPECT_FALSE(made.isSymLink());
    EXPECT_EQ(made.ownerId(), alice.uid);
    EXPECT_EQ(readAll(deleted), (data() + QStringLiteral("/gone.txt\n")).toUtf8());
    const QByteArray considered = readAll(accountFolder() + QLatin1Char('/') + lists.at(1));
    EXPECT_TRUE(considered.contains("/kept.txt") && considered.contains("/gone.txt")) << considered.constData();
    EXPECT_FALSE(QFileInfo(accountFolder() + QLatin1Char('/') + lists.at(2)).isSymLink()) << "a planted link stays";
}

// A cleanup of a large old listing runs off the command channel's thread:
// while it goes, a monitor's ping on another connection is answered in a
// small part of the run's time, and a second start of the same profile is
// refused on its own connection rather than writing the same lists at
// once, so the lists the run leaves hold each gone file exactly once.
TEST_F(HostileUser, ALargeCleanupLeavesTheChannelFreeAndASecondOfTheProfileIsRefused)
{
    constexpr int kListed = 200000;
    const QStringList listed = largeOldListingAfterABackup(kListed);
    ASSERT_FALSE(HasFailure());

    startDaemon();
    const QVariantMap start{{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                            {QStringLiteral("state"), QStringLiteral("start")}};
    client.send(QStringLiteral("ArchiveCleanup"), start);
    const auto nextState = [&](int timeoutMs) {
        for (QVariantMap message = client.receive(timeoutMs); !message.isEmpty(); message = client.receive(timeoutMs))
            if (message.value(QStringLiteral("type")) == QLatin1String("archiveCleanup"))
                return message.value(QStringLiteral("data")).toMap();
        return QVariantMap();
    };
    ASSERT_EQ(nextState(30000).value(QStringLiteral("state")).toString(), QStringLiteral("FetchStart"));
    QElapsedTimer run;
    run.start();
    client.send(QStringLiteral("ArchiveCleanup"), start);

    ChannelClient monitor;
    const qint64 pingSent = run.elapsed();
    connectMonitor(monitor);
    ASSERT_FALSE(HasFatalFailure());
    const qint64 pingAnswered = run.elapsed();

    const QVariantMap refused = nextState(60000);
    EXPECT_EQ(refused.value(QStringLiteral("state")).toString(), QStringLiteral("Refused"));
    EXPECT_FALSE(refused.value(QStringLiteral("Reason")).toString().isEmpty());
    EXPECT_EQ(nextState(120000).value(QStringLiteral("state")).toString(), QStringLiteral("FetchComplete"));
    const qint64 runLength = run.elapsed();
    std::printf("cleanup of %d listed files: %lld ms; the monitor's ping waited %lld ms\n", kListed, qlonglong(runLength),
                qlonglong(pingAnswered - pingSent));
    ASSERT_GT(runLength, 200) << "the listing is too small to measure the channel against";
    EXPECT_LT(pingAnswered, runLength) << "the ping waited for the cleanup";
    EXPECT_LT((pingAnswered - pingSent) * 4, runLength) << "the ping took " << pingAnswered - pingSent << " ms";
    stopDaemon();

    const QStringList deleted = QString::fromUtf8(readAll(accountFolder() + QStringLiteral("/ArchiveCleanupOldDBDeletedFileList.txt")))
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(deleted.size(), kListed);
    EXPECT_EQ(QSet<QString>(deleted.cbegin(), deleted.cend()), QSet<QString>(listed.cbegin(), listed.cend()));
}

// A cleanup still walking a large listing when the daemon is told to stop
// ends at its next file: the daemon does not wait for the walk to run on to
// its end, and tells the application of no finished lists.
TEST_F(HostileUser, ACleanupStillListingEndsAsSoonAsTheDaemonStops)
{
    constexpr int kListed = 400000;
    largeOldListingAfterABackup(kListed);
    ASSERT_FALSE(HasFailure());

    startDaemon();
    client.send(QStringLiteral("ArchiveCleanup"), {{QStringLiteral("Profile"), kProfile},
                                                   {QStringLiteral("UserName"), kAccount},
                                                   {QStringLiteral("state"), QStringLiteral("start")}});
    QString state;
    while (state.isEmpty()) {
        const QVariantMap message = client.receive(30000);
        ASSERT_FALSE(message.isEmpty()) << "no answer to the cleanup";
        if (message.value(QStringLiteral("type")) == QLatin1String("archiveCleanup"))
            state = message.value(QStringLiteral("data")).toMap().value(QStringLiteral("state")).toString();
    }
    ASSERT_EQ(state, QStringLiteral("FetchStart"));
    // The walk is under way: its first page of the listing is done.
    ASSERT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("RowOffset for old DB:")); }, 60000))
        << "the listing is too small to stop part way";

    daemon.terminate();
    ASSERT_TRUE(daemon.waitForFinished(30000));
    // The walk's own trace tells whether it ended at the stop or ran on.
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("Fetch from old db stopped at row offset")))
        << "the walk ran to its end before the daemon stopped";
    EXPECT_FALSE(trace("DaemonTrace.log").contains(QStringLiteral("Fetch completed from old db")));
    for (QVariantMap message = client.receive(1000); !message.isEmpty(); message = client.receive(1000))
        EXPECT_NE(message.value(QStringLiteral("data")).toMap().value(QStringLiteral("state")).toString(), QStringLiteral("FetchComplete"));
}

// An older account's cleanup from its listing database: root looks at the
// listed files with alice's rights, so a file in bob's closed folder is
// neither found nor found gone, and root writes her list in place of the
// link she planted at its name, never through it; an entry with a ".."
// step is refused whole.
TEST_F(HostileUser, TheOlderListingsCleanupLooksWithTheProfilesRightsAndWritesNoLink)
{
    addFile(QStringLiteral("kept.txt"), "kept");
    signIn();
    handOverToAlice(home());
    const QString closed = bobHome() + QStringLiteral("/private");
    ASSERT_TRUE(QDir().mkpath(closed));
    for (const QString &path : {bobHome(), closed})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), bob.uid, bob.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    QDir().mkpath(accountFolder());
    ASSERT_EQ(::chown(QFile::encodeName(accountFolder()).constData(), alice.uid, alice.gid), 0);

    writeOldListing({data() + QStringLiteral("/kept.txt"), data() + QStringLiteral("/gone.txt"), closed + QStringLiteral("/absent.txt")});
    const QString written = rootOnlyFile(QStringLiteral("written.txt"));
    ASSERT_FALSE(HasFailure());
    plant(QStringLiteral("CleanupList.txt"), written);

    startDaemon();
    client.send(QStringLiteral("ArchiveCleanupListing"), {{QStringLiteral("Entries"), QStringList{data() + QStringLiteral("/../../")}}});
    QVariantMap answer = nextMessage(QStringLiteral("ArchiveCleanupListing"), 30000);
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(QFileInfo(accountFolder() + QStringLiteral("/CleanupList.txt")).isSymLink()) << "a refused request writes nothing";

    client.send(QStringLiteral("ArchiveCleanupListing"),
                {{QStringLiteral("Entries"), QStringList{data() + QLatin1Char('/'), bobHome() + QLatin1Char('/')}}});
    answer = nextMessage(QStringLiteral("ArchiveCleanupListing"), 30000);
    stopDaemon();
    EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << answer.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(answer.value(QStringLiteral("Considered")).toLongLong(), 3);
    EXPECT_EQ(answer.value(QStringLiteral("Listed")).toLongLong(), 1);
    EXPECT_EQ(readAll(written), "/root-only/line\n") << "written through the link";
    const QString list = accountFolder() + QStringLiteral("/CleanupList.txt");
    EXPECT_FALSE(QFileInfo(list).isSymLink());
    EXPECT_EQ(QFileInfo(list).ownerId(), alice.uid);
    EXPECT_EQ(readAll(list), (data() + QStringLiteral("/gone.txt\n")).toUtf8()) << "bob's closed file is not judged for alice";
}

} // namespace

// The list the application names as deleted is read back by root: whatever
// alice puts at its name (a file far larger than any list, a link to an
// endless device, a pipe nobody writes) is refused without filling the
// daemon's memory or holding it. While it stands there, the daemon answers
// bob; what she put there is left as it was, and her next cleanup runs to
// its end. A list of hers as the application writes it is read first, so
// that the refusals are of what stands at the name, not of the name.
TEST_F(HostileUser, WhatStandsAtTheDeletedListCannotExhaustRoot)
{
    backUpAndRemoveOne();
    ASSERT_FALSE(HasFatalFailure());
    const QString list = accountFolder() + QStringLiteral("/ArchiveCleanupDeletedFileList.txt");
    struct Case
    {
        const char *what;
        std::function<void()> plantIt;
        mode_t type;
    };
    const std::vector<Case> cases{
        {"a sparse file of 64 GiB",
         [&] { PlantedFiles::plantSparseFile(list, qint64(64) << 30, {alice.uid, alice.gid}); }, S_IFREG},
        {"a link to /dev/zero", [&] { plant(QStringLiteral("ArchiveCleanupDeletedFileList.txt"), QStringLiteral("/dev/zero")); }, S_IFLNK},
        {"a pipe", [&] { PlantedFiles::plantPipe(list, {alice.uid, alice.gid}); }, S_IFIFO},
    };
    startDaemon();
    QVariantMap deleted{{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                        {QStringLiteral("state"), QStringLiteral("deleted")}, {QStringLiteral("filePath"), list}};
    QFile plain(list);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write((data() + QStringLiteral("/gone.txt\n")).toUtf8());
    plain.close();
    PlantedFiles::giveTo(list, {alice.uid, alice.gid});
    ASSERT_FALSE(HasFatalFailure());
    client.send(QStringLiteral("ArchiveCleanup"), deleted);
    ASSERT_TRUE(waitFor([&] { return trace("AppInterfaceTrace.log").contains(QLatin1String("removeEntriesFromTrfile_cleanupAfterCleanupSuccess")); },
                        30000))
        << "her own list was not read: " << trace("AppInterfaceTrace.log").right(2000).toStdString();
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(list); })) << "her list read is removed";

    qsizetype refusals = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.plantIt();
        ASSERT_FALSE(HasFatalFailure());
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(list).constData(), &before), 0);
        client.send(QStringLiteral("ArchiveCleanup"), deleted);
        ++refusals;
        EXPECT_TRUE(waitFor([&] { return trace("AppInterfaceTrace.log").count(QLatin1String("File path doesn't exist to delete")) >= refusals; },
                            30000))
            << trace("DaemonTrace.log").right(2000).toStdString();
        EXPECT_TRUE(OtherUsersPing::answered(root, bob, 10000)) << "the daemon no longer answers another user";
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(list).constData(), &after), 0) << "what she put there was removed";
        EXPECT_EQ(after.st_mode & S_IFMT, c.type);
        EXPECT_EQ(after.st_ino, before.st_ino) << "what she put there was replaced";
        EXPECT_EQ(after.st_size, before.st_size);
    }
    EXPECT_EQ(trace("AppInterfaceTrace.log").count(QLatin1String("removeEntriesFromTrfile_cleanupAfterCleanupSuccess")), 1)
        << "what she put there was read as a list";
    // Each deletion holds the profile's cleanup until its thread ends, just
    // after its trace line: a start meanwhile is refused. One still held on
    // what she put there would refuse every next cleanup of hers.
    QFile::remove(list);
    QString next;
    waitFor([&] {
        client.send(QStringLiteral("ArchiveCleanup"), {{QStringLiteral("Profile"), kProfile}, {QStringLiteral("UserName"), kAccount},
                                                       {QStringLiteral("state"), QStringLiteral("start")}});
        next = cleanupState();
        return next != QLatin1String("Refused");
    }, 30000, 200);
    EXPECT_FALSE(next.isEmpty()) << "her next cleanup never ended";
    EXPECT_NE(next, QStringLiteral("Refused")) << "a refused deletion still holds the profile's cleanup";
    stopDaemon();
}
