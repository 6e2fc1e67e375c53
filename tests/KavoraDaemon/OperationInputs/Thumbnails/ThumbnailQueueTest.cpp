// The thumbnail queue's batches, the listing and arguments of a batch's
// upload, the maker's report and the sweep of stale batch folders.
#include "CommonSources/Imaging/ThumbnailBatch.h"
#include "KavoraDaemon/OperationInputs/Backup.h"
#include "KavoraDaemon/OperationInputs/ImageMDUploadController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"
#include "KavoraDaemon/OperationInputs/ThumbnailBackupManager.h"
#include "KavoraDaemon/OperationInputs/ThumbnailController.h"
#include "KavoraDaemon/OperationInputs/ThumbnailGenerator.h"
#include "KavoraDaemon/OperationInputs/ThumbnailOperationManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Batch
{
    QStringList paths;
    bool final;
};

class RecordedQueue
{
public:
    RecordedQueue()
    {
        KavoraUserData user;
        user.setUserName(QStringLiteral("acc"));
        queue = std::make_unique<ThumbnailOperationManager>(user);
        queue->setBatchRunner([this](const QStringList &paths, bool final) {
            QMutexLocker locker(&lock);
            batches.append({paths, final});
        });
        queue->setJobFinishedHandler([this](const QString &user) {
            QMutexLocker locker(&lock);
            finishedFor << user;
        });
    }
    QList<Batch> recorded()
    {
        queue->waitUntilIdle();
        QMutexLocker locker(&lock);
        return batches;
    }

    std::unique_ptr<ThumbnailOperationManager> queue;
    QMutex lock;
    QList<Batch> batches;
    QStringList finishedFor;
};

TEST(ThumbnailQueue, EveryTwentyFiveDistinctPathsMakeOneBatchAndTheRestIsFinal)
{
    RecordedQueue recorder;
    ThumbnailOperationManager &queue = *recorder.queue;
    for (int i = 0; i < 24; ++i)
        queue.addToCraeteThumbnail(QStringLiteral("/p/%1.jpg").arg(i));
    queue.addToCraeteThumbnail(QStringLiteral("/p/3.jpg")); // already pending: does not count
    EXPECT_TRUE(recorder.recorded().isEmpty());
    queue.addToCraeteThumbnail(QStringLiteral("/p/24.jpg"));
    for (int i = 25; i < 28; ++i)
        queue.addToCraeteThumbnail(QStringLiteral("/p/%1.jpg").arg(i));
    queue.creatAndUploadResidualThumbnail();

    const QList<Batch> batches = recorder.recorded();
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches.at(0).paths.size(), 25);
    EXPECT_FALSE(batches.at(0).final);
    EXPECT_EQ(batches.at(1).paths, (QStringList{"/p/25.jpg", "/p/26.jpg", "/p/27.jpg"}));
    EXPECT_TRUE(batches.at(1).final);
    EXPECT_EQ(recorder.finishedFor, QStringList{"acc"});

    // The rest went with the final batch; a new backup starts with nothing
    // pending and batches that are not final.
    queue.beginBackup();
    EXPECT_FALSE(queue.mLastUpload());
    for (int i = 0; i < 25; ++i)
        queue.addToCraeteThumbnail(QStringLiteral("/q/%1.png").arg(i));
    const QList<Batch> later = recorder.recorded();
    ASSERT_EQ(later.size(), 3);
    EXPECT_FALSE(later.at(2).final);
    EXPECT_TRUE(later.at(2).paths.first().startsWith("/q/"));
}

TEST(ThumbnailQueue, AnEmptyRestQueuesNothingButEndsTheJob)
{
    RecordedQueue recorder;
    recorder.queue->creatAndUploadResidualThumbnail();
    EXPECT_TRUE(recorder.recorded().isEmpty());
    EXPECT_TRUE(recorder.queue->mLastUpload());
    EXPECT_EQ(recorder.finishedFor, QStringList{"acc"});
}

TEST(ThumbnailBackup, ListingTakesThePreviewsOnly)
{
    TempRoot root;
    const QString folder = root.filePath(QStringLiteral("Thumbs_1"));
    for (const char *name : {"home/a/c.jpg_THINT", "home/a/c.jpg_THSML", "error.rtf", "x.chk", "thumbnail_progress",
                             "source.txt", "stova_temp/ArgData.txt", "z.png_THTIN"})
        root.writeFile(QStringLiteral("Thumbs_1/") + QLatin1String(name), "x");
    EXPECT_EQ(ThumbnailBatch::listFolder(folder, QStringLiteral("/"), {Backup::kToolFolder}),
              (QStringList{"/home/a/c.jpg_THINT", "/home/a/c.jpg_THSML", "/z.png_THTIN"}));

    const QString empty = root.filePath(QStringLiteral("Thumbs_2"));
    root.writeFile(QStringLiteral("Thumbs_2/error.rtf"), "");
    root.writeFile(QStringLiteral("Thumbs_2/list.chk"), "");
    EXPECT_TRUE(ThumbnailBatch::listFolder(empty, QStringLiteral("/"), {Backup::kToolFolder}).isEmpty());
}

TEST(ThumbnailBackup, UploadArgumentsForPlainAndDeduplicatingAccounts)
{
    TempRoot root;
    ThumbnailBackupManager uploader;
    uploader.setUserDetails({{"username", "Acc"}, {"password", "enc-pw"}, {"server", "storage.test"}, {"port", "--port=443"},
                             {"isStovaUser", true}, {"isDefaultKey", true}, {"privateKeyPath", "enc-key"},
                             {"ExePath", "/usr/lib/kavora/kavora_ver_001"}, {"SyncFolderPath", "/"}});
    uploader.setDeviceID(QStringLiteral("DEV1"));
    const QString list = QStringLiteral("/b/Thumbs_1/source.txt");

    // No key list: the password file but no "--encode"; the default key: no
    // key option.
    EXPECT_EQ(uploader.uploadArguments(list, QStringLiteral("/mac"), QStringLiteral("/b/Thumbs_1/")),
              (QStringList{"/usr/lib/kavora/kavora_ver_001", "--relative", "--timeout=90", "--password-file=enc-pw",
                           "--errlog-from=/b/Thumbs_1/error.rtf",
                           "--thumbnail", "--temp=/b/Thumbs_1", "--files-from=/b/Thumbs_1/source.txt", "/b/Thumbs_1//",
                           "--port=443", "acc@storage.test::home/mac"}));

    root.writeFile(QStringLiteral("var/lib/kavora/Acc/EncKeyENCL"), "keys");
    uploader.setUserDetails({{"username", "Acc"}, {"password", "enc-pw"}, {"server", "storage.test"}, {"port", "--port=443"},
                             {"isStovaUser", true}, {"isDefaultKey", false}, {"privateKeyPath", "enc-key"},
                             {"ExePath", "/t"}, {"SyncFolderPath", "/"}});
    uploader.setAccountType(2);
    uploader.setProxyArgument(QStringLiteral("--proxy=http://proxy:3128"));
    EXPECT_EQ(uploader.uploadArguments(list, QStringLiteral("/mac"), QStringLiteral("/b/Thumbs_1/")),
              (QStringList{"/t", "--relative", "--timeout=90", "--encode", "--password-file=enc-pw", "--pvt-key=enc-key",
                           "--errlog-from=/b/Thumbs_1/error.rtf", "--thumbnail", "--proxy=http://proxy:3128",
                           "--temp=/b/Thumbs_1", "--files-from=/b/Thumbs_1/source.txt", "/b/Thumbs_1//",
                           "--nick-name=mac", "--device-id=DEV1", "--port=443", "acc@storage.test::home/"}));
}

// An upload that keeps failing waits between two attempts only, never
// after the last one, and each wait says in the daemon's trace what failed.
TEST(ThumbnailBackup, FailedUploadsWaitOnlyBetweenAttemptsAndSayWhy)
{
    TempRoot root;
    const QString list = root.writeFile(QStringLiteral("home/acc/Thumbs_1/source.txt"), "a.png_THTIN\n");
    Backup::Account account;
    account.exePath = root.filePath(QStringLiteral("no-such-tool"));
    account.userName = QStringLiteral("acc");
    account.serverIP = QStringLiteral("storage.test");
    account.port = QStringLiteral("--port=443");
    Backup upload(account, QFileInfo(list).path() + QStringLiteral("/error.rtf"), QStringLiteral("/"), QStringLiteral("/"));
    QFile trace(TRLocalizedString(QStringLiteral("DaemonTraceFilePath")));
    QDir().mkpath(QFileInfo(trace).path());
    EXPECT_EQ(upload.BackupDataWithRetries(list, 3, 0), -1);

    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(trace.readAll());
    EXPECT_EQ(lines.count(QStringLiteral("The upload of ") + list + QStringLiteral(" failed")), 2) << qPrintable(lines);
    EXPECT_TRUE(lines.contains(QLatin1String("waiting 0 s before attempt 2 of 3"))) << qPrintable(lines);
    EXPECT_TRUE(lines.contains(QLatin1String("waiting 0 s before attempt 3 of 3"))) << qPrintable(lines);
}

TEST(ThumbnailGenerator, ReportGivesEachImageItsOutcome)
{
    const QStringList list = {"/a.jpg", "/b.png", "/c.gif"};
    const ThumbnailGenerator::Result result =
        ThumbnailGenerator::readReport("ok\nfailed the image could not be decoded\n", list);
    EXPECT_EQ(result.made, 1);
    ASSERT_EQ(result.failures.size(), 2);
    EXPECT_EQ(result.failures.at(0).path, QStringLiteral("/b.png"));
    EXPECT_EQ(result.failures.at(0).reason, QStringLiteral("the image could not be decoded"));
    EXPECT_EQ(result.failures.at(1).path, QStringLiteral("/c.gif"));
}

void age(const QString &path, qint64 seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {QDateTime::currentSecsSinceEpoch() - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(ThumbnailController, SweepRemovesOnlyStaleBatchFolders)
{
    TempRoot root;
    const QString parent = root.filePath(QStringLiteral("acc"));
    for (const char *name : {"Thumbs_old/a/x_THINT", "Thumbs_new/x_THINT", "Thumbs_current/x_THINT", "Other_old/x"})
        root.writeFile(QStringLiteral("acc/") + QLatin1String(name), "x");
    age(parent + "/Thumbs_old", 5 * 3600);
    age(parent + "/Thumbs_new", 3600);
    age(parent + "/Thumbs_current", 5 * 3600);
    age(parent + "/Other_old", 5 * 3600);
    ThumbnailController::sweepStaleBatches(parent, parent + "/Thumbs_current", QString(), QDateTime::currentDateTime());
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"Other_old", "Thumbs_current", "Thumbs_new"}));
}

} // namespace

namespace {

TEST(ImageMDUpload, SourceLinesLeaveOutImagesWithoutValues)
{
    const QStringList images = {"/sync/a.jpg", "/sync/b.jpg", "/other/c.jpg", "/sync/d.jpg"};
    const QByteArray answer = "ok\t2021/07/04 10:11:12\t-12.5\t-77.25\tCam\nmissing\nok\t\t\t\tCam\nok\t\t\t\t\n";
    const auto values = ImageMDUploadController::readValues(answer, images.size());
    EXPECT_EQ(ImageMDUploadController::sourceLines(images, values, QStringLiteral("/sync")),
              (QStringList{"--f=/a.jpg", "--a=2021/07/04 10:11:12|-12.5,-77.25|Cam", "--f=/other/c.jpg", "--a=|,|Cam"}));
}

} // namespace
