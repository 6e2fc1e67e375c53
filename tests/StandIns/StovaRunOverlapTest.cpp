// Runs that meet on one account: a run waiting in a copy keeps nothing of
// the catalogue from another, and what both store stays whole.
#include "tests/Support/SpinUntil.h"
#include "tests/StandIns/StovaHarness.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class StovaRunOverlapTest : public ::testing::Test
{
protected:
    static constexpr int kSlowRunMs = 120000;

    // Starts an upload of the files to alice's /in, paused ("-1") at the
    // first chunk it copies, and waits until it is held there.
    void startHeld(const QStringList &files)
    {
        mThrottle = h.write(QStringLiteral("held/TRThrottle"), "-1");
        mOutput = h.path(QStringLiteral("held/out"));
        const QString arguments = h.writeList(
            QStringLiteral("held/ArgData.txt"),
            QStringList{QStringLiteral("--bw-file=") + mThrottle, QStringLiteral("--xml-output"),
                        QStringLiteral("--no-relative"), QStringLiteral("--o=") + mOutput}
                + files + QStringList{QStringLiteral("--port=443"), remote()});
        mHeld.start(StovaHarness::tool(), {QStringLiteral("--password-file=pw1"), QStringLiteral("--utf8-cmd=") + arguments});
        ASSERT_TRUE(mHeld.waitForStarted());
        const QString marker = QStringLiteral("%1/.standin-state/held-%2").arg(h.storage()).arg(mHeld.processId());
        // A loaded machine can take many seconds to start the tool and have
        // it open the account (its catalogue waits for the disk): the wait
        // ends as soon as the run is held.
        ASSERT_TRUE(spinUntil([&marker] { return QFile::exists(marker); }, kSlowRunMs));
    }

    // Lets the held run go on; the items it reported.
    QStringList finishHeld()
    {
        h.write(QStringLiteral("held/TRThrottle"), "100");
        EXPECT_TRUE(mHeld.waitForFinished(kSlowRunMs));
        EXPECT_EQ(mHeld.exitCode(), 0);
        StovaHarness::Run run;
        run.output = QString::fromUtf8(TestFiles::readOrMissing(mOutput)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return StovaHarness::items(run);
    }

    StovaHarness::Run upload(const QStringList &files)
    {
        return h.run(QStringList{QStringLiteral("--xml-output"), QStringLiteral("--no-relative")} + files
                     + QStringList{QStringLiteral("--port=443"), remote()});
    }

    // The path a case stores twice, its first copy stored before the case's
    // runs when the case says so.
    QString pathOfCase(bool storedBefore, const QByteArray &firstCopy)
    {
        const QString name = QStringLiteral("case%1").arg(++mCases);
        if (storedBefore)
            EXPECT_EQ(upload({h.write(QStringLiteral("zero/") + name, firstCopy)}).exitCode, 0);
        return name;
    }

    static QString remote() { return StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in")); }
    QString stored(const QString &area, const QString &name) const
    {
        return TestFiles::readOrMissing(h.storage() + QStringLiteral("/alice/") + area + QStringLiteral("/in/") + name);
    }

    StovaHarness h;
    QProcess mHeld;
    QString mThrottle;
    QString mOutput;
    int mCases = 0;
};

// A run's folder of transfers is its own (no other user reads a copy on
// its way) and another run's sweep leaves it while the run lives.
TEST_F(StovaRunOverlapTest, ARunsTransfersSurviveAnotherRunsSweep)
{
    const QString waiting = h.write(QStringLiteral("one/waiting"), "copied after the other run");
    startHeld({waiting});
    const QDir partial(h.storage() + QStringLiteral("/alice/.partial"));
    const QFileInfoList folders = partial.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0].permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadOwner
                                           | QFile::WriteOwner | QFile::ExeOwner),
              QFile::Permissions());
    ASSERT_EQ(upload({h.write(QStringLiteral("two/other"), "from the other run")}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(folders[0].filePath()));
    EXPECT_EQ(finishHeld().size(), 1);
    EXPECT_EQ(stored(QStringLiteral("home"), QStringLiteral("waiting")), QByteArray("copied after the other run"));
    EXPECT_EQ(stored(QStringLiteral("home"), QStringLiteral("other")), QByteArray("from the other run"));
}

// The held run has copied a file before it waits (an empty one: it has no
// chunk to pause at); the other run records its own file meanwhile, and no
// file of either is lost.
TEST_F(StovaRunOverlapTest, ARunHeldInACopyLetsAnotherRunRecordItsFiles)
{
    const QString empty = h.write(QStringLiteral("one/empty"), "");
    const QString waiting = h.write(QStringLiteral("one/waiting"), "copied while held");
    const QString other = h.write(QStringLiteral("two/other"), "from the other run");
    startHeld({empty, waiting});

    const StovaHarness::Run meanwhile = upload({other});
    EXPECT_EQ(meanwhile.exitCode, 0) << qPrintable(meanwhile.error);
    EXPECT_EQ(mHeld.state(), QProcess::Running);

    const QStringList held = finishHeld();
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(StovaHarness::attribute(held[0], QStringLiteral("fname")), QStringLiteral("empty"));
    EXPECT_EQ(StovaHarness::attribute(held[1], QStringLiteral("fname")), QStringLiteral("waiting"));
    const QStringList again = StovaHarness::items(upload({empty, waiting, other}));
    ASSERT_EQ(again.size(), 3);
    for (const QString &item : again)
        EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("trf_type")), QStringLiteral("SYNC")) << qPrintable(item);
    EXPECT_EQ(stored(QStringLiteral("home"), QStringLiteral("waiting")), QByteArray("copied while held"));
}

// Both runs change one file. The one held in its copy records last: it
// gives its copy the next version after the other's and keeps the earlier
// ones, rather than reusing a version number and writing over a copy;
// also when the file was not stored yet as the held run looked it up.
TEST_F(StovaRunOverlapTest, TwoRunsChangingOneFileKeepEveryVersion)
{
    for (const bool storedBefore : {true, false}) {
        SCOPED_TRACE(storedBefore ? "stored before" : "new");
        const QString name = pathOfCase(storedBefore, "first");
        startHeld({h.write(QStringLiteral("one/") + name, "from the held run")});

        ASSERT_EQ(upload({h.write(QStringLiteral("two/") + name, "from the other run")}).exitCode, 0);

        const QStringList held = finishHeld();
        ASSERT_EQ(held.size(), 1);
        const int other = storedBefore ? 2 : 1;
        EXPECT_EQ(StovaHarness::attribute(held[0], QStringLiteral("file_ver")), QString::number(other + 1));
        EXPECT_EQ(stored(QStringLiteral("home"), name), QByteArray("from the held run"));
        EXPECT_EQ(stored(QStringLiteral("versions"), name + QStringLiteral("_TRVER00%1").arg(other)),
                  QByteArray("from the other run"));
        if (storedBefore)
            EXPECT_EQ(stored(QStringLiteral("versions"), name + QStringLiteral("_TRVER001")), QByteArray("first"));
    }
}

// One run that names a stored path several times (files of one name from
// several folders) gives each copy a version of its own, whether the path
// was stored before the run or not. The copies differ in size: written in
// one second, a copy of the same size would be found in sync.
TEST_F(StovaRunOverlapTest, ARunThatStoresOnePathTwiceKeepsBothCopies)
{
    for (const bool storedBefore : {false, true}) {
        SCOPED_TRACE(storedBefore ? "stored before" : "new");
        const QString name = pathOfCase(storedBefore, "stored before");
        const StovaHarness::Run run = upload({h.write(QStringLiteral("one/") + name, "1"),
                                              h.write(QStringLiteral("two/") + name, "22"),
                                              h.write(QStringLiteral("three/") + name, "333")});
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
        const QStringList items = StovaHarness::items(run);
        ASSERT_EQ(items.size(), 3);
        const int first = storedBefore ? 2 : 1;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(StovaHarness::attribute(items[i], QStringLiteral("file_ver")), QString::number(first + i));
        EXPECT_EQ(stored(QStringLiteral("home"), name), QByteArray("333"));
        EXPECT_EQ(stored(QStringLiteral("versions"), name + QStringLiteral("_TRVER%1").arg(first + 1, 3, 10, QLatin1Char('0'))),
                  QByteArray("22"));
        EXPECT_EQ(stored(QStringLiteral("versions"), name + QStringLiteral("_TRVER%1").arg(first, 3, 10, QLatin1Char('0'))),
                  QByteArray("1"));
    }
}

// Lines of copied files wait for their record; a file found in sync
// meanwhile is reported in its place among them, not before them.
TEST_F(StovaRunOverlapTest, LinesKeepTheOrderOfTheFiles)
{
    const QString kept = h.write(QStringLiteral("src/kept"), "kept");
    ASSERT_EQ(upload({kept}).exitCode, 0);
    const QString before = h.write(QStringLiteral("src/before"), "new before");
    const QString after = h.write(QStringLiteral("src/after"), "new after");

    const StovaHarness::Run run = upload({before, kept, after});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.error);
    QStringList names;
    QStringList types;
    for (const QString &item : StovaHarness::items(run)) {
        names << StovaHarness::attribute(item, QStringLiteral("fname"));
        types << StovaHarness::attribute(item, QStringLiteral("trf_type"));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("before"), QStringLiteral("kept"), QStringLiteral("after")}));
    EXPECT_EQ(types, (QStringList{QStringLiteral("FULL"), QStringLiteral("SYNC"), QStringLiteral("FULL")}));
}

// Another run may keep the catalogue's write lock for a long time (a sync
// run holds it from its first look to its last change). A run that meets it
// when it comes to record its files waits until the lock is free: giving up
// after a while failed the run with a "kvstova error", which the daemon's
// engine takes for a lost connection and answers with a two-minute pause.
TEST_F(StovaRunOverlapTest, ARunWaitsForTheCatalogueLockHoweverLongAnotherRunHoldsIt)
{
    // Held in its copy, the run has opened the catalogue and recorded
    // nothing yet; then the lock is taken from it.
    startHeld({h.write(QStringLiteral("one/late"), "recorded after the wait")});
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open((h.storage() + QStringLiteral("/alice/catalog.db")).toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    h.write(QStringLiteral("held/TRThrottle"), "100");

    // Longer than the thirty seconds the tool used to wait.
    const bool endedWhileLocked = mHeld.waitForFinished(35000);
    EXPECT_FALSE(endedWhileLocked) << "exit " << mHeld.exitCode() << ": " << TestFiles::readOrMissing(mOutput).constData();
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    ASSERT_TRUE(endedWhileLocked || mHeld.waitForFinished(30000));
    EXPECT_EQ(mHeld.exitCode(), 0);
    EXPECT_EQ(stored(QStringLiteral("home"), QStringLiteral("late")), QByteArray("recorded after the wait"));
}

// A deletion that meets another run recording its files waits for the
// catalogue before it looks at the file: moved to the trash while an
// upload was putting a new copy in place, the new copy went there under
// the entry of the copy it replaced and the record of it was lost.
TEST_F(StovaRunOverlapTest, ADeletionWaitsForTheCatalogueBeforeItMovesAnything)
{
    ASSERT_EQ(upload({h.write(QStringLiteral("one/gone"), "deleted after the wait")}).exitCode, 0);
    // The deletion has reached the account and waits; then another run
    // takes the catalogue.
    h.setFaultPlan(R"([{"op": "delete", "hold": true}])");
    QProcess deletion;
    const QString arguments = h.writeList(QStringLiteral("delete/ArgData.txt"),
                                          {QStringLiteral("--delete-items"), QStringLiteral("--xml-output"),
                                           QStringLiteral("--o=") + h.path(QStringLiteral("delete/out")), QStringLiteral("--port=443"),
                                           StovaHarness::remote(QStringLiteral("alice"), QStringLiteral("/in/gone"))});
    deletion.start(StovaHarness::tool(), {QStringLiteral("--password-file=pw1"), QStringLiteral("--utf8-cmd=") + arguments});
    ASSERT_TRUE(deletion.waitForStarted());
    const QString state = h.storage() + QStringLiteral("/.standin-state");
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(state + QStringLiteral("/held")); }, kSlowRunMs));
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open((h.storage() + QStringLiteral("/alice/catalog.db")).toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QFile release(state + QStringLiteral("/release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));

    // Nothing of the file moves while the catalogue is another run's.
    const bool movedWhileLocked = spinUntil([&] { return stored(QStringLiteral("home"), QStringLiteral("gone")) != "deleted after the wait"; }, 2000);
    EXPECT_FALSE(movedWhileLocked);
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    ASSERT_TRUE(deletion.waitForFinished(kSlowRunMs));
    EXPECT_EQ(deletion.exitCode(), 0);
    EXPECT_EQ(stored(QStringLiteral("home"), QStringLiteral("gone")), QByteArray("<missing>"));
    EXPECT_EQ(stored(QStringLiteral("trash"), QStringLiteral("gone")), QByteArray("deleted after the wait"));
}

} // namespace
