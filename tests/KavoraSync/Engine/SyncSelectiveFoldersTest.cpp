// The folders a user keeps off this computer: what a changed choice does to
// the local copies, and what a search of a folder selected again brings.
#include "KavoraSync/Engine/SyncSelectiveFolders.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Engine/ExcludedFilesCollections.h"
#include "Platform/BeneathFolder.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/KavoraSync/Engine/SyncRunTestSupport.h"
#include "tests/Support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs SyncSelectiveFolders on a temporary sync folder and a property list of choices, with a
// recorder standing in for the sync cycle. Two tests write a first choice, hand it over with
// setChoiceFile(), write a second one, then call modified() and applyIfChanged(); the object under
// test calls back into the recorder, whose lists are compared with the expected ones. The last
// test feeds search hits in directly. The table rows share one recorder and one object under test,
// so each row has to reset both before it acts.
class SelectiveRecorder : public SyncSelectiveFolders::Cycle
{
public:
    bool locallyChanged(const QString &relativePath, const SyncFileRecord &) override { return waiting.contains(relativePath); }
    // Nothing moves on disk here: the path is noted and a made-up cache path is returned, so a
    // folder "moved" in a test still lies under the root.
    QString moveToCache(const QString &relativePath) override
    {
        cached.append(relativePath);
        return QStringLiteral("/cache") + relativePath;
    }
    QStringList syncedRowsBelow(const QString &relativeFolder) override { return rowsBelow(rows, relativeFolder); }
    // The count covers every row the recorder holds, whatever folder is asked about: 3 in the
    // first test, though only two rows lie below /Photos.
    double recordedBytes(const QString &, qint64 *count) override
    {
        *count = rows.size();
        return 0;
    }
    void forgetRow(const QString &relativePath) override { forgotten.append(relativePath); }
    // Cuts the root off, so "<root>/Photos" is noted as "/Photos". This needs root to be set again
    // after every reset of the recorder; with an empty root the full temporary path would be
    // noted.
    void walkForUploads(const QString &fullFolder) override { walked.append(fullFolder.mid(root.size())); }
    void listingDue() override { ++listings; }
    bool mayRunTools() const override { return true; }
    bool makeServerFolder(const QString &relativeFolder) override
    {
        made.append(relativeFolder);
        return true;
    }
    void validateFiles(const QVariantMap &item, const QString &operation) override
    {
        // Reads the keys of a listed entry (fname, size, mod_time), not those of a search hit
        // (FileName, FileSize, FileModificationDate), so the recorded text also proves that
        // searchHits() translated them.
        validated.append(operation + QLatin1Char(' ') + item.value(QStringLiteral("fname")).toString() + QLatin1Char(' ')
                         + item.value(QStringLiteral("size")).toString() + QLatin1Char(' ')
                         + item.value(QStringLiteral("mod_time")).toString());
    }
    void showActivity(const QString &) override {}
    void endActivity(const QString &) override {}
    void holdQueuedTransfers(const QSet<QString> &foldersLeaving) override
    {
        QStringList leaving(foldersLeaving.cbegin(), foldersLeaving.cend());
        // A QSet has no fixed order; sorting keeps the recorded text the same from run to run.
        leaving.sort();
        // The paths cached so far go into the text, which turns it into a check of order: "hold
        // /Photos cached " with nothing after it shows that the hold came before the first move.
        holds.append(QStringLiteral("hold ") + leaving.join(QLatin1Char(',')) + QStringLiteral(" cached ") + cached.join(QLatin1Char(',')));
    }
    void releaseQueuedTransfers() override { holds.append(QStringLiteral("release cached ") + cached.join(QLatin1Char(','))); }

    QString root;
    QSet<QString> waiting;
    QStringList rows;
    QStringList cached, forgotten, walked, made, validated, holds;
    int listings = 0;
};

class SelectiveFolders : public ::testing::Test
{
public:
    SelectiveFolders() : tree(root())
    {
        QDir().mkpath(root());
        cycle.root = root();
    }
    QString root() const { return dir.filePath(QStringLiteral("sync")); }
    QString choice() const { return dir.filePath(QStringLiteral("choice.plist")); }
    // A failed ASSERT_TRUE leaves only this helper: the test is marked failed but its body runs
    // on. A state of "0" leaves a folder out, "1" selects it.
    void choose(const QVariantMap &states) { ASSERT_TRUE(PropertyList::writeFile(choice(), states)); }
    void write(const QString &relativePath) { TestFiles::write(root() + relativePath, "x"); }

    // The order of these members matters: root() needs dir, and folders is built from cycle,
    // excluded and tree, so it has to come last.
    QTemporaryDir dir;
    SelectiveRecorder cycle;
    ExcludedFilesCollections excluded;
    BeneathFolder tree;
    SyncSelectiveFolders folders{cycle, {excluded, tree}, root()};
};

// A folder left out goes into the cache whole when nothing in it waits for
// upload; otherwise only its synced files go, and the waiting ones stay.
TEST_F(SelectiveFolders, AFolderLeftOutGoesToTheCacheButWhatWaitsForUploadStays)
{
    const struct
    {
        const char *row;
        QSet<QString> waiting;
        QStringList cached;
        QStringList forgotten;
    } cases[] = {
        {"all synced", {}, {QStringLiteral("/Photos")}, {QStringLiteral("/Photos/a.jpg"), QStringLiteral("/Photos/Trip/b.jpg")}},
        {"one file waits", {QStringLiteral("/Photos/a.jpg")}, {QStringLiteral("/Photos/Trip/b.jpg")}, {QStringLiteral("/Photos/Trip/b.jpg")}},
    };
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        // Assigned to, not replaced, because folders was built with this very object. The
        // assignment also empties root, which is why it is set again next.
        cycle = SelectiveRecorder();
        cycle.root = root();
        cycle.waiting = c.waiting;
        // /Photosphere begins with the same letters as /Photos but is no part of it; it catches a
        // comparison that forgets the slash.
        cycle.rows = {QStringLiteral("/Photos/a.jpg"), QStringLiteral("/Photos/Trip/b.jpg"), QStringLiteral("/Photosphere/c.jpg")};
        write(QStringLiteral("/Photos/a.jpg"));
        write(QStringLiteral("/Photos/Trip/b.jpg"));
        write(QStringLiteral("/Photosphere/c.jpg"));
        // An empty choice is the starting point of each row. Without it the second row would start
        // with /Photos already left out by the first, and there would be no change to apply.
        choose({});
        folders.setChoiceFile(choice());
        choose({{QStringLiteral("/Photos"), QStringLiteral("0")}, {QStringLiteral("/Docs"), QStringLiteral("1")}});
        folders.modified();
        folders.applyIfChanged();
        EXPECT_EQ(cycle.cached, c.cached) << c.row;
        // Rows are forgotten file by file even when the folder went to the cache as one entry: the
        // first row expects one cached path but two forgotten ones.
        EXPECT_EQ(cycle.forgotten, c.forgotten) << c.row;
        // The queued transfers are held before anything moves and let go
        // once the choice is applied.
        EXPECT_EQ(cycle.holds, (QStringList{QStringLiteral("hold /Photos cached "),
                                            QStringLiteral("release cached ") + c.cached.join(QLatin1Char(','))}))
            << c.row;
        // Holds in the second row too, where a.jpg stays on disk because it waits for upload.
        EXPECT_TRUE(folders.isUnselected(QStringLiteral("/Photos/a.jpg"))) << c.row;
        EXPECT_FALSE(folders.isUnselected(QStringLiteral("/Photosphere/c.jpg"))) << c.row;
        EXPECT_EQ(folders.fullPaths(), QStringList{root() + QStringLiteral("/Photos")}) << c.row;
        // Leaving a folder out asks for no listing; selecting one again does, as the next test
        // expects.
        EXPECT_EQ(cycle.listings, 0) << c.row;
    }
}

// A folder selected again comes back by a search at the next listing; a
// local folder in its way is moved aside under a name of its own and goes up.
TEST_F(SelectiveFolders, AFolderSelectedAgainIsSearchedForAndWhatLiesInItsWayMovesAside)
{
    const struct
    {
        const char *row;
        // A path ending in a slash is made as an empty folder, any other as a file.
        QStringList here;
        QString movedAs; // empty: nothing moved
        bool everyNameTaken = false; // the plain and every numbered name stand already
    } cases[] = {
        {"nothing in the way", {}, QString()},
        {"an empty folder in the way stays", {QStringLiteral("/Photos/")}, QString()},
        {"files in the way", {QStringLiteral("/Photos/mine.jpg")}, QStringLiteral("/Photos (Selective Sync Conflict)")},
        {"files in the way, the first name taken",
         {QStringLiteral("/Photos/mine.jpg"), QStringLiteral("/Photos (Selective Sync Conflict)/older.jpg")},
         QStringLiteral("/Photos (Selective Sync Conflict 1)")},
        {"files in the way, every name taken but the last numbered one",
         {QStringLiteral("/Photos/mine.jpg")},
         QStringLiteral("/Photos (Selective Sync Conflict %1)").arg(SyncSelectiveFolders::kConflictNames - 1), true},
        {"files in the way, every name taken: the folder stays", {QStringLiteral("/Photos/mine.jpg")}, QString(), true},
    };
    QStringList traced;
    // The writer keeps a reference to the local list, so it must be taken off again before the
    // test returns.
    SyncTrace::setWriter([&traced](SyncTrace::Kind, const QString &line, bool) { traced.append(line); });
    for (const auto &c : cases) {
        QDir(root()).removeRecursively();
        // Needed here because the first row writes nothing that would bring the removed root back.
        QDir().mkpath(root());
        cycle = SelectiveRecorder();
        cycle.root = root();
        choose({{QStringLiteral("/Photos"), QStringLiteral("0")}});
        folders.setChoiceFile(choice());
        folders.forgetSelectedAgain();
        QStringList here = c.here;
        if (c.everyNameTaken) {
            here.append(QStringLiteral("/Photos (Selective Sync Conflict)/"));
            // With the plain name this makes kConflictNames names in all, the numbered ones ending
            // at kConflictNames - 1. The fifth row skips that last one, so it alone is free; the
            // sixth has an empty movedAs, so nothing is skipped.
            for (int n = 1; n < SyncSelectiveFolders::kConflictNames; ++n) {
                const QString name = QStringLiteral("/Photos (Selective Sync Conflict %1)").arg(n);
                if (name != c.movedAs)
                    here.append(name + QLatin1Char('/'));
            }
        }
        for (const QString &path : std::as_const(here)) {
            if (path.endsWith(QLatin1Char('/')))
                QDir().mkpath(root() + path);
            else
                write(path);
        }
        choose({{QStringLiteral("/Photos"), QStringLiteral("1")}});
        // Drops lines traced by the setup, so only what applying the choice traces is judged.
        traced.clear();
        folders.modified();
        folders.applyIfChanged();
        EXPECT_FALSE(folders.isUnselected(QStringLiteral("/Photos/a.jpg"))) << c.row;
        // Expected in every row, even where the local folder could not be moved: the search is due
        // either way.
        EXPECT_EQ(folders.selectedAgain(), QSet<QString>{QStringLiteral("/Photos")}) << c.row;
        EXPECT_EQ(cycle.listings, 1) << c.row;
        EXPECT_EQ(cycle.walked, c.movedAs.isEmpty() ? QStringList() : QStringList{c.movedAs}) << c.row;
        if (!c.movedAs.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(root() + c.movedAs + QStringLiteral("/mine.jpg"))) << c.row;
            EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/Photos"))) << c.row;
        }
        const bool toldStays = std::any_of(traced.cbegin(), traced.cend(), [](const QString &line) {
            return line.contains(QLatin1String("/Photos could not be moved aside")) && line.contains(QLatin1String("are all taken"));
        });
        EXPECT_EQ(toldStays, c.everyNameTaken && c.movedAs.isEmpty()) << c.row << ": " << traced.join(QLatin1Char('\n')).toStdString();
        if (c.everyNameTaken && c.movedAs.isEmpty())
            EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/Photos/mine.jpg"))) << c.row;
        // Reporting the folder as fully arrived ends its search, and leaves none over for the next
        // row.
        folders.allCame({QStringLiteral("/Photos")});
        EXPECT_TRUE(folders.selectedAgain().isEmpty()) << c.row;
    }
    SyncTrace::setWriter({});
}

// A search's hits: folders are made, files are handled as listed entries,
// and nothing outside the searched folder, in the trash or named with a way
// out of it is taken.
TEST_F(SelectiveFolders, ASearchBringsOnlyWhatLiesPlainlyBelowTheSearchedFolder)
{
    choose({{QStringLiteral("/Photos/Private"), QStringLiteral("0")}});
    folders.setChoiceFile(choice());
    const auto hit = [](const QString &name, const QString &trash = QStringLiteral("0")) {
        return QVariantMap{{QStringLiteral("FileName"), name},
                           {QStringLiteral("FileSize"), 12},
                           {QStringLiteral("FileModificationDate"), QStringLiteral("2026-01-02 03:04:05")},
                           {QStringLiteral("InTrash"), trash}};
    };
    // Seven hits, three taken. The path with ".." does begin with /Photos/, so comparing
    // beginnings alone would let it through; /Photos/Private/ lies below the searched folder but
    // is itself left out.
    folders.searchHits({hit(QStringLiteral("/Photos/a.jpg")), hit(QStringLiteral("/Photos/Trip/")),
                        hit(QStringLiteral("/Photos/Private/")), hit(QStringLiteral("/Elsewhere/b.jpg")),
                        hit(QStringLiteral("/Photos/old.jpg"), QStringLiteral("1")), hit(QStringLiteral("/Photos/../etc/passwd")),
                        hit(QStringLiteral("/Photos/Trip/c.jpg"))},
                       QStringLiteral("/Photos/"));
    // The trailing slash marks a hit as a folder and is gone from the path asked for.
    EXPECT_EQ(cycle.made, QStringList{QStringLiteral("/Photos/Trip")});
    EXPECT_EQ(cycle.validated, (QStringList{QStringLiteral("4 /Photos/a.jpg 12 2026-01-02 03:04:05"),
                                            QStringLiteral("4 /Photos/Trip/c.jpg 12 2026-01-02 03:04:05")}));
}

} // namespace
