// The restore tree's placeholder row: a folder without rows of its own
// shows one row with a message (being listed, listed empty, its listing
// failed) that goes when the rows come, and that row is no item: it is
// never ticked, in the restore set, selected, sorted in or dragged. The
// ticked items are read once for a share or a put back.
#include "Kavora/Restore/RestoreTreeModel.h"

#include "tests/Kavora/Restore/TreeEntries.h"
#include "tests/Support/SpinUntil.h"

#include <QItemSelectionModel>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kLoading = QStringLiteral("Loading...");
const QString kEmptyTop = QStringLiteral("Nothing here yet.");
const QString kEmptyFolder = QStringLiteral("This folder is empty.");

void giveMessages(RestoreTreeModel &tree)
{
    tree.setDummyNodeWithMessage(kLoading);
    tree.setEmptyMessages(kEmptyTop, kEmptyFolder);
}

// The rows a folder shows: a placeholder as "[message]".
QStringList shownRows(const RestoreTreeModel &tree, const QString &folder)
{
    const QModelIndex parent = tree.indexForPath(folder);
    QStringList rows;
    for (int row = 0; row < tree.rowCount(parent); ++row) {
        const QModelIndex at = tree.index(row, RestoreTreeModel::NameColumn, parent);
        const QString name = at.data().toString();
        rows << (tree.nodeAtIndex(at)->isPlaceholder ? QLatin1Char('[') + name + QLatin1Char(']') : name);
    }
    return rows;
}

QVariantList docsListing()
{
    return {listed(QStringLiteral("Docs/a.txt")), listed(QStringLiteral("Docs/b.txt"))};
}

// The top listed with one folder, Docs, not opened yet.
void listTop(RestoreTreeModel &tree)
{
    tree.addChildren(QString(), {listed(QStringLiteral("/Docs"), false), listed(QStringLiteral("/top.txt"))});
}

} // namespace

// Each state of a folder, from the top listed with Docs unopened: the rows
// Docs shows after each step.
TEST(RestoreTreePlaceholder, AFolderWithoutRowsShowsOneRowWithItsStateAndItGoesWhenTheRowsCome)
{
    using Step = std::function<void(RestoreTreeModel &)>;
    const Step open = [](RestoreTreeModel &tree) { tree.fetchMore(tree.indexForPath(QStringLiteral("Docs"))); };
    const Step rows = [](RestoreTreeModel &tree) { tree.addChildren(QStringLiteral("Docs"), docsListing()); };
    const Step empty = [](RestoreTreeModel &tree) { tree.addChildren(QStringLiteral("Docs"), {}); };
    const Step fail = [](RestoreTreeModel &tree) {
        tree.listingFailed(QStringLiteral("Docs"), RestoreTreeModel::listingFailureText(QStringLiteral("timed out\nat line 2")));
    };
    const Step refresh = [](RestoreTreeModel &tree) { ASSERT_TRUE(tree.refreshFolder(QStringLiteral("Docs"))); };
    // Closed in an outline showing the tree.
    const Step close = [](RestoreTreeModel &tree) {
        QTreeView view;
        tree.showIn(&view);
        const QModelIndex docs = tree.indexForPath(QStringLiteral("Docs"));
        view.expand(docs);
        view.collapse(docs);
    };
    const QString failed = QStringLiteral("[This could not be listed (timed out). Open the folder again or Refresh to try again.]");
    struct Case
    {
        const char *what;
        bool messages;
        std::vector<Step> steps;
        QStringList shown;
        bool listedAgainOnOpen;
        bool opener = true;
    };
    const std::vector<Case> cases = {
        {"unopened", true, {}, {}, true},
        {"being listed", true, {open}, {"[" + kLoading + "]"}, false},
        {"listed", true, {open, rows}, {"a.txt", "b.txt"}, false},
        {"listed empty, still open", true, {open, empty}, {"[" + kEmptyFolder + "]"}, false},
        {"listed empty and closed", true, {open, empty, close}, {"[" + kEmptyFolder + "]"}, true},
        {"listed empty, closed and opened again", true, {open, empty, close, open}, {"[" + kLoading + "]"}, false},
        {"listed, closed", true, {open, rows, close}, {"a.txt", "b.txt"}, false},
        {"being listed, closed", true, {open, close}, {"[" + kLoading + "]"}, false},
        {"its listing failed", true, {open, fail}, {failed}, true},
        {"opened again after the failure", true, {open, fail, open}, {"[" + kLoading + "]"}, false},
        {"listed after the failure", true, {open, fail, open, rows}, {"a.txt", "b.txt"}, false},
        {"refreshed", true, {open, rows, refresh}, {"[" + kLoading + "]"}, false},
        {"refreshed and listed empty", true, {open, rows, refresh, empty}, {"[" + kEmptyFolder + "]"}, false},
        {"a tree given no message", false, {open}, {}, false},
        {"a tree given no message, listed empty", false, {open, empty}, {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RestoreTreeModel tree;
        if (c.messages)
            giveMessages(tree);
        listTop(tree);
        for (const Step &step : c.steps)
            step(tree);
        EXPECT_EQ(shownRows(tree, QStringLiteral("Docs")), c.shown);
        const QModelIndex docs = tree.indexForPath(QStringLiteral("Docs"));
        EXPECT_EQ(tree.canFetchMore(docs), c.listedAgainOnOpen);
        EXPECT_EQ(tree.mDummyNode(QStringLiteral("Docs")) != nullptr, !c.shown.isEmpty() && c.shown.first().startsWith('['));
        // With a message the folder keeps its opener whatever it shows.
        EXPECT_EQ(tree.hasChildren(docs), c.opener);
    }
}

// The outline lays its rows out now, asking its open folders to fetch.
void layOut(QTreeView &view)
{
    QCoreApplication::processEvents();
    view.doItemsLayout();
}

// In an outline: an empty folder is listed again when it is opened again,
// and only then; while it stays open the outline's layouts (rows coming in
// another folder) ask for nothing.
TEST(RestoreTreePlaceholder, AnEmptyFolderIsListedAgainAtItsNextOpeningOnly)
{
    RestoreTreeModel tree;
    giveMessages(tree);
    tree.addChildren(QString(), {listed(QStringLiteral("/Docs"), false), listed(QStringLiteral("/Pics"), false)});
    QStringList asked;
    QObject::connect(&tree, &RestoreTreeModel::listingRequested, [&](const QString &folder) { asked << folder; });
    QTreeView view;
    tree.showIn(&view);
    view.resize(400, 300);
    view.show();
    const QModelIndex docs = tree.indexForPath(QStringLiteral("Docs"));
    const QModelIndex pics = tree.indexForPath(QStringLiteral("Pics"));
    view.expand(docs);
    view.expand(pics);
    ASSERT_TRUE(spinUntil([&] { return asked.size() == 2; }, 5000));
    tree.addChildren(QStringLiteral("Docs"), {});
    tree.addChildren(QStringLiteral("Pics"), {listed(QStringLiteral("Pics/p.png"))});
    layOut(view);
    EXPECT_EQ(asked, (QStringList{"Docs", "Pics"})) << "an open empty folder is not listed at each layout";
    EXPECT_EQ(shownRows(tree, QStringLiteral("Docs")), QStringList{"[" + kEmptyFolder + "]"});

    view.collapse(docs);
    view.collapse(pics);
    layOut(view);
    EXPECT_EQ(asked.size(), 2) << "closing lists nothing";
    view.expand(docs);
    view.expand(pics);
    ASSERT_TRUE(spinUntil([&] { return asked.size() == 3; }, 5000));
    layOut(view);
    EXPECT_EQ(asked, (QStringList{"Docs", "Pics", "Docs"})) << "a folder with rows is not listed again";
    EXPECT_EQ(shownRows(tree, QStringLiteral("Docs")), QStringList{"[" + kLoading + "]"});
    tree.addChildren(QStringLiteral("Docs"), docsListing());
    EXPECT_EQ(shownRows(tree, QStringLiteral("Docs")), (QStringList{"a.txt", "b.txt"}));
}

// The top of the tree: "Loading..." until the account's listing, the empty
// text when there is nothing, the failure's text when it failed.
TEST(RestoreTreePlaceholder, TheTopShowsItsStateTheSameWay)
{
    RestoreTreeModel tree;
    giveMessages(tree);
    EXPECT_EQ(shownRows(tree, QString()), QStringList());
    tree.listingStarted(QString());
    EXPECT_EQ(shownRows(tree, QString()), QStringList{"[" + kLoading + "]"});
    EXPECT_TRUE(tree.hasChildren());
    tree.addChildren(QString(), {});
    EXPECT_EQ(shownRows(tree, QString()), QStringList{"[" + kEmptyTop + "]"});
    tree.listingStarted(QString());
    tree.listingFailed(QString(), RestoreTreeModel::listingFailureText(QString()));
    EXPECT_EQ(shownRows(tree, QString()), QStringList{QStringLiteral("[This could not be listed. Open the folder again or Refresh to try again.]")});
    tree.listingStarted(QString());
    listTop(tree);
    EXPECT_EQ(shownRows(tree, QString()), (QStringList{"Docs", "top.txt"}));
    // A reset forgets it with the rest.
    tree.listingStarted(QString());
    tree.reset();
    EXPECT_EQ(tree.rowCount(), 0);
}

// A folder of so many entries that its nodes are made off the window's
// thread shows "Loading..." until they land, in one change.
TEST(RestoreTreePlaceholder, ALongListingShowsLoadingUntilItsRowsLand)
{
    RestoreTreeModel tree;
    giveMessages(tree);
    listTop(tree);
    tree.fetchMore(tree.indexForPath(QStringLiteral("Docs")));
    QVariantList entries;
    for (int i = 0; i < RestoreTreeModel::kEntriesTakenAside; ++i)
        entries.append(listed(QStringLiteral("Docs/f%1.txt").arg(i)));
    bool landed = false;
    tree.addChildren(QStringLiteral("Docs"), std::move(entries), [&](bool inTree) { landed = inTree; });
    EXPECT_EQ(shownRows(tree, QStringLiteral("Docs")), QStringList{"[" + kLoading + "]"});
    ASSERT_TRUE(spinUntil([&] { return landed; }, 20000));
    const QModelIndex docs = tree.indexForPath(QStringLiteral("Docs"));
    EXPECT_EQ(tree.rowCount(docs), RestoreTreeModel::kEntriesTakenAside);
    EXPECT_EQ(tree.mDummyNode(QStringLiteral("Docs")), nullptr);
    EXPECT_FALSE(tree.nodeAtIndex(tree.index(0, 0, docs))->isPlaceholder);
}

// The row is no item: a tick of it is refused, a ticked folder does not
// tick it, it is not in the set nor among the ticked items, it cannot be
// selected, a sort leaves it where it is, and a drag with it carries
// nothing.
TEST(RestoreTreePlaceholder, ThePlaceholderIsNeverTickedRestoredSelectedSortedOrDragged)
{
    RestoreTreeModel tree;
    giveMessages(tree);
    QStringList dragged;
    tree.setDragOut([&](const QStringList &itemPaths) {
        dragged = itemPaths;
        return QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/x"))};
    });
    listTop(tree);
    const QModelIndex docs = tree.indexForPath(QStringLiteral("Docs"));
    tree.fetchMore(docs);
    const QModelIndex row = tree.index(0, RestoreTreeModel::NameColumn, docs);
    ASSERT_TRUE(tree.nodeAtIndex(row)->isPlaceholder);

    EXPECT_FALSE(tree.flags(row) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(tree.flags(row) & Qt::ItemIsSelectable);
    EXPECT_FALSE(tree.flags(row) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(tree.flags(row) & Qt::ItemIsEnabled) << "shown greyed, as no item is";
    EXPECT_FALSE(tree.data(row, Qt::CheckStateRole).isValid()) << "no box";
    EXPECT_FALSE(tree.setData(row, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(tree.hasChildren(row));
    EXPECT_FALSE(tree.canFetchMore(row));
    EXPECT_EQ(tree.parent(row), docs);

    // Docs ticked while it is listed: the folder stands for its content.
    ASSERT_TRUE(tree.setData(docs, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(setNames(tree.restoreSetRecords()), QStringList{"/Docs"});
    const auto ticked = tree.getAllSelectedNode();
    ASSERT_EQ(ticked.size(), 1u);
    EXPECT_EQ(ticked.front().itemPath, QStringLiteral("Docs"));
    EXPECT_FALSE(ticked.front().isFile);

    // Sorted by each column both ways: the row stays the folder's only one.
    for (int column = 0; column < RestoreTreeModel::ColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            tree.sort(column, order);
            EXPECT_EQ(shownRows(tree, QStringLiteral("Docs")), QStringList{"[" + kLoading + "]"}) << column;
        }
    }

    QTreeView view;
    showOpen(view, tree, QStringLiteral("Docs"));
    view.selectAll();
    for (const QModelIndex &selected : view.selectionModel()->selectedIndexes())
        EXPECT_FALSE(tree.nodeAtIndex(selected)->isPlaceholder);

    EXPECT_EQ(tree.mimeData({row}), nullptr);
    const QModelIndex top = tree.indexForPath(QStringLiteral("top.txt"));
    EXPECT_EQ(tree.mimeData({top, row}), nullptr) << "a drag with the row among its items carries nothing";
    EXPECT_TRUE(dragged.isEmpty());
    std::unique_ptr<QMimeData> alone(tree.mimeData({top}));
    EXPECT_NE(alone, nullptr);
    EXPECT_EQ(dragged, QStringList{"top.txt"});

    // The folder's rows come ticked, and the row is gone.
    tree.addChildren(QStringLiteral("Docs"), docsListing());
    EXPECT_EQ(shownRows(tree, QStringLiteral("Docs")), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(tickOf(tree, QStringLiteral("Docs/a.txt")), 1);
}

// The ticked items read once: each ticked item whose folder is not ticked,
// and the saved set's items not listed yet, the same items the restore set
// names.
TEST(RestoreTreePlaceholder, TheTickedItemsAreReadOnceWithTheSavedOnesNotListedYet)
{
    struct Case
    {
        const char *what;
        QStringList tick;
        QVariantList saved;
        QStringList files;
        QStringList folders;
    };
    const std::vector<Case> cases = {
        {"nothing ticked", {}, {}, {}, {}},
        {"a file and a folder", {"top.txt", "Docs"}, {}, {"top.txt"}, {"Docs"}},
        {"two files of a folder", {"Docs/a.txt", "Docs/b.txt"}, {}, {}, {"Docs"}},
        {"one file of a folder", {"Docs/b.txt"}, {}, {"Docs/b.txt"}, {}},
        {"saved items of a folder not listed", {}, {savedRecord(QStringLiteral("Old/z.txt")), savedRecord(QStringLiteral("Old/deep"), false)},
         {"Old/z.txt"}, {"Old/deep"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RestoreTreeModel tree;
        giveMessages(tree);
        tree.setPendingSelection(c.saved);
        tree.addChildren(QString(), {listed(QStringLiteral("/Docs"), false), listed(QStringLiteral("/Old"), false),
                                     listed(QStringLiteral("/top.txt"))});
        tree.addChildren(QStringLiteral("Docs"), docsListing());
        for (const QString &item : c.tick)
            ASSERT_TRUE(tree.setData(tree.indexForPath(item), Qt::Checked, Qt::CheckStateRole)) << qPrintable(item);
        QStringList files;
        QStringList folders;
        QStringList all;
        for (const RestoreTreeModel::ChosenItem &item : tree.getAllSelectedNode()) {
            (item.isFile ? files : folders) << item.itemPath;
            all << QLatin1Char('/') + item.itemPath;
        }
        files.sort();
        folders.sort();
        all.sort();
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(folders, c.folders);
        EXPECT_EQ(all, setNames(tree.restoreSetRecords()));
    }
}
