// The window's event loop while the restore page takes in the storage
// tool's listing of a folder of 100,000 entries (the lines are read into
// entries and the tree takes them, both on the window's thread, as the
// page does when the listing ends), the listing's entries are let go as
// the page lets them go (a slice a turn of the event loop), the folder is
// ticked, the restore set is collected and let go, and a search of
// 100,000 hits is read a page of 1000 at a
// time; then the restore page's own tree takes the folder and the ticks go
// through the page, which saves the restore set and lists it beside the
// tree (a tick of the folder, an untick that leaves 99,999 items in the
// set, ten quick ticks) and the search page shows 100,000 hits a page at
// a time, both while a restore runs and reports its progress to the page:
// a 1 ms timer on the window's thread records the longest gap
// between two of its ticks (the longest stall a user would feel). Prints
// the stall of each phase and how long it took. The listing's lines are
// read on the tool's thread in the application; they are read here on the
// window's thread to show what that spares it. Run with
// QT_QPA_PLATFORM=offscreen where there is no display.
#include "Kavora/Restore/RemoteViewController.h"
#include "tests/Kavora/Restore/RecordingRestoreHost.h"
#include "Kavora/Restore/RestoreTreeListings.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/StovaListingController.h"
#include "Kavora/Restore/RestoresetViewController.h"
#include "Kavora/Search/SearchView.h"
#include "Kavora/Search/SearchViewController.h"
#include "Kavora/Search/StovaSearchController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <unistd.h>
#include <functional>

using kavora::app::StovaListingController;

using kavora::app::StovaSearchController;

namespace {

constexpr int kEntries = 100000;

class StallMeter
{
public:
    StallMeter()
    {
        mTimer.setInterval(1);
        QObject::connect(&mTimer, &QTimer::timeout, [this] { mLongest = std::max(mLongest, mSinceTick.restart()); });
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
};

// Turns of the event loop until the check holds (or 20 s pass).
void spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

QString searchPage(int page)
{
    QString output;
    for (int i = 0; i < StovaSearchController::kPageLimit; ++i) {
        const int row = page * StovaSearchController::kPageLimit + i + 1;
        output += QStringLiteral("<item fname=\"/Data/Hits/hit-%1.txt\" restype=\"F\" size=\"4\" file_ver=\"1\" "
                                 "mod_time=\"2024-03-01 10:00:00\" thumb=\"0\" in_trash=\"0\" ref_id=\"%1\"/>\n")
                      .arg(row);
    }
    return output;
}

} // namespace

int main(int argc, char **argv)
{
    const QTemporaryDir rootFolder;
    qputenv("KAVORA_ROOT", makeRoot(rootFolder).toUtf8());
    QApplication application(argc, argv);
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
    StallMeter meter;
    QVariantList entries;
    meter.measure("read the listing's 100,000 lines", [&] {
        entries = StovaListingController::parseListingOutput(lines, QStringLiteral("Big"));
    });
    meter.measure("the tree takes 100,000 entries", [&] { tree.addChildren(QStringLiteral("Big"), entries); });
    std::printf("rows shown: %d\n", tree.rowCount(tree.indexForPath(QStringLiteral("Big"))));
    // A column header clicked: the whole folder in that column's order.
    meter.measure("sort 100,000 rows by size", [&] { tree.sort(RestoreTreeModel::SizeColumn, Qt::DescendingOrder); });
    meter.measure("sort 100,000 rows by name", [&] { tree.sort(RestoreTreeModel::NameColumn, Qt::AscendingOrder); });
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
    meter.measure("untick one file, collect the set", [&] {
        tree.setData(tree.indexForPath(QStringLiteral("Big/file-000500.txt")), Qt::Unchecked, Qt::CheckStateRole);
        QVariantList records = tree.restoreSetRecords();
        std::printf("set entries: %lld; ", qint64(records.size()));
        // The page lets the set go as it lets a listing go.
        RestoreTreeListings::letGo(std::move(records));
    });
    qsizetype hits = 0;
    meter.measure("read 100,000 search hits, a page a turn", [&] {
        QEventLoop pages;
        int page = 0;
        // One page a turn of the event loop, as the tool's answers come.
        std::function<void()> nextPage = [&] {
            hits += StovaSearchController::parseSearchOutput(searchPage(page)).size();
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
    // files go below the temporary root.
    RecordingRestoreHost host;
    RemoteViewController page(&host);
    std::unique_ptr<QWidget> pageView(page.makeView());
    pageView->resize(1100, 700);
    pageView->show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    RestoreTreeModel *pageTree = page.treeModel();
    RestoresetViewController *set = page.restoresetViewController();
    pageTree->addChildren(QString(), {QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/Big")},
                                                  {QStringLiteral("FileType"), QStringLiteral("D")}}});
    pageTree->addChildren(QStringLiteral("Big"), StovaListingController::parseListingOutput(lines, QStringLiteral("Big")));
    // A restore of the account runs from here on and reports its progress
    // to the page ten times a second, while the page's folder of 100,000
    // entries is ticked and the search page shows 100,000 hits a page of
    // 1000 at a time, forward and back.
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
    meter.measure("page: tick the folder, saved and listed", [&] {
        pageTree->setData(pageTree->indexForPath(QStringLiteral("Big")), Qt::Checked, Qt::CheckStateRole);
        spinUntil([&] { return set->restoreFiles().size() == 1; });
    });
    meter.measure("page: untick one, 99,999 saved and listed", [&] {
        pageTree->setData(pageTree->indexForPath(QStringLiteral("Big/file-000500.txt")), Qt::Unchecked, Qt::CheckStateRole);
        spinUntil([&] { return set->restoreFiles().size() == kEntries - 1; });
    });
    meter.measure("page: ten quick unticks, saved and listed", [&] {
        for (int i = 0; i < 10; ++i) {
            pageTree->setData(pageTree->indexForPath(QStringLiteral("Big/file-%1.txt").arg(600 + i, 6, 10, QLatin1Char('0'))),
                              Qt::Unchecked, Qt::CheckStateRole);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        spinUntil([&] { return set->restoreFiles().size() == kEntries - 11; });
    });
    std::printf("set entries listed: %lld\n", qint64(set->restoreFiles().size()));

    // The search page shows the hits while the restore still runs.
    SearchViewController search(&page, false);
    std::unique_ptr<QWidget> searchView(search.makeView());
    searchView->resize(1100, 700);
    searchView->show();
    search.searchforPath(QStringLiteral("hit"), QStringLiteral("/"));
    // The pages come as the tool's answers would: one a turn of the event
    // loop, each asked for by the page's Next.
    const auto answer = [&search](int index) {
        StovaSearchController *controller = search.searchController();
        controller->cancelSearch();
        const QVariantList hits = StovaSearchController::parseSearchOutput(searchPage(index));
        emit controller->searchDidReceiveData(hits, controller);
        emit controller->searchDidFinishSuccessfully(controller);
    };
    const int pages = kEntries / StovaSearchController::kPageLimit;
    meter.measure("search page: 100 pages of 1000 hits shown", [&] {
        QEventLoop turns;
        int index = 0;
        std::function<void()> nextPage = [&] {
            answer(index);
            if (++index < pages) {
                search.NavigateContent(1);
                QTimer::singleShot(2, &turns, nextPage);
            } else {
                turns.quit();
            }
        };
        QTimer::singleShot(2, &turns, nextPage);
        turns.exec();
    });
    std::printf("search page shown: %s\n", qPrintable(search.searchView()->mOutputLabel->text()));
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
    reports.stop();
    return 0;
}
