// The sync variant's runs of the stand-in storage tool: the listing of the
// changes after a file-index row, the collective rename and the creation of
// an empty folder, as a second computer of the account would see them.
#include "tests/StandIns/StovaHarness.h"

#include "tests/Support/SpinUntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QString syncRemote(const QString &path = QStringLiteral("/"))
{
    return QStringLiteral("alice@storage.test::travine") + path;
}

// GoogleTest builds a new fixture for each test, so harness and list counter start afresh. The
// tests share one pattern: write files under sync/, upload() them, take the highest index of
// listing(0) through byName() as a mark, change the account, then call listing() with that mark to
// see just the later changes.
class StovaSyncRunsTest : public ::testing::Test
{
protected:
    // Names are relative to the harness's sync folder, which is the source, and the account's root
    // is the target, so "Docs/a.txt" ends up as "/Docs/a.txt" in the listings. The files must have
    // been written with h.write() before.
    StovaHarness::Run upload(const QStringList &relativeNames)
    {
        // The counter is raised before use and shared with rename() and trashRun, so no two runs
        // of a test get the same list file: an upload followed by a rename uses up1 and rn2.
        const QString list = h.writeList(QStringLiteral("lists/up%1").arg(++lists), relativeNames);
        return h.run({QStringLiteral("--encode"), QStringLiteral("--xml-output"), QStringLiteral("--files-from=") + list,
                      h.path(QStringLiteral("sync")), syncRemote()});
    }

    // The index is exclusive: rows up to and including it are left out, so 0 lists everything and
    // the highest index of one listing is the right argument for the next.
    StovaHarness::Run listing(qint64 from)
    {
        return h.run({QStringLiteral("--encode"), QStringLiteral("--search"), QStringLiteral("--xml-output"),
                      QStringLiteral("--file-index64=%1").arg(from), QStringLiteral("--ref-id"), syncRemote()});
    }

    // The list is flat: every "--O=" entry with the old path is followed by the "--N=" entry with
    // its new path. One run may carry several pairs, and the tool answers with an item line for
    // each of them.
    StovaHarness::Run rename(const QStringList &pairs)
    {
        const QString list = h.writeList(QStringLiteral("lists/rn%1").arg(++lists), pairs);
        return h.run({QStringLiteral("--encode"), QStringLiteral("-v"), QStringLiteral("--rename2"),
                      QStringLiteral("--xml-output"), QStringLiteral("--files-from=") + list,
                      QStringLiteral("alice@storage.test::travine")});
    }

    // fname -> the item line that names it; the count line and the highest
    // index listed.
    static QMap<QString, QString> byName(const StovaHarness::Run &run, QString *countLine, qint64 *highest = nullptr)
    {
        // A map sorts by name and so loses the order in which the tool told the changes; a test
        // that cares about the order has to walk the item lines itself.
        QMap<QString, QString> items;
        for (const QString &line : StovaHarness::items(run)) {
            // The count line is an item line too but has no fname. Without this branch it would be
            // stored under an empty name and every size check would be one too high.
            if (line.startsWith(QLatin1String("<item files_found=\""))) {
                *countLine = line;
                continue;
            }
            // A name that came twice would keep the later of its lines.
            items.insert(StovaHarness::attribute(line, QStringLiteral("fname")), line);
            // The mark is only ever raised. A caller that starts it at an earlier mark therefore
            // keeps that mark if nothing newer is listed, and can pass it to listing() either way.
            if (highest)
                *highest = qMax(*highest, StovaHarness::attribute(line, QStringLiteral("index")).toLongLong());
        }
        return items;
    }

    // Tests that start a BackgroundRun create it as a local variable, so it is destroyed before
    // this member and the harness outlives the process.
    StovaHarness h;
    int lists = 0;
};

TEST_F(StovaSyncRunsTest, ListingGivesEveryChangeAfterTheIndexWithItsLastState)
{
    h.write(QStringLiteral("sync/Docs/a b.txt"), "one");
    h.write(QStringLiteral("sync/Ünï/c.txt"), "three");
    ASSERT_EQ(upload({QStringLiteral("Docs/a b.txt"), QStringLiteral("Ünï/c.txt")}).exitCode, 0);

    QString count;
    const StovaHarness::Run first = listing(0);
    ASSERT_EQ(first.exitCode, 0) << first.error.toStdString();
    // Has to start at a value no higher than the rows' indexes, since byName() takes the maximum
    // of it and what it reads.
    qint64 seen = 0;
    QMap<QString, QString> items = byName(first, &count, &seen);
    // Two files give two items: the folders Docs and Ünï, which the upload created on the way, are
    // not listed on their own.
    ASSERT_EQ(items.size(), 2);
    ASSERT_TRUE(items.contains(QStringLiteral("/Docs/a b.txt")));
    const QString a = items.value(QStringLiteral("/Docs/a b.txt"));
    EXPECT_EQ(StovaHarness::attribute(a, QStringLiteral("size")), QStringLiteral("3"));
    EXPECT_EQ(StovaHarness::attribute(a, QStringLiteral("in_trash")), QStringLiteral("0"));
    // The raw line is searched here so that the attribute must be present and empty; a file that
    // was never renamed has no former name to give.
    EXPECT_TRUE(a.contains(QLatin1String("fnameold=\"\""))) << a.toStdString();
    EXPECT_EQ(StovaHarness::attribute(count, QStringLiteral("files_found")), QStringLiteral("2"));

    // A rename of a file and of a folder, a folder made empty, a deletion.
    const StovaHarness::Run renamed = rename({QStringLiteral("--O=/Docs/a b.txt"), QStringLiteral("--N=/Docs/A.txt"),
                                              QStringLiteral("--O=/Ünï"), QStringLiteral("--N=/Moved")});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.error.toStdString();
    for (const QString &line : StovaHarness::items(renamed))
        EXPECT_EQ(StovaHarness::attribute(line, QStringLiteral("op_status")), QStringLiteral("success"));
    const StovaHarness::Run made = h.run({QStringLiteral("--encode"), QStringLiteral("--xml-output"),
                                          QStringLiteral("--create-dir=Empty one"), syncRemote(QStringLiteral("/Docs"))});
    ASSERT_EQ(made.exitCode, 0) << made.error.toStdString();
    // Unlike a listing, this run's answer has no count line beside its one item.
    ASSERT_EQ(StovaHarness::items(made).size(), 1);
    EXPECT_TRUE(StovaHarness::items(made).constFirst().contains(QLatin1String("create directory")));

    // Starts from the old mark and is moved on by byName(), so that the last listing of this test
    // can begin after everything seen here.
    qint64 end = seen;
    items = byName(listing(seen), &count, &end);
    // The three are the renamed file, the moved folder and the new empty folder. c.txt went along
    // with its folder and gets no item of its own.
    EXPECT_EQ(items.size(), 3);
    EXPECT_EQ(StovaHarness::attribute(items.value(QStringLiteral("/Docs/A.txt")), QStringLiteral("fnameold")),
              QStringLiteral("/Docs/a b.txt"));
    // Listings write folders with a trailing slash, although the rename was given "/Ünï" and
    // "/Moved" without one. A lookup without the slash would find nothing, and value() would
    // return an empty string.
    EXPECT_EQ(StovaHarness::attribute(items.value(QStringLiteral("/Moved/")), QStringLiteral("fnameold")),
              QStringLiteral("/Ünï/"));
    EXPECT_EQ(StovaHarness::attribute(items.value(QStringLiteral("/Docs/Empty one/")), QStringLiteral("in_trash")),
              QStringLiteral("0"));
    // The listing shows only the folder, so the storage itself is checked for the file that moved
    // with it.
    EXPECT_TRUE(QFile::exists(QDir(h.storage()).filePath(QStringLiteral("alice/home/Moved/c.txt"))));

    // Nothing after the last row: the count line carries 0.
    items = byName(listing(end), &count);
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(StovaHarness::attribute(count, QStringLiteral("files_found")), QStringLiteral("0"));
}

// A run started in the background, its arguments in a file as the engines
// give them; the output file is read while it runs.
struct BackgroundRun
{
    // The output path is set in the initializer list because the body already needs it for the
    // "--o=" argument. The constructor only launches the tool; the test has to call
    // waitForStarted(). If an assertion ends the test early, the QProcess destructor kills a tool
    // that is still held.
    BackgroundRun(StovaHarness &h, const QString &name, const QStringList &arguments)
        : output(h.path(name + QStringLiteral("/OutData.txt")))
    {
        // The argument file must be complete before the process starts, as the tool is given only
        // its path. The password file is the one argument besides it that stays on the command
        // line.
        const QString file = h.writeList(name + QStringLiteral("/ArgData.txt"), QStringList{QStringLiteral("--o=") + output} + arguments);
        process.start(StovaHarness::tool(), {QStringLiteral("--password-file=pw1"), QStringLiteral("--utf8-cmd=") + file});
    }
    // Opens the file anew on each call, so it returns what has been written up to that moment. A
    // file that can't be opened, for instance because it does not exist yet, gives the same empty
    // result as one with nothing in it.
    QByteArray written() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString output;
    QProcess process;
};

// A test holds a listing once its answer is fixed, to change the account
// before the client acts on it; every copy is listed with its checksum. A
// new copy of a listed file landing meanwhile is not in the answer either:
// the file is listed as it was.
TEST_F(StovaSyncRunsTest, AHeldListingKeepsTheAnswerItHadAndListsEachCopysChecksum)
{
    h.write(QStringLiteral("sync/before.txt"), "before");
    ASSERT_EQ(upload({QStringLiteral("before.txt")}).exitCode, 0);
    // Set after the first upload and before the listing starts, so that the listing is the run
    // that meets the hold.
    h.setFaultPlan(R"([{"op": "sync-listing", "hold": true}])");
    BackgroundRun held(h, QStringLiteral("held"),
                       {QStringLiteral("--encode"), QStringLiteral("--search"), QStringLiteral("--xml-output"),
                        QStringLiteral("--file-index64=0"), QStringLiteral("--ref-id"), syncRemote()});
    ASSERT_TRUE(held.process.waitForStarted());
    const QString state = QDir(h.storage()).filePath(QStringLiteral(".standin-state"));
    // The marker file tells that the tool has reached its hold. Changing the account before it
    // appears would be a race: the new files might still get into the answer.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(state + QStringLiteral("/held")); }));
    h.write(QStringLiteral("sync/meanwhile.txt"), "landed while the listing was held");
    h.write(QStringLiteral("sync/before.txt"), "edited while the listing was held");
    // This run has to finish while the other is held, which also shows that a held listing does
    // not block uploads to the account.
    ASSERT_EQ(upload({QStringLiteral("meanwhile.txt"), QStringLiteral("before.txt")}).exitCode, 0);
    h.write(QStringLiteral("release"), QByteArray());
    // The file is made elsewhere and then moved in beside the marker, which lets the held tool go
    // on. QFile::rename() does not overwrite, so the assertion also fails if a release file was
    // there already.
    ASSERT_TRUE(QFile::rename(h.path(QStringLiteral("release")), state + QStringLiteral("/release")));
    // The limit of 30 seconds turns a tool that misses its release into a failed test instead of
    // one that hangs.
    ASSERT_TRUE(held.process.waitForFinished(30000));
    EXPECT_EQ(held.process.exitCode(), 0);
    const QByteArray answer = held.written();
    EXPECT_TRUE(answer.contains("fname=\"/before.txt\"")) << answer.constData();
    EXPECT_FALSE(answer.contains("meanwhile.txt")) << answer.constData();
    // The checksum is taken over the old content, "before", whose six bytes are also the size
    // expected below. The edited file is longer, so either check would notice if the new copy had
    // slipped in.
    const QByteArray md5 = QCryptographicHash::hash("before", QCryptographicHash::Md5).toHex();
    EXPECT_TRUE(answer.contains("chk=\"" + md5 + "\"")) << answer.constData();
    EXPECT_TRUE(answer.contains("size=\"6\"")) << answer.constData();
    // The hold fired once; the next listing has both.
    QString count;
    // keys() comes sorted from the map, so the expected order is that of the names and says
    // nothing about the order in the listing.
    EXPECT_EQ(byName(listing(0), &count).keys(), (QStringList{QStringLiteral("/before.txt"), QStringLiteral("/meanwhile.txt")}));
}

// An upload held before its second file has stored and reported the
// first, as a session stopped there would leave it.
TEST_F(StovaSyncRunsTest, AnUploadHeldAtAFileHasStoredAndReportedTheOnesBefore)
{
    h.write(QStringLiteral("sync/one.txt"), "one");
    h.write(QStringLiteral("sync/two.txt"), "two");
    // Files are counted from 1 in the order of the list file: one.txt is through and two.txt is
    // the one held. Swapping the names in the list would turn the expectations below around.
    h.setFaultPlan(R"([{"op": "upload", "file": 2, "hold": true}])");
    const QString list = h.writeList(QStringLiteral("lists/held"), {QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    BackgroundRun held(h, QStringLiteral("held"),
                       {QStringLiteral("--encode"), QStringLiteral("--xml-output"), QStringLiteral("--files-from=") + list,
                        h.path(QStringLiteral("sync")), syncRemote()});
    ASSERT_TRUE(held.process.waitForStarted());
    const QString state = QDir(h.storage()).filePath(QStringLiteral(".standin-state"));
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(state + QStringLiteral("/held")); }));
    EXPECT_TRUE(QFile::exists(QDir(h.storage()).filePath(QStringLiteral("alice/home/one.txt"))));
    EXPECT_FALSE(QFile::exists(QDir(h.storage()).filePath(QStringLiteral("alice/home/two.txt"))));
    // Read while the tool is still held, so the report of the first file must have reached the
    // disk by then and not wait in a buffer until the end. An upload reports the name relative to
    // its source, "one.txt", where a listing would say "/one.txt".
    EXPECT_TRUE(held.written().contains("fname=\"one.txt\"")) << held.written().constData();
    h.write(QStringLiteral("release"), QByteArray());
    ASSERT_TRUE(QFile::rename(h.path(QStringLiteral("release")), state + QStringLiteral("/release")));
    ASSERT_TRUE(held.process.waitForFinished(30000));
    EXPECT_EQ(held.process.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(QDir(h.storage()).filePath(QStringLiteral("alice/home/two.txt"))));
}

// A file put back from the trash is a change the account's computers
// list, and so is the folder it lies in, which went with it.
TEST_F(StovaSyncRunsTest, AFilePutBackFromTheTrashIsListedWithItsFolder)
{
    h.write(QStringLiteral("sync/Docs/a.txt"), "a");
    ASSERT_EQ(upload({QStringLiteral("Docs/a.txt")}).exitCode, 0);
    QString count;
    qint64 seen = 0;
    // Taken before the deletion, as the value to compare with once the file is back. The same call
    // sets the mark for the listing that shows the deletion.
    const QString ref = StovaHarness::attribute(byName(listing(0), &count, &seen).value(QStringLiteral("/Docs/a.txt")),
                                                QStringLiteral("ref_id"));
    // Both directions, into the trash and back, differ only in the option. With "--no-relative"
    // the list holds full account paths, starting with a slash, rather than names relative to a
    // local folder.
    const auto trashRun = [&](const QString &option, const QString &path) {
        const QString list = h.writeList(QStringLiteral("lists/trash%1").arg(++lists), {path});
        return h.run({QStringLiteral("--encode"), option, QStringLiteral("--no-relative"), QStringLiteral("--xml-output"),
                      QStringLiteral("--files-from=") + list, syncRemote()});
    };
    // Only the folder is named; the file goes to the trash as part of it and is still told as a
    // change of its own below.
    ASSERT_EQ(trashRun(QStringLiteral("--delete-items"), QStringLiteral("/Docs")).exitCode, 0);
    // A second mark, which byName() moves past the rows of the deletion. With seen in its place,
    // the last listing would start before the deletion and not show the return alone.
    qint64 deleted = seen;
    EXPECT_EQ(StovaHarness::attribute(byName(listing(seen), &count, &deleted).value(QStringLiteral("/Docs/a.txt")),
                                      QStringLiteral("in_trash")),
              QStringLiteral("1"));
    const StovaHarness::Run back = trashRun(QStringLiteral("--moveto-original"), QStringLiteral("/Docs/a.txt"));
    ASSERT_EQ(back.exitCode, 0) << back.error.toStdString();
    const QMap<QString, QString> items = byName(listing(deleted), &count);
    EXPECT_EQ(StovaHarness::attribute(items.value(QStringLiteral("/Docs/")), QStringLiteral("in_trash")), QStringLiteral("0"));
    const QString file = items.value(QStringLiteral("/Docs/a.txt"));
    EXPECT_EQ(StovaHarness::attribute(file, QStringLiteral("in_trash")), QStringLiteral("0")) << file.toStdString();
    // The same copy: its reference id is the row of its upload.
    EXPECT_EQ(StovaHarness::attribute(file, QStringLiteral("ref_id")), ref);
}

TEST_F(StovaSyncRunsTest, AFileChangedAfterItsRenameIsListedWithItsFormerName)
{
    h.write(QStringLiteral("sync/Docs/one.txt"), "first");
    ASSERT_EQ(upload({QStringLiteral("Docs/one.txt")}).exitCode, 0);
    QString count;
    qint64 seen = 0;
    // Only the mark is wanted here, so the returned map is dropped.
    byName(listing(0), &count, &seen);
    ASSERT_EQ(rename({QStringLiteral("--O=/Docs/one.txt"), QStringLiteral("--N=/Docs/two.txt")}).exitCode, 0);
    h.write(QStringLiteral("sync/Docs/two.txt"), "third draft");
    ASSERT_EQ(upload({QStringLiteral("Docs/two.txt")}).exitCode, 0);
    const QMap<QString, QString> items = byName(listing(seen), &count);
    // The rename and the upload after it are two changes of one file but give one item, which has
    // to carry both: the former name from the rename and the size from the upload.
    ASSERT_EQ(items.size(), 1) << QStringList(items.keys()).join(QLatin1Char(',')).toStdString();
    const QString two = items.value(QStringLiteral("/Docs/two.txt"));
    // Without the former name, a computer that still has the file as one.txt could not tell that
    // this is the same file.
    EXPECT_EQ(StovaHarness::attribute(two, QStringLiteral("fnameold")), QStringLiteral("/Docs/one.txt"));
    // "third draft" has 11 bytes, against 5 for "first".
    EXPECT_EQ(StovaHarness::attribute(two, QStringLiteral("size")), QStringLiteral("11"));
}

// An upload inside a folder that a later rename moved: a computer that had
// not listed the upload yet hears of the file at the folder's new place,
// after the folder's rename, with the content the upload gave it.
TEST_F(StovaSyncRunsTest, AnUploadThatALaterFolderRenameMovedIsListedAtItsNewPlace)
{
    h.write(QStringLiteral("sync/Docs/one.txt"), "first");
    // This file is never edited. Its move is covered by the item of the folder, so it must not
    // show up in the listing after the mark.
    h.write(QStringLiteral("sync/Docs/two.txt"), "untouched");
    ASSERT_EQ(upload({QStringLiteral("Docs/one.txt"), QStringLiteral("Docs/two.txt")}).exitCode, 0);
    QString count;
    qint64 seen = 0;
    byName(listing(0), &count, &seen);
    h.write(QStringLiteral("sync/Docs/one.txt"), "edited before the rename");
    ASSERT_EQ(upload({QStringLiteral("Docs/one.txt")}).exitCode, 0);
    ASSERT_EQ(rename({QStringLiteral("--O=/Docs"), QStringLiteral("--N=/Papers")}).exitCode, 0);

    const StovaHarness::Run run = listing(seen);
    // Collected by hand because byName() would sort the names. The empty string at the end of the
    // expected list is the count line, which has no fname.
    QStringList order;
    for (const QString &line : StovaHarness::items(run))
        order.append(StovaHarness::attribute(line, QStringLiteral("fname")));
    const QMap<QString, QString> items = byName(run, &count);
    // The folder has to come first: a computer that works through the items in order has /Papers/
    // in place before it meets the file inside it.
    EXPECT_EQ(order, (QStringList{"/Papers/", "/Papers/one.txt", ""})) << order.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(StovaHarness::attribute(items.value(QStringLiteral("/Papers/")), QStringLiteral("fnameold")), QStringLiteral("/Docs/"));
    const QString moved = items.value(QStringLiteral("/Papers/one.txt"));
    // The 24 bytes of "edited before the rename". The 5 bytes of "first" would mean that the
    // upload got lost in the folder's rename.
    EXPECT_EQ(StovaHarness::attribute(moved, QStringLiteral("size")), QStringLiteral("24"));
    EXPECT_EQ(StovaHarness::attribute(moved, QStringLiteral("in_trash")), QStringLiteral("0"));
    EXPECT_EQ(StovaHarness::attribute(count, QStringLiteral("files_found")), QStringLiteral("2"));
}

// Two contents of one size with one modification time (to the second) are
// two contents: the second upload is stored, not reported in sync.
TEST_F(StovaSyncRunsTest, AnEditOfOneSizeInOneSecondIsStoredAsANewVersion)
{
    const QString local = h.path(QStringLiteral("sync/same.txt"));
    // utimensat() takes the access time first and the modification time second. Both are the same
    // here, and the same array is used for each copy in this test, so the times match down to the
    // nanosecond.
    const timespec second[2] = {{1700000000, 5}, {1700000000, 5}};
    h.write(QStringLiteral("sync/same.txt"), "edited on A");
    // Must follow h.write(), because writing sets a fresh modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(local).constData(), second, 0), 0);
    ASSERT_EQ(upload({QStringLiteral("same.txt")}).exitCode, 0);
    // Again 11 bytes, like "edited on A". With size and time equal, only the content tells the two
    // apart.
    h.write(QStringLiteral("sync/same.txt"), "edited on B");
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(local).constData(), second, 0), 0);
    const StovaHarness::Run run = upload({QStringLiteral("same.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.error.toStdString();
    QFile stored(QDir(h.storage()).filePath(QStringLiteral("alice/home/same.txt")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("edited on B"));
    QString count;
    const QString item = byName(listing(0), &count).value(QStringLiteral("/same.txt"));
    EXPECT_EQ(StovaHarness::attribute(item, QStringLiteral("file_ver")), QStringLiteral("2"));

    // A download onto the other content of that size and second replaces it.
    const QString other = h.path(QStringLiteral("other/same.txt"));
    h.write(QStringLiteral("other/same.txt"), "edited on A");
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), second, 0), 0);
    // The remote address comes first and the local folder last, which makes this run a download.
    // The listed "/same.txt" is placed below other/, right onto the file prepared there.
    const StovaHarness::Run down = h.run({QStringLiteral("--encode"), QStringLiteral("--relative"), QStringLiteral("--xml-output"),
                                          QStringLiteral("--files-from=") + h.writeList(QStringLiteral("lists/down"), {QStringLiteral("/same.txt")}),
                                          syncRemote(), h.path(QStringLiteral("other"))});
    ASSERT_EQ(down.exitCode, 0) << down.error.toStdString();
    QFile fetched(other);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), QByteArray("edited on B"));

    // The same bytes again are in sync, and no new version.
    ASSERT_EQ(upload({QStringLiteral("same.txt")}).exitCode, 0);
    // The local file has not been touched since the second upload, so the version has to stay at
    // 2; a 3 would mean that equal content was stored again.
    EXPECT_EQ(StovaHarness::attribute(byName(listing(0), &count).value(QStringLiteral("/same.txt")), QStringLiteral("file_ver")),
              QStringLiteral("2"));
}

TEST_F(StovaSyncRunsTest, RenameOntoATakenNameFailsAndKeepsBothFiles)
{
    h.write(QStringLiteral("sync/x.txt"), "x");
    h.write(QStringLiteral("sync/y.txt"), "y");
    ASSERT_EQ(upload({QStringLiteral("x.txt"), QStringLiteral("y.txt")}).exitCode, 0);
    // The two pairs fail for different reasons: the first target is taken, the second source does
    // not exist.
    const StovaHarness::Run run = rename({QStringLiteral("--O=/x.txt"), QStringLiteral("--N=/y.txt"),
                                          QStringLiteral("--O=/missing"), QStringLiteral("--N=/z")});
    const QStringList lines = StovaHarness::items(run);
    // Two lines show that the failure of the first pair does not keep the tool from trying and
    // reporting the second.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(StovaHarness::attribute(lines.at(0), QStringLiteral("op_status")), QStringLiteral("failed"));
    EXPECT_EQ(StovaHarness::attribute(lines.at(0), QStringLiteral("desc")), QStringLiteral("new path already exists"));
    EXPECT_EQ(StovaHarness::attribute(lines.at(1), QStringLiteral("op_status")), QStringLiteral("failed"));
    // Failed pairs show in the exit code as well as in the item lines.
    EXPECT_NE(run.exitCode, 0);
    QFile y(QDir(h.storage()).filePath(QStringLiteral("alice/home/y.txt")));
    ASSERT_TRUE(y.open(QIODevice::ReadOnly));
    EXPECT_EQ(y.readAll(), QByteArray("y"));
    EXPECT_TRUE(QFile::exists(QDir(h.storage()).filePath(QStringLiteral("alice/home/x.txt"))));
}

} // namespace

namespace {

// The packing callers apply before the tool's string encoding, written out
// here on its own: pad digit, length as ten digits, "#" padding, Base64 twice.
QString packedForEncoding(const QString &secret)
{
    // Lies between 1 and 4 and is never 0: a secret of 3 characters gets 1, one of 4 gets 4.
    // Secret and padding together always fill a multiple of four.
    const int pad = 4 - int(secret.size() % 4);
    // For "pw2" this gives "10000000003pw2#": the pad digit 1, the length 3 in ten digits, the
    // secret and one "#".
    const QString frame = QString::number(pad) + QStringLiteral("%1").arg(secret.size(), 10, 10, QLatin1Char('0')) + secret
                        + QString(pad, QLatin1Char('#'));
    // The second Base64 pass runs over the text of the first, not over the frame.
    return QString::fromLatin1(frame.toUtf8().toBase64().toBase64());
}

} // namespace

TEST_F(StovaSyncRunsTest, TheStringEncodingGivesAFormOtherRunsTakeInPlaceOfTheSecret)
{
    const auto encode = [this](const QString &text, const QString &out) {
        return h.run({QStringLiteral("--string-encode=") + text, QStringLiteral("--out-file=") + out}, QString());
    };
    const QString passwordOut = h.path(QStringLiteral("encoded/pw"));
    const QString keyOut = h.path(QStringLiteral("encoded/key"));
    // Puts a file into encoded/ so that the folder exists before the tool is told to write its
    // output there.
    h.write(QStringLiteral("encoded/.keep"), "");
    ASSERT_EQ(encode(QStringLiteral("Q7mZ2xR4kT") + packedForEncoding(QStringLiteral("pw2")), passwordOut).exitCode, 0);
    ASSERT_EQ(encode(QStringLiteral("Q7mZ2xR4kT") + packedForEncoding(QStringLiteral("k3y")), keyOut).exitCode, 0);
    QFile encodedPassword(passwordOut);
    ASSERT_TRUE(encodedPassword.open(QIODevice::ReadOnly));
    const QByteArray encoded = encodedPassword.readAll();
    EXPECT_FALSE(encoded.isEmpty());
    EXPECT_FALSE(encoded.contains("pw2"));

    // dave's runs take the encoded password and key, by file, and refuse a
    // wrong key in either form.
    const QStringList listingOfDave = {QStringLiteral("--search"), QStringLiteral("--xml-output"),
                                       QStringLiteral("--file-index64=0"), QStringLiteral("dave@storage.test::travine/")};
    EXPECT_EQ(h.run(listingOfDave, passwordOut, keyOut).exitCode, 0);
    // Right password, wrong key; the next line has the right key and a wrong password. Each run
    // spoils one of the two, so both must be checked for both to end with 5.
    EXPECT_EQ(h.run(listingOfDave, passwordOut, passwordOut).exitCode, 5);
    EXPECT_EQ(h.run(listingOfDave, keyOut, keyOut).exitCode, 5);

    // A text without the prefix, with a broken packing or a wrong length is
    // refused and nothing is written.
    const QString bad = h.path(QStringLiteral("encoded/bad"));
    // The last text is well formed Base64 with a false length: pad digit 2, then 0000000009, where
    // only the three characters of "pw2" and two "#" follow.
    for (const QString &text : {packedForEncoding(QStringLiteral("pw2")), QStringLiteral("Q7mZ2xR4kT") + QStringLiteral("**notbase64**"),
                                QStringLiteral("Q7mZ2xR4kT")
                                    + QString::fromLatin1(QByteArray("20000000009pw2##").toBase64().toBase64())}) {
        const StovaHarness::Run refused = encode(text, bad);
        EXPECT_EQ(refused.exitCode, 1) << text.toStdString();
        // The message must not repeat the secret, even when the packing around it was wrong.
        EXPECT_FALSE(refused.error.contains(QLatin1String("pw2"))) << refused.error.toStdString();
        // All three texts share one output path, so a file left by any of them would be noticed
        // here.
        EXPECT_FALSE(QFile::exists(bad)) << text.toStdString();
    }
}

TEST_F(StovaSyncRunsTest, ASearchOfAFolderListsItsFilesAndFoldersEmptyOnesToo)
{
    h.write(QStringLiteral("sync/Photos/2020/a.jpg"), "a");
    h.write(QStringLiteral("sync/Other/b.txt"), "b");
    ASSERT_EQ(upload({QStringLiteral("Photos/2020/a.jpg"), QStringLiteral("Other/b.txt")}).exitCode, 0);
    // These two folders never hold a file. One stays and the other is deleted below, so the search
    // has to tell an empty folder from one in the trash.
    for (const char *made : {"Empty", "Gone"})
        ASSERT_EQ(h.run({QStringLiteral("--create-dir=") + QLatin1String(made), syncRemote(QStringLiteral("/Photos"))}).exitCode, 0);
    ASSERT_EQ(h.run({QStringLiteral("--delete-items"), syncRemote(QStringLiteral("/Photos/Gone"))}).exitCode, 0);

    // Without "--file-index64" the search gives what lies in the folder now instead of the changes
    // after a row. Its answer has no count line either, or the names below would include an empty
    // one.
    const StovaHarness::Run search = h.run({QStringLiteral("--encode"), QStringLiteral("--xml-output"), QStringLiteral("--search"),
                                            QStringLiteral("--ref-id"), syncRemote(QStringLiteral("/Photos/"))});
    ASSERT_EQ(search.exitCode, 0) << search.error.toStdString();
    QStringList names;
    for (const QString &line : StovaHarness::items(search))
        names.append(StovaHarness::attribute(line, QStringLiteral("fname")));
    // Sorted so that the test does not depend on the order in which the tool lists them.
    names.sort();
    // Neither /Photos/ itself nor anything from /Other is listed, and the deleted /Photos/Gone/ is
    // missing too.
    EXPECT_EQ(names, (QStringList{"/Photos/2020/", "/Photos/2020/a.jpg", "/Photos/Empty/"}));
}

// A stored version made current is the file's new current copy, told as a
// new change; the copy it replaces stays a version; an unknown version is
// refused and changes nothing.
TEST_F(StovaSyncRunsTest, MakeCurrentPutsAVersionBackAsANewChangeAndKeepsEveryVersion)
{
    // Gives each version as "ver:size". The contents uploaded below are 1, 2 and 3 bytes long, so
    // the size is enough to recognise which content a version holds.
    const auto versionInfo = [this] {
        QStringList sizes;
        for (const QString &line : StovaHarness::items(h.run({QStringLiteral("--encode"), QStringLiteral("--version-info"),
                                                              QStringLiteral("--xml-output"), syncRemote(QStringLiteral("/v.txt"))})))
            sizes.append(StovaHarness::attribute(line, QStringLiteral("ver")) + QLatin1Char(':')
                         + StovaHarness::attribute(line, QStringLiteral("size")));
        return sizes;
    };
    const auto makeCurrent = [this](const QString &version) {
        return h.run({QStringLiteral("--encode"), QStringLiteral("--xml-output"), QStringLiteral("--make-current=") + version,
                      syncRemote(QStringLiteral("/v.txt"))});
    };
    for (const QByteArray content : {QByteArray("a"), QByteArray("bb"), QByteArray("ccc")}) {
        h.write(QStringLiteral("sync/v.txt"), content);
        ASSERT_EQ(upload({QStringLiteral("v.txt")}).exitCode, 0);
    }
    QString count;
    qint64 seen = 0;
    // The mark is set after the third upload, so that only what making a version current adds can
    // appear in the listing from it.
    byName(listing(0), &count, &seen);

    const StovaHarness::Run made = makeCurrent(QStringLiteral("1"));
    ASSERT_EQ(made.exitCode, 0) << made.error.toStdString();
    // Version 1 is not moved but copied to the top as number 4. value(0) returns an empty string
    // if the answer had no item, which fails the comparison instead of crashing.
    EXPECT_EQ(StovaHarness::attribute(StovaHarness::items(made).value(0), QStringLiteral("ver")), QStringLiteral("4"));
    // "4:1" is the content "a" again in its new place; 1, 2 and 3 stay as they were.
    EXPECT_EQ(versionInfo(), (QStringList{QStringLiteral("1:1"), QStringLiteral("2:2"), QStringLiteral("3:3"),
                                          QStringLiteral("4:1")}));
    QFile current(QDir(h.storage()).filePath(QStringLiteral("alice/home/v.txt")));
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_EQ(current.readAll(), QByteArray("a"));
    const QMap<QString, QString> changed = byName(listing(seen), &count);
    EXPECT_TRUE(changed.contains(QStringLiteral("/v.txt"))) << "other computers hear of the new current copy";

    // Versions run from 1 to 4 by now, so 9 does not exist, and the count checked at the end must
    // still be 4.
    const StovaHarness::Run unknown = makeCurrent(QStringLiteral("9"));
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.error.contains(QLatin1String("Version 9 not Found"))) << unknown.error.toStdString();
    EXPECT_EQ(versionInfo().size(), 4);
}
