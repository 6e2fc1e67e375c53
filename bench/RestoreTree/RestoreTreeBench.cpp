// The window's event loop while the restore page takes in the storage
// tool's listing of a folder of 100,000 entries (the lines are read into
// entries, here on the window's thread, and the tree takes them, as the
// page does when the listing ends: its nodes are made on a thread of the
// tree's and go in at a later turn), the folder is sorted by three
// headers with rows selected (the order is made on the tree's worker; a
// phase ends when the rows stand in it), the listing's entries are let go
// as the page lets them go (a slice a turn of the event loop), the folder
// is ticked, the restore set's items are taken, and a search of 100,000
// hits is read a page of 1000 at a time; then, while a restore runs and reports its progress to the page,
// the restore page lists its account through the storage tool (a stand-in
// written into the bench's root that answers the folder of 100,000
// entries and the search's pages) and its own tree takes the folder, the
// ticks go through the page, which saves the restore set and lists it
// beside the tree (a tick of the folder, an untick that leaves 99,999
// items in the set, ten quick ticks), Refresh reads the saved set of
// 99,989 items and lists the account and the folder again, Restore reads
// it and looks at the restore folder, and the search page asks the tool
// for 100,000 hits a page of 1000 at a time and pages back through them;
// the restore then ends and the set is listed again, and half its items
// leave it at once: a 1 ms timer on the window's thread records the longest gap
// between two of its ticks (the longest stall a user would feel). Prints
// the stall of each phase and how long it took. In the first part the
// listing's lines and the search's are read on the window's thread, to
// show what reading them on the tool's thread (as the page does) spares
// it. A wait that runs out stops the bench with what
// was not seen and exit status 1, rather than print its wait as a time.
// Last, the backup page's tree and the local backup page's list of its set
// take a folder of 100,000 files and are sorted by three headers each
// (KAVORA_BENCH_PART=sets runs that part alone).
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/TreeViewNode.h"
#include "Kavora/LocalBackup/LocalBackupSetList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "tests/Kavora/Restore/RecordingRestoreHost.h"
#include "tests/Kavora/LocalBackup/QuietPageHost.h"
#include "Kavora/Restore/RestoreTreeListings.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/StovaListingController.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "Kavora/Search/SearchView.h"
#include "Kavora/Search/SearchViewController.h"
#include "Kavora/Restore/StovaSearchController.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Models/KVSupportFileManager.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PropertyList.h"

#include "bench/Support/RsyncAnchor.h"

#include <malloc.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>
#include <QHeaderView>

#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <utime.h>
#include <functional>
#include <memory>

using kavora::app::StovaListingController;

using kavora::app::StovaSearchController;

namespace {

constexpr int kEntries = 100000;

class StallMeter
{
public:
    // KAVORA_BENCH_STALLS=ms prints each stall of at least that long with
    // the monotonic time it ended at, to find it in a profile recorded
    // with that clock (perf record -k CLOCK_MONOTONIC).
    StallMeter() : mReportFrom(qEnvironmentVariableIntValue("KAVORA_BENCH_STALLS"))
    {
        mTimer.setInterval(1);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            const qint64 gap = mSinceTick.restart();
            mLongest = std::max(mLongest, gap);
            if (mReportFrom > 0 && gap >= mReportFrom) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(stderr, "stall %lld ms ending at %lld.%06ld\n", gap, qint64(now.tv_sec), now.tv_nsec / 1000);
            }
        });
    }

    void measure(const char *phase, const std::function<void()> &work)
    {
        QEventLoop loop;
        QElapsedTimer took;
        mLongest = 0;
        mSinceTick.start();
        mTimer.start();
        QTimer::singleShot(5, &loop, [&] {
            took.start();
            work();
            const qint64 spent = took.elapsed();
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            std::printf("%-40s took %7lld ms", phase, spent);
        });
        loop.exec();
        mTimer.stop();
        std::printf(", longest stall of the window's thread %5lld ms\n", mLongest);
    }

private:
    QTimer mTimer;
    QElapsedTimer mSinceTick;
    qint64 mLongest = 0;
    const int mReportFrom;
};

// How long a wait of the page's phases lasts before it is a failure.
constexpr qint64 kWaitMs = 20000;
// The waits for the set's list are longer: each save of the set writes its
// two files synced to the disk (each file and its folder), and the list
// shows the set once they are written. On a disk busy with other writers
// those syncs alone took from 0.01 s to over 20 s for a set of one item, while
// the window's thread went on; that is the disk's answer, not the page's
// work, and the phase's time shows it.
constexpr qint64 kSetSavedWaitMs = 120000;

// Turns of the event loop until the check holds; false when the limit
// passes without it, which is a failure to report, not a slow result.
bool spinUntil(const std::function<bool()> &done, qint64 limitMs = kWaitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int stopped(const QString &why)
{
    std::fprintf(stderr, "the bench stopped: %s\n", qPrintable(why));
    return 1;
}

// The page's files below a temporary root whose user database names the
// running user's home there.
QString makeRoot(const QTemporaryDir &folder)
{
    const QString root = folder.path();
    QDir().mkpath(root + QStringLiteral("/etc"));
    QDir().mkpath(root + QStringLiteral("/home/bench"));
    QFile passwd(root + QStringLiteral("/etc/passwd"));
    if (passwd.open(QIODevice::WriteOnly))
        passwd.write(QStringLiteral("%1:x:%2:%3::%4/home/bench:/bin/sh\n")
                         .arg(QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? "root" : qgetenv("USER")))
                         .arg(::getuid())
                         .arg(::getgid())
                         .arg(root)
                         .toUtf8());
    return root;
}

QStringList listingLines()
{
    QStringList lines;
    lines.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        lines << QStringLiteral("<item restype=\"F\" size=\"%1\" file_ver=\"%2\" thumb=\"0\" fname=\"file-%3.txt\" "
                                "mod_time=\"2024-03-01 10:00:00\"/>")
                     .arg(100 + i % 900)
                     .arg(1 + i % 3)
                     .arg(i, 6, 10, QLatin1Char('0'));
    return lines;
}

// The search's 100,000 hits, the first of row 1.
QStringList searchHitLines()
{
    QStringList lines;
    lines.reserve(kEntries);
    for (int row = 1; row <= kEntries; ++row)
        lines << QStringLiteral("<item fname=\"/Data/Hits/hit-%1.txt\" restype=\"F\" size=\"4\" file_ver=\"1\" "
                                "mod_time=\"2024-03-01 10:00:00\" thumb=\"0\" in_trash=\"0\" ref_id=\"%1\"/>")
                     .arg(row);
    return lines;
}

// The tool's answer for a page of the search: its lines, each ended.
QString searchPage(const QStringList &hits, int page)
{
    return hits.mid(page * StovaSearchController::kPageLimit, StovaSearchController::kPageLimit).join(QLatin1Char('\n'))
           + QLatin1Char('\n');
}

bool writeLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) > 0;
}

// The page's shell with an account the storage tool can be run for: a
// password to write into the tool's secret file and a server on loopback.
class ToolAccountHost : public RecordingRestoreHost
{
public:
    QVariantMap accountUserDetails() const override
    {
        return {{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                {QStringLiteral("Password"), QStringLiteral("bench")},
                {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")}};
    }
};

// The storage tool below the bench's root, and the switch that has the
// page list the account with it: the account's top holds the folder
// "Big", "Big" holds the files of the listing given, and a search's page
// holds the 1000 hits after the row it asks for. The tool answers from
// files of those lines, so the page reads what the first part read.
bool writeStandInTool(const QString &root, const QStringList &listing, const QStringList &hits)
{
    const QString listingFile = root + QStringLiteral("/bench-big.listing");
    const QString hitsFile = root + QStringLiteral("/bench-search.hits");
    if (!writeLines(listingFile, listing) || !writeLines(hitsFile, hits))
        return false;
    const QString tool = TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    const QString switchFile = TRLocalizedString(QStringLiteral("RunCLUCommand"));
    QDir().mkpath(QFileInfo(tool).path());
    QDir().mkpath(QFileInfo(switchFile).path());
    QFile script(tool);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(QStringLiteral(R"(#!/bin/sh
row=0 search=0 target=
for argument in "$@"; do
  case $argument in
    --rowid=*) row=${argument#--rowid=} ;;
    --search) search=1 ;;
  esac
  target=$argument
done
if [ $search = 1 ]; then
  exec sed -n "$((row + 1)),$((row + @LIMIT@))p" '@HITS@'
fi
case $target in
  *::home/ | *::home) echo '<item restype="D" size="0" fname="Big" mod_time="2024-03-01 10:00:00"/>' ;;
  */Big) exec cat '@LISTING@' ;;
esac
)")
                     .replace(QStringLiteral("@HITS@"), hitsFile)
                     .replace(QStringLiteral("@LISTING@"), listingFile)
                     .replace(QStringLiteral("@LIMIT@"), QString::number(StovaSearchController::kPageLimit))
                     .toUtf8());
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
           && PropertyList::writeFile(switchFile, QVariantMap{{QStringLiteral("shouldRunCLUCommand"), 1}});
}


// 100,000 empty files of many sizes (holes) and dates in a folder; their
// paths.
QStringList makeSetFolder(const QString &folder)
{
    QDir().mkpath(folder);
    QStringList paths;
    paths.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const QString path = folder + QStringLiteral("/file-%1.txt").arg(i, 6, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(100 + (i * 7919) % 900))
            return {};
        file.close();
        const time_t when = 1700000000 + (i * 104729) % 5000 * 60;
        const utimbuf times{when, when};
        if (::utime(QFile::encodeName(path).constData(), &times) != 0)
            return {};
        paths << path;
    }
    return paths;
}

// The backup page's tree and the local backup page's list of its set, each
// with a folder of 100,000 files, sorted by three headers with rows
// selected: a phase ends when the rows have moved (the model's layout
// change, or the list's rows put in again), whether they move within the
// click or once their order is made.
int benchSetSorts(StallMeter &meter, const QString &root)
{
    const QString folder = root + QStringLiteral("/home/bench/Set");
    const QStringList paths = makeSetFolder(folder);
    if (paths.size() != kEntries)
        return stopped(QStringLiteral("the set's 100,000 files could not be made in %1").arg(folder));
    // The anchor, from the same run: rsync listing the folder the two
    // lists take.
    printRsyncListingAnchor(folder, root, kEntries);
    int layouts = 0;
    // The first wait that runs out; the bench stops after its phase.
    QString failure;
    const auto awaited = [&](const QString &what, const std::function<bool()> &done, qint64 limitMs = kWaitMs) {
        if (failure.isEmpty() && !spinUntil(done, limitMs))
            failure = what;
    };
    const auto clickAndWait = [&](QHeaderView *header, int column, Qt::SortOrder order) {
        const int before = layouts;
        header->setSortIndicator(column, order);
        awaited(QStringLiteral("the rows never moved to the order clicked (column %1)").arg(column), [&] { return layouts > before; });
    };
    const auto sortedBy = [&](const char *phase, QHeaderView *header, int column, Qt::SortOrder order) {
        meter.measure(phase, [&] { clickAndWait(header, column, order); });
        return failure.isEmpty();
    };

    FileSystemController backupTree;
    backupTree.setTopLevelPaths({folder});
    backupTree.refreshLocalView();
    QTreeView outline;
    outline.resize(800, 600);
    backupTree.showIn(&outline);
    outline.show();
    QObject::connect(&backupTree, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    TreeViewNode *top = backupTree.mController()->nodeForPath(folder);
    meter.measure("backup tree: list 100,000 files", [&] {
        backupTree.fetchMore(backupTree.indexForPath(folder));
        awaited(QStringLiteral("the backup tree never listed the folder"), [&] { return top->isExpanded(); }, kWaitMs * 3);
    });
    if (!failure.isEmpty())
        return stopped(failure);
    std::printf("rows shown: %d\n", backupTree.rowCount(backupTree.indexForPath(folder)));
    outline.expand(backupTree.indexForPath(folder));
    outline.selectionModel()->select(QItemSelection(backupTree.index(10, 0, backupTree.indexForPath(folder)),
                                                    backupTree.index(2000, 0, backupTree.indexForPath(folder))),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!sortedBy("backup tree: sort 100,000 by size", outline.header(), FileSystemController::Size, Qt::DescendingOrder)
        || !sortedBy("backup tree: sort 100,000 by date", outline.header(), FileSystemController::DateModified, Qt::AscendingOrder)
        || !sortedBy("backup tree: sort 100,000 by name", outline.header(), FileSystemController::FileName, Qt::AscendingOrder))
        return stopped(failure);

    // The local set: the same files, each with its size as the daemon
    // wrote it.
    const auto accountFile = [](const char *key) { return KVAppUser::homePath(QLatin1String(key), {QStringLiteral("acc")}); };
    QDir().mkpath(QFileInfo(accountFile("LocalBackupsetPath")).path());
    QVariantMap sizes;
    for (int i = 0; i < kEntries; ++i)
        sizes.insert(paths.at(i), QString::number(100 + (i * 7919) % 900));
    // Stored last first: the list shows them in name order once it is made.
    const QStringList stored(paths.crbegin(), paths.crend());
    if (!PropertyList::writeFile(accountFile("LocalBackupsetPath"), stored) || !PropertyList::writeFile(accountFile("LocalBackupsetSizePath"), sizes))
        return stopped(QStringLiteral("the local set's files could not be written"));
    QuietPageHost host;
    // Goes after the list made on it.
    const auto ownedTable = std::make_unique<QTreeView>();
    QTreeView *table = ownedTable.get();
    table->resize(800, 600);
    QLabel totals;
    QLabel empty;
    LocalBackupSetList setList(&host, table, &totals, &empty);
    table->show();
    // The list's rows move in a layout change.
    QObject::connect(table->model(), &QAbstractItemModel::layoutChanged, [&] { ++layouts; });
    QAbstractItemModel *rows = table->model();
    const auto tip = [rows](int row) { return rows->index(row, 0).data(Qt::ToolTipRole).toString(); };
    meter.measure("local set list: 100,000 items listed", [&] {
        setList.readBackupSetFromFile();
        awaited(QStringLiteral("the list never showed its rows in name order"),
                [&] { return rows->rowCount() == kEntries && tip(0) == paths.constFirst(); },
                kWaitMs * 3);
    });
    if (!failure.isEmpty())
        return stopped(QStringLiteral("%1; it shows %2 rows").arg(failure).arg(rows->rowCount()));
    std::printf("rows shown: %d\n", rows->rowCount());
    for (int row = 10; row <= 2000; ++row)
        table->selectionModel()->select(rows->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!sortedBy("local set list: sort 100,000 by size", table->header(), LocalBackupSetList::SizeColumn, Qt::DescendingOrder)
        || !sortedBy("local set list: sort 100,000 by date", table->header(), LocalBackupSetList::DateColumn, Qt::AscendingOrder)
        || !sortedBy("local set list: sort 100,000 by name", table->header(), LocalBackupSetList::NameColumn, Qt::AscendingOrder))
        return stopped(failure);
    // A tick of the 6-second refresh that finds every item there and the
    // sizes written long ago: it looks only at the items' presence.
    const time_t longAgo = time(nullptr) - 3600;
    const utimbuf old{longAgo, longAgo};
    if (::utime(QFile::encodeName(accountFile("LocalBackupsetSizePath")).constData(), &old) != 0)
        return stopped(QStringLiteral("the local set's size file could not be aged"));
    // A tick hands back what it found when its look at the disk is done.
    int ticks = 0;
    bool tickLost = false;
    QObject::connect(&setList, &LocalBackupSetList::ticked, [&] { ++ticks; });
    const auto tickAndWait = [&](const std::function<bool()> &landed) {
        const int before = ticks;
        setList.UpdateLocalBackupSetSize(true);
        if (!spinUntil([&] { return ticks > before && landed(); }, kWaitMs * 3))
            tickLost = true;
    };
    meter.measure("local set list: a tick, nothing changed", [&] { tickAndWait([] { return true; }); });
    if (tickLost)
        return stopped(QStringLiteral("a tick of the local set list never landed"));
    // One item gone: the tick rebuilds all rows, the missing one marked.
    const QString gone = paths.at(kEntries / 2);
    if (!QFile::remove(gone))
        return stopped(QStringLiteral("an item of the local set could not be removed"));
    const auto goneMarked = [&] {
        for (int row = rows->rowCount() - 1; row >= 0; --row)
            if (tip(row) == gone)
                return rows->index(row, LocalBackupSetList::SizeColumn).data().toString() == QLatin1String("File/Folder is missing");
        return false;
    };
    meter.measure("local set list: a tick, an item missing", [&] { tickAndWait(goneMarked); });
    if (tickLost)
        return stopped(QStringLiteral("the tick after an item went never marked it missing"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QTemporaryDir rootFolder;
    const QString root = makeRoot(rootFolder);
    qputenv("KAVORA_ROOT", root.toUtf8());
    QApplication application(argc, argv);
    // The page's files (its saved restore set among them) go to the home
    // below the bench's root, never to the running user's.
    KVAppUser::set(QStringLiteral("bench"), root + QStringLiteral("/home/bench"));
    // The account signed in, as the sign-in names it to the file registry:
    // the search page keeps its pages in the account's folder.
    kavora::app::KVSupportFileManager::idFileManager().setKavoraUserName(QStringLiteral("acc"));
    StallMeter meter;
    // KAVORA_BENCH_PART=sets runs only the backup tree's and the local
    // set's sorts.
    if (qgetenv("KAVORA_BENCH_PART") == "sets")
        return benchSetSorts(meter, root);
    RestoreTreeModel tree;
    tree.addChildren(QString(), {QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Big")},
                                             {QStringLiteral("FileType"), QStringLiteral("D")}}});
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&tree);
    view.resize(800, 600);
    view.show();
    view.expand(tree.indexForPath(QStringLiteral("Big")));
    const QStringList lines = listingLines();
    const QStringList hitLines = searchHitLines();
    QVariantList entries;
    meter.measure("read the listing's 100,000 lines", [&] {
        entries = StovaListingController::parseListingOutput(lines, QStringLiteral("Big"));
    });
    // The nodes are made off the window's thread and go in at a later
    // turn: the phase ends when they are in.
    bool inTree = false;
    meter.measure("the tree takes 100,000 entries", [&] {
        tree.addChildren(QStringLiteral("Big"), entries, [&](bool taken) { inTree = taken; });
        spinUntil([&] { return inTree; });
    });
    if (!inTree)
        return stopped(QStringLiteral("the tree never took the folder's entries"));
    std::printf("rows shown: %d\n", tree.rowCount(tree.indexForPath(QStringLiteral("Big"))));
    // A column header clicked: the whole folder in that column's order,
    // made off the window's thread; the phase ends when the rows are in it.
    int sorts = 0;
    QObject::connect(&tree, &RestoreTreeModel::sorted, [&] { ++sorts; });
    const auto sortBy = [&](int column, Qt::SortOrder order) {
        const int before = sorts;
        view.sortByColumn(column, order);
        return spinUntil([&] { return sorts > before; });
    };
    const auto sortedBy = [&](const char *phase, int column, Qt::SortOrder order) {
        bool sorted = false;
        meter.measure(phase, [&] { sorted = sortBy(column, order); });
        return sorted;
    };
    // Some rows chosen, as a user sorting with a selection: they move along.
    view.selectionModel()->select(QItemSelection(tree.index(10, 0, tree.indexForPath(QStringLiteral("Big"))),
                                                 tree.index(2000, 0, tree.indexForPath(QStringLiteral("Big")))),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!sortedBy("sort 100,000 rows by size", RestoreTreeModel::SizeColumn, Qt::DescendingOrder)
        || !sortedBy("sort 100,000 rows by date", RestoreTreeModel::DateColumn, Qt::AscendingOrder)
        || !sortedBy("sort 100,000 rows by name", RestoreTreeModel::NameColumn, Qt::AscendingOrder))
        return stopped(QStringLiteral("the rows never came in the order clicked"));
    // The page lets the listing's entries go once the tree holds them.
    meter.measure("the listing's entries are let go", [&] {
        RestoreTreeListings::letGo(std::exchange(entries, {}));
        // The slices go in the turns that follow.
        QEventLoop turns;
        QTimer::singleShot(400, &turns, &QEventLoop::quit);
        turns.exec();
    });
    meter.measure("tick the folder", [&] {
        tree.setData(tree.indexForPath(QStringLiteral("Big")), Qt::Checked, Qt::CheckStateRole);
    });
    // The page takes the ticked items on the window's thread; their
    // records are made on the set's queue.
    meter.measure("untick one file, take the set's items", [&] {
        tree.setData(tree.indexForPath(QStringLiteral("Big/file-000500.txt")), Qt::Unchecked, Qt::CheckStateRole);
        const RestoreTreeModel::Chosen chosen = tree.chosenItems();
        std::printf("set entries: %lld; ", qint64(chosen.items.size()));
    });
    qsizetype hits = 0;
    meter.measure("read 100,000 search hits, a page a turn", [&] {
        QEventLoop pages;
        int page = 0;
        // One page a turn of the event loop, as the tool's answers come.
        std::function<void()> nextPage = [&] {
            hits += StovaSearchController::parseSearchOutput(searchPage(hitLines, page)).size();
            if (++page < kEntries / StovaSearchController::kPageLimit)
                QTimer::singleShot(2, &pages, nextPage);
            else
                pages.quit();
        };
        QTimer::singleShot(2, &pages, nextPage);
        pages.exec();
    });
    std::printf("search hits read: %lld\n", qint64(hits));

    // The page's shell records what would go to the daemon; the page's
    // files go below the temporary root, and so does its storage tool.
    if (!writeStandInTool(root, lines, hitLines)) {
        std::fprintf(stderr, "the stand-in storage tool could not be written below %s\n", qPrintable(rootFolder.path()));
        return 1;
    }
    ToolAccountHost host;
    RemoteViewController page(&host);
    std::unique_ptr<QWidget> pageView(page.makeView());
    pageView->resize(1100, 700);
    pageView->show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    RestoreTreeModel *pageTree = page.treeModel();
    RestoresetViewController *set = page.restoresetViewController();
    // A restore of the account runs from here on and reports its progress
    // to the page ten times a second, while the page lists the account
    // with the tool, its folder of 100,000 entries is ticked and the
    // search page shows 100,000 hits a page of 1000 at a time, forward
    // and back. The restore then ends (the set is listed again as its
    // files hold it), and half the set's items leave it at once.
    const auto restoreReport = [](int type, const QVariantMap &data) {
        return QVariantMap{{"progressType", type}, {"operationType", 2}, {"operationDetailedType", 2},
                           {"operationStartType", 0}, {"profileName", "bench"}, {"operationData", data}};
    };
    page.didReceiveOperationProgress(restoreReport(0, {}));
    int progress = 0;
    QTimer reports;
    reports.setInterval(100);
    QObject::connect(&reports, &QTimer::timeout, [&] {
        progress = (progress + 1) % 100;
        page.didReceiveOperationProgress(restoreReport(
            1, {{"progressData", QVariantMap{{"percentage", QStringLiteral("%1 %").arg(progress)},
                                              {"filename", QStringLiteral("/Big/file-%1.txt").arg(progress)}}}}));
    });
    reports.start();
    // The first wait that runs out; the bench stops after its phase.
    QString failure;
    const auto awaited = [&](const QString &what, const std::function<bool()> &done, qint64 limitMs = kWaitMs) {
        if (failure.isEmpty() && !spinUntil(done, limitMs))
            failure = what;
    };
    // Refresh lists the account's top with the tool, then the folder is
    // opened: the tool lists its 100,000 entries, read on the tool's
    // thread, and the page's tree takes them.
    meter.measure("page: list the account and the folder", [&] {
        page.refreshRestoreTree();
        awaited(QStringLiteral("the account's top never showed \"Big\""),
                [&] { return pageTree->indexForPath(QStringLiteral("Big")).isValid(); });
        if (!failure.isEmpty())
            return;
        pageTree->fetchMore(pageTree->indexForPath(QStringLiteral("Big")));
        awaited(QStringLiteral("the folder's listing never ended"),
                [&] { return pageTree->rowCount(pageTree->indexForPath(QStringLiteral("Big"))) == kEntries; });
    });
    const int pageRows = pageTree->rowCount(pageTree->indexForPath(QStringLiteral("Big")));
    std::printf("page rows shown: %d\n", pageRows);
    if (!failure.isEmpty() || pageRows != kEntries)
        return stopped(QStringLiteral("%1; the page shows %2 of %3 rows").arg(failure).arg(pageRows).arg(kEntries));
    const auto setListed = [&](qsizetype items) {
        awaited(QStringLiteral("the restore set never listed %1 items in %2 s").arg(items).arg(kSetSavedWaitMs / 1000),
                [&] { return set->restoreFiles().size() == items; }, kSetSavedWaitMs);
    };
    meter.measure("page: tick the folder, saved and listed", [&] {
        pageTree->setData(pageTree->indexForPath(QStringLiteral("Big")), Qt::Checked, Qt::CheckStateRole);
        setListed(1);
    });
    meter.measure("page: untick one, 99,999 saved and listed", [&] {
        pageTree->setData(pageTree->indexForPath(QStringLiteral("Big/file-000500.txt")), Qt::Unchecked, Qt::CheckStateRole);
        setListed(kEntries - 1);
    });
    meter.measure("page: ten quick unticks, saved and listed", [&] {
        for (int i = 0; i < 10; ++i) {
            pageTree->setData(pageTree->indexForPath(QStringLiteral("Big/file-%1.txt").arg(600 + i, 6, 10, QLatin1Char('0'))),
                              Qt::Unchecked, Qt::CheckStateRole);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        setListed(kEntries - 11);
    });
    std::printf("set entries listed: %lld\n", qint64(set->restoreFiles().size()));
    if (!failure.isEmpty())
        return stopped(QStringLiteral("%1; it lists %2").arg(failure).arg(set->restoreFiles().size()));
    // Refresh with the saved set of 99,989 items: it is read, the account
    // listed again and the folder opened, its items ticked as they come.
    meter.measure("page: Refresh with 99,989 saved, listed", [&] {
        page.refreshRestoreTree();
        awaited(QStringLiteral("the account's top never showed \"Big\" again"),
                [&] { return pageTree->indexForPath(QStringLiteral("Big")).isValid(); });
        if (!failure.isEmpty())
            return;
        pageTree->fetchMore(pageTree->indexForPath(QStringLiteral("Big")));
        awaited(QStringLiteral("the folder's listing never ended after the Refresh"),
                [&] { return pageTree->rowCount(pageTree->indexForPath(QStringLiteral("Big"))) == kEntries; });
        setListed(kEntries - 11);
    });
    if (!failure.isEmpty())
        return stopped(failure);
    const RestoreTreeModel::Node *big = pageTree->nodeForPath(QStringLiteral("Big"));
    std::printf("after the Refresh: the folder %s, %lld items listed beside\n", big && big->checkState == -1 ? "partly ticked" : "NOT partly ticked",
                qint64(set->restoreFiles().size()));

    // Restore with the saved set of 99,989 items, the restore reported
    // until now ended: the set is read, the restore folder's files are
    // looked at and the request goes to the daemon, whose reports then
    // come for it.
    // The reports stop meanwhile: the page takes a report of a restore
    // running as its own run.
    reports.stop();
    page.didReceiveOperationProgress(restoreReport(6, {{"completionStatus", 0}}));
    const QString restoreInto = root + QStringLiteral("/home/bench/Restored");
    QDir().mkpath(restoreInto);
    // A notice would wait for an answer: a restore still shown running, or
    // a question about the restore folder's files, stops the bench.
    if (page.isRestoreRunning())
        return stopped(QStringLiteral("the restore reported until now still shows running"));
    QTimer asked;
    QObject::connect(&asked, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            std::fprintf(stderr, "the bench stopped: the page asks \"%s\"\n", qPrintable(modal->objectName()));
            std::_Exit(1);
        }
    });
    asked.start(500);
    meter.measure("page: Restore with 99,989 saved", [&] {
        page.setRestoreDestination(restoreInto);
        if (const QString refusal = page.startRestore(); !refusal.isEmpty()) {
            failure = QStringLiteral("the restore was refused: %1").arg(refusal);
            return;
        }
        awaited(QStringLiteral("the restore never went to the daemon"), [&] { return !host.operations.isEmpty(); });
    });
    if (!failure.isEmpty())
        return stopped(failure);
    page.didReceiveOperationProgress(restoreReport(0, {}));
    reports.start();
    std::printf("restore requests sent: %lld\n", qint64(host.operations.size()));

    std::printf("heap in use before the search page: %.1f MB\n", double(mallinfo2().uordblks) / 1e6);
    // The search page shows the hits while the restore still runs.
    SearchViewController search(&page, false);
    std::unique_ptr<QWidget> searchView(search.makeView());
    searchView->resize(1100, 700);
    searchView->show();
    // Each page is the tool's answer, asked for by the page's Next once
    // the page before is shown.
    const int pages = kEntries / StovaSearchController::kPageLimit;
    int shownPages = 0;
    meter.measure("search page: 100 pages of 1000 hits shown", [&] {
        QEventLoop turns;
        // A guard: a page not shown within 60 s of the one before ends the
        // phase.
        QTimer guard;
        guard.setSingleShot(true);
        guard.setInterval(60000);
        QObject::connect(&guard, &QTimer::timeout, &turns, [&] {
            failure = QStringLiteral("the search's page %1 was not shown in 60 s").arg(shownPages + 1);
            turns.quit();
        });
        QObject::connect(&search, &SearchViewController::searchFinished, &turns, [&](bool success) {
            if (!success) {
                failure = QStringLiteral("the search failed: %1").arg(search.searchView()->mOutputLabel->text());
                turns.quit();
            } else if (++shownPages < pages) {
                guard.start();
                QTimer::singleShot(2, &turns, [&] { search.NavigateContent(1); });
            } else {
                turns.quit();
            }
        });
        guard.start();
        search.searchforPath(QStringLiteral("hit"), QStringLiteral("/"));
        turns.exec();
    });
    std::printf("search page shown: %s\n", qPrintable(search.searchView()->mOutputLabel->text()));
    // What the pages fetched hold of the heap while the search lasts.
    std::printf("heap in use after the search's pages: %.1f MB\n", double(mallinfo2().uordblks) / 1e6);
    if (!failure.isEmpty())
        return stopped(QStringLiteral("%1; %2 of %3 pages shown").arg(failure).arg(shownPages).arg(pages));
    meter.measure("search page: back through the kept pages", [&] {
        QEventLoop turns;
        int left = pages - 1;
        std::function<void()> previous = [&] {
            search.NavigateContent(0);
            if (--left > 0)
                QTimer::singleShot(2, &turns, previous);
            else
                turns.quit();
        };
        QTimer::singleShot(2, &turns, previous);
        turns.exec();
    });
    std::printf("search page shown: %s\n", qPrintable(search.searchView()->mOutputLabel->text()));
    // Rows of the page shown ticked one by one, as her clicks come: the
    // longest tick is what a click costs the window's thread.
    qint64 longestTickNs = 0;
    meter.measure("search page: 200 rows ticked one by one", [&] {
        QEventLoop turns;
        int row = 0;
        std::function<void()> tick = [&] {
            QElapsedTimer one;
            one.start();
            search.setChecked(row, true);
            longestTickNs = std::max(longestTickNs, one.nsecsElapsed());
            if (++row < 200)
                QTimer::singleShot(2, &turns, tick);
            else
                turns.quit();
        };
        QTimer::singleShot(2, &turns, tick);
        turns.exec();
    });
    int tickedRows = 0;
    for (const QVariant &hit : search.searchResult())
        tickedRows += hit.toMap().value(QStringLiteral("checked")).toBool();
    std::printf("rows ticked: %d, longest tick %.3f ms\n", tickedRows, double(longestTickNs) / 1e6);

    // The restore that went out ends: the page shows its summary and lists
    // the set again as its files hold it (read on the set's queue).
    // The summary it shows waits for no answer.
    asked.stop();
    int listedAgain = 0;
    QObject::connect(set, &QAbstractItemModel::modelReset, [&] { ++listedAgain; });
    meter.measure("page: the restore ends, its set listed again", [&] {
        reports.stop();
        page.didReceiveOperationProgress(restoreReport(6, {{"completionStatus", 0}}));
        // Read on the set's queue, behind any save still syncing.
        awaited(QStringLiteral("the set was never listed again after the restore"), [&] { return listedAgain > 0; },
                kSetSavedWaitMs);
    });
    std::printf("set entries listed: %lld\n", qint64(set->restoreFiles().size()));
    if (!failure.isEmpty())
        return stopped(failure);
    // Half the set's items leave it at once (a selection of the list
    // removed), then the set is saved and listed.
    QStringList leaving;
    for (const QString &key : set->restoreFiles())
        if (leaving.size() < kEntries / 2)
            leaving << key;
    reports.start();
    meter.measure("page: 50,000 items leave the set at once", [&] {
        set->removeContentsFromRestoreSetWithDetails(leaving);
        setListed(kEntries - 11 - kEntries / 2);
    });
    std::printf("set entries listed: %lld\n", qint64(set->restoreFiles().size()));
    reports.stop();
    if (!failure.isEmpty())
        return stopped(QStringLiteral("%1; it lists %2").arg(failure).arg(set->restoreFiles().size()));
    return benchSetSorts(meter, root);
}
