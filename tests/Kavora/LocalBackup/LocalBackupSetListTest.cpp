// The local backup page's list of its set: rows with sizes, dates and the
// daemon's readability mark, the 6-second refresh's rule, sorting, drops
// and a removal that asks first.
#include "Kavora/LocalBackup/LocalBackupSetList.h"
#include "Kavora/LocalBackup/LocalBackupSetModel.h"

#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QBrush>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

#include <utime.h>

namespace {

const QString kAccount = QStringLiteral("acc");

class RecordingHost : public BackupPageHost
{
public:
    void sendData(const QVariantMap &message) override { sent << message; }
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &) override { return true; }
    void updateDetailsServer(const QString &channel) override { told << channel; }
    QString accountUserName() const override { return account; }
    bool isStovaUser() const override { return true; }
    bool isDaemonConnected() const override { return true; }
    void removeJob(const QString &) override {}
    void setBackupMiniProgressHidden(bool) override {}
    void setBackupMiniPercentage(const QString &) override {}
    void openServicePage(const QString &) override {}

    int setChanges() const
    {
        return int(std::count_if(sent.cbegin(), sent.cend(), [](const QVariantMap &message) {
            return message.value(QStringLiteral("type")) == QLatin1String("BackupSetChanged")
                   && message.value(QStringLiteral("data")).toMap().value(QStringLiteral("ChangeType")) == QLatin1String("Local");
        }));
    }

    QList<QVariantMap> sent;
    QStringList told;
    // Who is signed in: another account after a sign-in.
    QString account = kAccount;
};

class LocalBackupSetListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(QFileInfo(file("LocalBackupsetPath")).path());
        data = env.home() + QStringLiteral("/data");
        QDir().mkpath(data + QStringLiteral("/Docs"));
        write(data + QStringLiteral("/Docs/a.txt"), QByteArray(3000, 'a'));
        write(data + QStringLiteral("/notes.txt"), QByteArray(200, 'n'));
        write(data + QStringLiteral("/big.bin"), QByteArray(9000, 'b'));
        list = std::make_unique<LocalBackupSetList>(&host, &table, &totals, &empty);
        list->setBackupRunningCheck([this] { return running; });
        QObject::connect(list.get(), &LocalBackupSetList::message, [this](const QString &text) { messages << text; });
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QString file(const char *key) const { return KVAppUser::homePath(QLatin1String(key), {kAccount}); }

    void store(const QStringList &set, const QVariantMap &sizes, const QVariantMap &status = {})
    {
        ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), set));
        ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetSizePath"), sizes));
        ASSERT_TRUE(PropertyList::writeFile(file("NewLocalBackupsetSizePath"), status));
    }

    int count() const { return table.model()->rowCount(); }
    QModelIndex cell(int row, int column) const { return table.model()->index(row, column); }

    // The row of a path, invalid if none.
    QModelIndex row(const QString &path) const
    {
        for (int index = 0; index < count(); ++index)
            if (cell(index, 0).data(Qt::UserRole).toString() == path)
                return cell(index, 0);
        return {};
    }
    QString text(const QString &path, int column) const { return row(path).siblingAtColumn(column).data().toString(); }
    void select(const QString &path) const { table.selectionModel()->select(row(path), QItemSelectionModel::Select | QItemSelectionModel::Rows); }
    QModelIndexList selected() const { return table.selectionModel()->selectedRows(); }

    // Whether a shown row's size is still unknown: its land sets it
    // measuring, and the size measured lands another rebuild of its own.
    bool measuring() const
    {
        const auto *rows = dynamic_cast<const LocalBackupSetModel *>(table.model());
        for (int index = 0; rows && index < rows->count(); ++index)
            if (!rows->row(index).missing && rows->row(index).size < 0)
                return true;
        return false;
    }

    // A rebuild asked: it returns before its rows land, and lands once;
    // the rows shown after are made from the disk as it stood when asked,
    // or later. A rebuild whose rows start a size measuring may be
    // followed by that size's own rebuild within the same wait.
    bool rebuild()
    {
        int rebuilt = 0;
        bool sizing = false;
        const QMetaObject::Connection counting = QObject::connect(list.get(), &LocalBackupSetList::refreshed, [&] {
            if (++rebuilt == 1)
                sizing = measuring();
        });
        list->readBackupSetFromFile();
        const bool returnedFirst = rebuilt == 0;
        const bool landed = spinUntil([&] { return rebuilt > 0; });
        QObject::disconnect(counting);
        EXPECT_TRUE(returnedFirst) << "the rebuild landed within the call";
        EXPECT_TRUE(sizing || rebuilt <= 1) << "the rebuild landed " << rebuilt << " times";
        return returnedFirst && landed && (sizing || rebuilt == 1);
    }

    // One tick of the refresh: it returns before what it finds lands, and
    // lands once (false if it did not).
    bool tick()
    {
        int ticks = 0;
        const QMetaObject::Connection counting = QObject::connect(list.get(), &LocalBackupSetList::ticked, [&] { ++ticks; });
        list->UpdateLocalBackupSetSize(true);
        const bool returnedFirst = ticks == 0;
        const bool landed = spinUntil([&] { return ticks > 0; });
        QObject::disconnect(counting);
        EXPECT_TRUE(returnedFirst) << "the tick landed within the call";
        return returnedFirst && landed && ticks == 1;
    }

    // What a person sees of each row, in the order shown.
    QStringList shownRows() const
    {
        QStringList rows;
        for (int index = 0; index < count(); ++index) {
            QStringList cells;
            for (int column = 0; column < 3; ++column) {
                const QModelIndex at = cell(index, column);
                cells << at.data().toString() << at.data(Qt::ToolTipRole).toString()
                      << at.data(Qt::ForegroundRole).value<QBrush>().color().name() << QString::number(at.data(Qt::TextAlignmentRole).toInt());
            }
            cells << QString::number(table.selectionModel()->isRowSelected(index));
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    QStringList shownOrder() const
    {
        QStringList paths;
        for (int index = 0; index < count(); ++index)
            paths << cell(index, 0).data(Qt::UserRole).toString();
        return paths;
    }

    AppTestEnvironment env;
    RecordingHost host;
    QTreeView table;
    QLabel totals;
    QLabel empty;
    std::unique_ptr<LocalBackupSetList> list;
    bool running = false;
    QStringList messages;
    QString data;
};

} // namespace

// Each item with its size, date and mark: a folder comes first, an item
// the daemon could not read is red without a size and turns the mark on, a
// missing one says so, an unknown size shows "--" until it is measured.
TEST_F(LocalBackupSetListTest, RowsShowSizesDatesAndWhatTheDaemonCouldNotRead)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString notes = data + QStringLiteral("/notes.txt");
    const QString big = data + QStringLiteral("/big.bin");
    const QString gone = data + QStringLiteral("/gone.txt");
    store({notes, gone, docs, big},
          {{docs, QStringLiteral("3000")}, {notes, QStringLiteral("200")}, {big, QStringLiteral("9000")}, {gone, QStringLiteral("5")}},
          {{big, QVariantMap{{QStringLiteral("fileStatus"), false}}}, {notes, QVariantMap{{QStringLiteral("fileStatus"), true}}}});
    ASSERT_TRUE(rebuild());
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(shownOrder().constFirst(), docs) << "folders first";
    const struct
    {
        QString path;
        QString size;
        bool red;
    } cases[] = {{docs, TRUtility::formatedFileSizeAsString(3000), false},
                 {notes, TRUtility::formatedFileSizeAsString(200), false},
                 {big, QString(), true},
                 {gone, QStringLiteral("File/Folder is missing"), false}};
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.path.toStdString());
        ASSERT_TRUE(row(entry.path).isValid());
        EXPECT_EQ(text(entry.path, LocalBackupSetList::NameColumn), KVDisplayPath::shown(entry.path));
        EXPECT_EQ(text(entry.path, LocalBackupSetList::SizeColumn), entry.size);
        EXPECT_EQ(row(entry.path).data(Qt::ForegroundRole).value<QBrush>().color() == QColor(239, 86, 88), entry.red);
        EXPECT_EQ(row(entry.path).data(Qt::ToolTipRole).toString().startsWith(entry.path + QLatin1Char('\n')), entry.red);
        const QFileInfo info(entry.path);
        EXPECT_EQ(text(entry.path, LocalBackupSetList::DateColumn), info.exists() ? LocalBackupSetList::dateText(info.lastModified()) : QString());
    }
    EXPECT_TRUE(QFileInfo(data).lastModified().isValid());
    EXPECT_EQ(LocalBackupSetList::dateText(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("03/04/2026 05:06:07"));
    EXPECT_TRUE(list->showFDAControls());
    // The missing item counts nothing; the unreadable one its stored size.
    EXPECT_EQ(totals.text(), QStringLiteral("Total Size: %1").arg(TRUtility::formatedFileSizeAsString(12200)));

    // An item not sized yet shows "--" and is measured into the size file.
    store({docs}, {{docs, QStringLiteral("--")}});
    ASSERT_TRUE(rebuild());
    EXPECT_FALSE(list->showFDAControls());
    ASSERT_TRUE(spinUntil([&] { return text(docs, LocalBackupSetList::SizeColumn) != QLatin1String("--"); }));
    EXPECT_EQ(text(docs, LocalBackupSetList::SizeColumn), TRUtility::formatedFileSizeAsString(3000));
    EXPECT_EQ(PropertyList::readFile(file("LocalBackupsetSizePath")).toMap().value(docs).toString(), QStringLiteral("3000"));
}

// A tick rebuilds only while an item is missing or the size file is
// recent; an empty set empties the size file and shows the empty note.
TEST_F(LocalBackupSetListTest, ATickRebuildsOnlyWhileSomethingChanged)
{
    const QString notes = data + QStringLiteral("/notes.txt");
    const QString big = data + QStringLiteral("/big.bin");
    store({notes}, {{notes, QStringLiteral("200")}, {big, QStringLiteral("9000")}});
    ASSERT_TRUE(rebuild());
    ASSERT_EQ(shownOrder(), QStringList{notes});
    // Sizes not of the set leave the size file.
    EXPECT_FALSE(PropertyList::readFile(file("LocalBackupsetSizePath")).toMap().contains(big));
    const auto ageSizeFile = [&] {
        const QByteArray native = QFile::encodeName(file("LocalBackupsetSizePath"));
        const utimbuf old{::time(nullptr) - 60, ::time(nullptr) - 60};
        return ::utime(native.constData(), &old) == 0;
    };

    // An old size file and every item present: the tick leaves the rows.
    ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{notes, big}));
    ASSERT_TRUE(ageSizeFile());
    ASSERT_TRUE(tick());
    EXPECT_EQ(shownOrder(), QStringList{notes});
    // A size file the daemon just wrote: the tick rebuilds.
    ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetSizePath"), QVariantMap{{notes, QStringLiteral("200")}, {big, QStringLiteral("9000")}}));
    ASSERT_TRUE(tick());
    EXPECT_EQ(shownOrder().size(), 2);
    // A missing item: every tick rebuilds, old size file or not.
    ASSERT_TRUE(QFile::remove(big));
    ASSERT_TRUE(ageSizeFile());
    ASSERT_TRUE(tick());
    ASSERT_TRUE(row(big).isValid());
    EXPECT_EQ(text(big, LocalBackupSetList::SizeColumn), QStringLiteral("File/Folder is missing"));
    write(big, "back");
    ASSERT_TRUE(ageSizeFile());
    ASSERT_TRUE(tick());
    EXPECT_EQ(text(big, LocalBackupSetList::SizeColumn), TRUtility::formatedFileSizeAsString(9000));

    ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{}));
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(empty.isHidden());
    EXPECT_TRUE(totals.isHidden());
    EXPECT_TRUE(PropertyList::readFile(file("LocalBackupsetSizePath")).toMap().isEmpty());

    list->startBackupSetTimer();
    EXPECT_TRUE(list->isTimerRunning());
    list->stopTimer();
    EXPECT_FALSE(list->isTimerRunning());
}

// A tick that rebuilds makes its rows aside and lands the very rows a
// rebuild within the call makes: texts, marks, order, selection, totals.
// A rebuild asked while a tick is under way wins (the tick never lands),
// and a tick while one is under way adds none.
TEST_F(LocalBackupSetListTest, ATickLandsTheRowsARebuildMakesAndARebuildOvertakesIt)
{
    const QString docs = data + QStringLiteral("/Docs");
    const QString notes = data + QStringLiteral("/notes.txt");
    const QString big = data + QStringLiteral("/big.bin");
    const QString gone = data + QStringLiteral("/gone.txt");
    const QString unsized = data + QStringLiteral("/Docs/a.txt");
    store({notes, gone, docs, big, unsized},
          {{docs, QStringLiteral("3000")}, {notes, QStringLiteral("200")}, {big, QStringLiteral("9000")}, {gone, QStringLiteral("5")},
           {data + QStringLiteral("/left.txt"), QStringLiteral("7")}},
          {{big, QVariantMap{{QStringLiteral("fileStatus"), false}}}});
    table.header()->setSortIndicator(LocalBackupSetList::SizeColumn, Qt::DescendingOrder);
    ASSERT_TRUE(rebuild());
    select(notes);
    select(gone);
    ASSERT_TRUE(rebuild());
    // The unsized item is measured into the size file; the rows made after.
    ASSERT_TRUE(spinUntil([&] { return text(unsized, LocalBackupSetList::SizeColumn) != QLatin1String("--"); }));
    ASSERT_TRUE(rebuild());
    const QStringList withinTheCall = shownRows();
    const QString totalWithinTheCall = totals.text();
    ASSERT_EQ(withinTheCall.size(), 5);
    EXPECT_EQ(selected().size(), 2);
    EXPECT_TRUE(list->showFDAControls());

    // The item missing makes the tick rebuild: the rows are made anew, and
    // a size stored for an item not of the set does not last.
    int resets = 0;
    QObject::connect(table.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QVariantMap sizes = PropertyList::readFile(file("LocalBackupsetSizePath")).toMap();
    sizes.insert(data + QStringLiteral("/left.txt"), QStringLiteral("7"));
    ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetSizePath"), sizes));
    ASSERT_TRUE(tick());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(shownRows(), withinTheCall);
    EXPECT_EQ(totals.text(), totalWithinTheCall);
    EXPECT_TRUE(list->showFDAControls());
    EXPECT_FALSE(PropertyList::readFile(file("LocalBackupsetSizePath")).toMap().contains(data + QStringLiteral("/left.txt")));

    int ticks = 0;
    QObject::connect(list.get(), &LocalBackupSetList::ticked, [&] { ++ticks; });
    // Two ticks at once: one look at the disk. Then a rebuild overtakes a
    // tick under way, over a set that lost two items.
    list->UpdateLocalBackupSetSize(true);
    list->UpdateLocalBackupSetSize(true);
    ASSERT_TRUE(spinUntil([&] { return ticks == 1; }));
    list->UpdateLocalBackupSetSize(true);
    ASSERT_TRUE(PropertyList::writeFile(file("LocalBackupsetPath"), QStringList{notes, gone}));
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(ticks, 1);
    const QStringList rebuilt = shownRows();
    ASSERT_EQ(rebuilt.size(), 2);
    // A later tick lands; the overtaken one never did.
    ASSERT_TRUE(tick());
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(shownRows(), rebuilt);
}

// The header sorts by size and by date as numbers, not as texts.
TEST_F(LocalBackupSetListTest, SortingBySizeAndDateUsesTheirValues)
{
    const QString notes = data + QStringLiteral("/notes.txt");
    const QString big = data + QStringLiteral("/big.bin");
    const QString docs = data + QStringLiteral("/Docs");
    // "9 kB" would sort before "200 bytes" as a text.
    store({notes, big, docs}, {{notes, QStringLiteral("200")}, {big, QStringLiteral("9000")}, {docs, QStringLiteral("3000")}});
    const utimbuf older{1600000000, 1600000000};
    ASSERT_EQ(::utime(QFile::encodeName(big).constData(), &older), 0);
    ASSERT_TRUE(rebuild());
    table.sortByColumn(LocalBackupSetList::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(shownOrder(), (QStringList{notes, docs, big}));
    table.sortByColumn(LocalBackupSetList::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(shownOrder(), (QStringList{big, docs, notes}));
    table.sortByColumn(LocalBackupSetList::DateColumn, Qt::AscendingOrder);
    EXPECT_EQ(shownOrder().constFirst(), big);
    // A rebuild keeps the order the user chose and the selection.
    select(notes);
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(shownOrder().constFirst(), big);
    ASSERT_EQ(selected().size(), 1);
    EXPECT_EQ(selected().constFirst().data(Qt::UserRole).toString(), notes);
}

// Removal lists what goes and asks: Cancel keeps the set, Remove takes the
// rows out; the daemon hears of the change when the question opens and
// again when it is confirmed, the dashboard after each answer. A running
// backup or the administrator's lock keeps the set as it is.
TEST_F(LocalBackupSetListTest, RemovalAsksAndARunningBackupKeepsTheSet)
{
    const QString notes = data + QStringLiteral("/notes.txt");
    const QString big = data + QStringLiteral("/big.bin");
    const QString docs = data + QStringLiteral("/Docs");
    store({notes, big, docs}, {{notes, QStringLiteral("200")}, {big, QStringLiteral("9000")}, {docs, QStringLiteral("3000")}});
    ASSERT_TRUE(rebuild());
    select(notes);
    select(big);
    list->removeSelectedItems();
    ASSERT_NE(list->fileListingPanel(), nullptr);
    EXPECT_TRUE(list->fileListingPanel()->isVisible());
    const QString listed = list->fileListingPanel()->findChild<QTextEdit *>(QStringLiteral("mFileListingText"))->toPlainText();
    EXPECT_TRUE(listed.contains(KVDisplayPath::shown(notes)) && listed.contains(KVDisplayPath::shown(big))) << listed.toStdString();
    EXPECT_EQ(host.setChanges(), 1);
    list->fileListingPanel()->findChild<QPushButton *>(QStringLiteral("doNotDeleteSelectedItems"))->click();
    EXPECT_FALSE(list->fileListingPanel()->isVisible());
    EXPECT_EQ(list->localBackupSet(), (QStringList{notes, big, docs}));
    EXPECT_EQ(host.told, QStringList{QStringLiteral("LocalBackupSet")});

    list->removeSelectedItems();
    list->fileListingPanel()->findChild<QPushButton *>(QStringLiteral("deleteChosenItems"))->click();
    EXPECT_EQ(list->localBackupSet(), QStringList{docs});
    ASSERT_TRUE(spinUntil([&] { return shownOrder() == QStringList{docs}; }));
    EXPECT_EQ(host.setChanges(), 3);
    EXPECT_EQ(host.told.size(), 2);

    // A backup running: refused with the page's message, nothing asked.
    running = true;
    list->removeAllItems();
    EXPECT_FALSE(list->fileListingPanel()->isVisible());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.constLast().startsWith(QLatin1String("Local backup is in progress. To modify backupset")));
    EXPECT_FALSE(list->acceptDrop({QUrl::fromLocalFile(notes)}));
    EXPECT_EQ(list->localBackupSet(), QStringList{docs});
    running = false;

    list->setIsChangeButtonLocked(true);
    list->removeAllItems();
    EXPECT_FALSE(list->fileListingPanel()->isVisible());
    list->setIsChangeButtonLocked(false);

    // Removing every row restarts the refresh on the empty set.
    list->removeAllItems();
    list->fileListingPanel()->findChild<QPushButton *>(QStringLiteral("deleteChosenItems"))->click();
    EXPECT_TRUE(list->localBackupSet().isEmpty());
    EXPECT_TRUE(list->isTimerRunning());
}

// Files dropped on the list join the set once each, with a size to be
// measured; a web address or a path that is not there is not taken.
TEST_F(LocalBackupSetListTest, DroppedFilesJoinTheSet)
{
    const QString notes = data + QStringLiteral("/notes.txt");
    const QString docs = data + QStringLiteral("/Docs");
    store({notes}, {{notes, QStringLiteral("200")}});
    ASSERT_TRUE(rebuild());
    EXPECT_TRUE(list->acceptDrop({QUrl::fromLocalFile(docs), QUrl::fromLocalFile(notes), QUrl(QStringLiteral("https://example.invalid/x")),
                                  QUrl::fromLocalFile(data + QStringLiteral("/not-there"))}));
    EXPECT_EQ(list->localBackupSet(), (QStringList{notes, docs}));
    EXPECT_EQ(host.setChanges(), 1);
    ASSERT_TRUE(spinUntil([&] { return text(docs, LocalBackupSetList::SizeColumn) == TRUtility::formatedFileSizeAsString(3000); }));
}

// A refresh asked before a sign-in lands on the page it was asked for
// while the page waits to go: it prunes the size file it read, and leaves
// the account signed in since alone.
TEST_F(LocalBackupSetListTest, ARefreshLandingAfterASignInPrunesTheSizeFileItReadOnly)
{
    const QString notes = data + QStringLiteral("/notes.txt");
    const QString left = data + QStringLiteral("/left.txt");
    store({notes}, {{notes, QStringLiteral("200")}, {left, QStringLiteral("7")}});
    const QString other = QStringLiteral("other");
    const QString otherSizes = KVAppUser::homePath(QStringLiteral("LocalBackupsetSizePath"), {other});
    QDir().mkpath(QFileInfo(otherSizes).path());
    const QVariantMap kept{{data + QStringLiteral("/Docs"), QStringLiteral("3000")}, {left, QStringLiteral("7")}};
    ASSERT_TRUE(PropertyList::writeFile(otherSizes, kept));

    int rebuilt = 0;
    QObject::connect(list.get(), &LocalBackupSetList::refreshed, [&] { ++rebuilt; });
    list->readBackupSetFromFile();
    host.account = other;
    ASSERT_TRUE(spinUntil([&] { return rebuilt > 0; }));
    EXPECT_EQ(PropertyList::readFile(otherSizes).toMap(), kept);
    EXPECT_EQ(PropertyList::readFile(file("LocalBackupsetSizePath")).toMap(), (QVariantMap{{notes, QStringLiteral("200")}}));
}
