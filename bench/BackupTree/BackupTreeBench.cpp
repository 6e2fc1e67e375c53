// The window's event loop while the backup tree opens a folder of 100,000
// files, the whole folder is checked and unchecked, the folder's size is
// measured, and the backup page takes a signed-in account whose set holds
// the 100,000 files one by one (what a sign-in does to the page: the tree
// reads the stored set, the set list shows it with its sizes): a 1 ms timer on the window's thread records the longest gap
// between two of its ticks (the longest stall a user would feel). Prints
// the stall of each phase and how long the phase took, and rsync's listing
// of the same files as the anchor. The folder is made
// once in the work folder (first argument, /tmp/kavora-backuptree-bench by
// default). Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Backup/BackupPageHost.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/BackupsetViewController.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Platform/PropertyList.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "Kavora/Backup/TreeViewController.h"
#include "Kavora/Backup/TreeViewNode.h"
#include "bench/Support/RsyncAnchor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr int kFiles = 100000;

// The longest gap between ticks of a 1 ms timer while the phase runs.
class StallMeter
{
public:
    StallMeter()
    {
        mTimer.setInterval(1);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            mLongest = std::max(mLongest, mSinceTick.restart());
        });
    }

    void measure(const char *phase, const std::function<void(QEventLoop &)> &start)
    {
        QEventLoop loop;
        QElapsedTimer took;
        took.start();
        mLongest = 0;
        mSinceTick.start();
        mTimer.start();
        start(loop);
        loop.exec();
        mTimer.stop();
        std::printf("%-34s took %7lld ms, longest stall of the window's thread %4lld ms\n", phase, took.elapsed(), mLongest);
        worst = std::max(worst, mLongest);
    }

    qint64 worst = 0;

private:
    QTimer mTimer;
    QElapsedTimer mSinceTick;
    qint64 mLongest = 0;
};

QString makeFolder(const QString &work)
{
    const QString folder = work + QStringLiteral("/files");
    if (QDir(folder).entryList(QDir::Files).size() == kFiles)
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int index = 0; index < kFiles; ++index) {
        QFile file(QStringLiteral("%1/file-%2.txt").arg(folder).arg(index, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(100 + index % 900, 'x')) < 0)
            return QString();
    }
    return folder;
}

// The shell, for a page that runs no backup.
class QuietHost : public BackupPageHost
{
public:
    void sendData(const QVariantMap &) override {}
    bool sendDataToDaemonForCoreOperationWithDetails(const QVariantMap &) override { return true; }
    void updateDetailsServer(const QString &) override {}
    QString accountUserName() const override { return QStringLiteral("bench@example.test"); }
    bool isStovaUser() const override { return true; }
    bool isDaemonConnected() const override { return false; }
    void removeJob(const QString &) override {}
    void setBackupMiniProgressHidden(bool) override {}
    void setBackupMiniPercentage(const QString &) override {}
    void openServicePage(const QString &) override {}
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/kavora-backuptree-bench");
    const QString folder = makeFolder(work);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "the files could not be made in %s\n", qPrintable(work));
        return 1;
    }
    FileSystemController tree;
    tree.setTopLevelPaths({folder});
    tree.refreshLocalView();
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&tree);
    view.resize(800, 600);
    view.show();
    StallMeter meter;
    const QModelIndex top = tree.index(0, 0);

    meter.measure("list 100,000 files", [&](QEventLoop &loop) {
        QObject::connect(&tree, &FileSystemController::loadsFinished, &loop, &QEventLoop::quit);
        view.expand(top);
        tree.fetchMore(top);
    });
    std::printf("rows shown: %d\n", tree.rowCount(top));
    meter.measure("check the folder", [&](QEventLoop &loop) {
        tree.setData(top, Qt::Checked, Qt::CheckStateRole);
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
    });
    meter.measure("uncheck one file", [&](QEventLoop &loop) {
        tree.setData(tree.index(500, 0, top), Qt::Unchecked, Qt::CheckStateRole);
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
    });
    meter.measure("compute the set", [&](QEventLoop &loop) {
        std::printf("set entries: %lld\n", qint64(tree.mController()->getMaskedBackupSet().size()));
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
    });
    FolderEnumerator sizes;
    sizes.shouldEnumerateFolder(true);
    meter.measure("measure the folder's size", [&](QEventLoop &loop) {
        QObject::connect(&sizes, &FolderEnumerator::didCalculateSizeofFolder,
                         [](const QString &, quint64 size) { std::printf("size: %llu bytes\n", static_cast<unsigned long long>(size)); });
        QObject::connect(&sizes, &FolderEnumerator::didEndCalculation, &loop, &QEventLoop::quit);
        sizes.startFolderSizeCalculation({folder});
    });
    // The signed-in page: a set of every file, each with its size known.
    const QString home = work + QStringLiteral("/home");
    QDir().mkpath(home);
    KVAppUser::set(QStringLiteral("bench"), home);
    QuietHost host;
    QVariantList set;
    QVariantMap setSizes;
    for (int index = 0; index < kFiles; ++index) {
        const QString path = QStringLiteral("%1/file-%2.txt").arg(folder).arg(index, 6, 10, QLatin1Char('0'));
        set << path;
        setSizes.insert(path, QString::number(100 + index % 900));
    }
    const QString setFile = BackupSetFiles::pathForApplicationFile(QStringLiteral("BackupsetPath"), host.accountUserName());
    QDir().mkpath(QFileInfo(setFile).absolutePath());
    if (!PropertyList::writeFile(setFile, set)
        || !PropertyList::writeFile(BackupSetFiles::pathForApplicationFile(QStringLiteral("BackupsetSizePath"), host.accountUserName()), setSizes)) {
        std::fprintf(stderr, "the set files could not be written below %s\n", qPrintable(home));
        return 1;
    }
    BackupViewController page(&host);
    page.view()->resize(900, 600);
    page.view()->show();
    BackupsetViewController *list = page.backupsetViewController();
    meter.measure("sign-in: the page takes the set", [&](QEventLoop &loop) {
        // The files are read and written off the window's thread: the
        // phase ends when the list shows the stored set.
        QObject::connect(list, &BackupsetViewController::refreshed, &loop, [&] {
            if (!list->backupSet().isEmpty())
                loop.quit();
        });
        page.backupInitialise(false);
    });
    std::printf("set list rows: %lld\n", qint64(list->backupSet().size()));
    meter.measure("the set list's 5 s refresh", [&](QEventLoop &loop) {
        QObject::connect(list, &BackupsetViewController::refreshed, &loop, &QEventLoop::quit);
        list->UpdateBackupSetSize(false);
    });
    meter.measure("a forced refresh of the set list", [&](QEventLoop &loop) {
        QObject::connect(list, &BackupsetViewController::refreshed, &loop, &QEventLoop::quit);
        list->UpdateBackupSetSize(true);
    });
    // The set window of the signed-in page: opened, one file unticked and
    // saved; opened, one file unticked and cancelled; then a folder dropped
    // on the set list. Each phase ends when the set file is written and the
    // list has shown it, and goes on 300 ms for what follows.
    FileSystemController *pageTree = page.fileSystemController();
    // The tree does not offer /tmp below "/" (a system folder), where the
    // files may lie: their folder is a top-level row of its own, as a drive
    // mounted there would be, so that the window reaches them.
    pageTree->setTopLevelPaths({QStringLiteral("/"), folder});
    const QString dropped = work + QStringLiteral("/dropped");
    QDir().mkpath(dropped);
    const auto untilSavedAndShown = [&](QEventLoop &loop, const std::function<void()> &act) {
        auto saved = std::make_shared<bool>(false);
        QObject::connect(pageTree, &FileSystemController::backupSetSavedAtPath, &loop, [saved] { *saved = true; });
        QObject::connect(list, &BackupsetViewController::refreshed, &loop, [saved, &loop] {
            if (*saved)
                QTimer::singleShot(300, &loop, &QEventLoop::quit);
        });
        act();
    };
    // The window's tree opened down to the folder of the files, one level
    // after another, as the user opens it to reach a file.
    const auto openDownToTheFiles = [&] {
        QStringList steps;
        for (QString at = folder;; at = QFileInfo(at).path()) {
            steps.prepend(at);
            if (at == QLatin1String("/") || at == QLatin1String("."))
                break;
        }
        for (const QString &step : steps) {
            const QModelIndex at = pageTree->indexForPath(step);
            if (!at.isValid() || !pageTree->canFetchMore(at))
                continue;
            QEventLoop loop;
            bool listed = false;
            QObject::connect(pageTree, &FileSystemController::childrenLoaded, &loop, [&](const QString &path) {
                if (path == step) {
                    listed = true;
                    loop.quit();
                }
            });
            // A listing that never reports stops the bench with an error,
            // not a run that waits for good.
            QTimer stuck;
            stuck.setSingleShot(true);
            QObject::connect(&stuck, &QTimer::timeout, &loop, [&step] {
                std::fprintf(stderr, "the window's tree did not list %s within 10 minutes\n", qPrintable(step));
                std::exit(1);
            });
            pageTree->fetchMore(at);
            if (!listed) {
                stuck.start(10 * 60 * 1000);
                loop.exec();
            }
        }
    };
    // One file of the set unticked: the set loses one of its entries.
    const auto untickFile = [&](int number) {
        const QString path = QStringLiteral("%1/file-%2.txt").arg(folder).arg(number, 6, 10, QLatin1Char('0'));
        const QModelIndex file = pageTree->indexForPath(path);
        if (!file.isValid() || file.data(Qt::CheckStateRole).toInt() != Qt::Checked) {
            std::fprintf(stderr, "%s is not a ticked row of the window's tree\n", qPrintable(path));
            std::exit(1);
        }
        pageTree->setData(file, Qt::Unchecked, Qt::CheckStateRole);
    };
    // Cancel over a change asks whether to lose it: the user says yes.
    page.setQuestion([](const QString &, const QString &, const QString &) { return 1; });
    // When the window's tree is enabled again: the user can tick from then on.
    QElapsedTimer opening;
    qint64 ticksTaken = -1;
    QTimer ticksLook;
    ticksLook.setInterval(5);
    QObject::connect(&ticksLook, &QTimer::timeout, [&] {
        if (page.outlineView()->isEnabled()) {
            ticksTaken = opening.elapsed();
            ticksLook.stop();
        }
    });
    meter.measure("open the set window", [&](QEventLoop &loop) {
        opening.start();
        untilSavedAndShown(loop, [&] { page.changeBackupset(); });
        ticksLook.start();
    });
    std::printf("the set window takes ticks %lld ms after it opens\n", ticksTaken);
    meter.measure("the window's tree opened to the files", [&](QEventLoop &loop) {
        openDownToTheFiles();
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    meter.measure("Save in the set window", [&](QEventLoop &loop) {
        untilSavedAndShown(loop, [&] {
            untickFile(0);
            page.saveChanges();
            list->UpdateBackupSetSize(true);
        });
    });
    page.changeBackupset();
    page.waitForBackupSet();
    openDownToTheFiles();
    // Cancel writes nothing: the phase ends when the tree holds the stored
    // set again and the list has shown the files as they are. The window's
    // close asks for the one refresh, queued on the set store after the
    // tree's read of the stored set, so its shown rows end the phase; the
    // list's timer waits meanwhile, as its refresh could end it sooner.
    list->stopTimer();
    meter.measure("Cancel in the set window", [&](QEventLoop &loop) {
        QObject::connect(list, &BackupsetViewController::refreshed, &loop, [&loop] { QTimer::singleShot(300, &loop, &QEventLoop::quit); });
        untickFile(1);
        page.cancelChanges();
    });
    list->startBackupSetTimer();
    meter.measure("a folder dropped on the set list", [&](QEventLoop &loop) {
        untilSavedAndShown(loop, [&] {
            list->acceptDrop({dropped});
            list->UpdateBackupSetSize(true);
        });
    });
    std::printf("set entries after the drop: %lld (the set less one file, and the folder)\n", qint64(BackupSetFiles::readArray(setFile).size()));
    std::printf("longest stall overall: %lld ms (goal: under 100 ms)\n", meter.worst);
    printRsyncListingAnchor(folder, work, kFiles);
    return 0;
}
