// The uploads of a backup's small files to the product's own Wi-Fi device:
// every report handed over is dealt with, so that the transfer ends.
#include "KavoraDaemon/CoreOperation/KavoraWifiWebDavTransferManager.h"
#include "KavoraDaemon/CoreOperation/KavoraWifiSmallFileOwner.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/PropertyList.h"
#include "tests/Support/PipeReaders.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A report without the staged file's folder or name cannot be uploaded: it
// fails, and the transfer still completes (the backup waits for that).
TEST(WifiWebDavTransferTest, AReportNamingNoStagedFileFailsAndTheTransferEnds)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    KavoraWifiWebDavTransferManager transfer;
    transfer.initialize(root.filePath(QStringLiteral("user")), root.filePath(QStringLiteral("device/desk")));
    KavoraCoreOperationProgressModel unnamed;
    unnamed.filename = QStringLiteral("/home/alice/a.txt");
    KavoraCoreOperationProgressModel nameless = unnamed;
    nameless.folderID = QStringLiteral("F1");

    transfer.engineDidRecieveProgressForFileData(unnamed, {});
    transfer.engineDidRecieveProgressForFileData(nameless, {});
    EXPECT_TRUE(spinUntil([&] { return transfer.filesFailedTransfer() == 2; }, 20000));
    EXPECT_EQ(transfer.filesConsideredForTransfer(), 2u);
    EXPECT_EQ(transfer.filesCompletedTransfer(), 0u);
    EXPECT_TRUE(transfer.didCompleteTransfer());
}

// The failures the transfer hands to its backup.
class RecordingOwner : public KavoraWifiSmallFileOwner
{
public:
    void smallFileOnDevice(const KavoraCoreOperationProgressModel &, const QVariantMap &) override {}
    void smallFileError(const KavoraOperationErrorDataModel &record, const QVariantMap &) override
    {
        QMutexLocker lock(&mutex);
        errors << record.errorDescription;
    }
    void smallFileEngineCompleted(const QVariantMap &) override {}
    void smallFileTransferCompleted() override {}
    void smallFileTrace(const QString &) override {}
    QString smallFileAccountName() const override { return QStringLiteral("acc"); }
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return errors;
    }

    QMutex mutex;
    QStringList errors;
};

// The engines, running as her, stage each file in her folder and name it
// in their reports, so that what stands at a staged name is hers to choose:
// root opens it with her rights, through no link and without waiting, and
// sends nothing it refused. (The device's address is a loopback port where
// nothing listens, so a file that is opened fails only at the connection.)
TEST(WifiWebDavTransferTest, AStagedFileIsOpenedWithHerRightsThroughNoLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking a user's rights needs root";
    TempRoot root;
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("etc/kavora"))));
    ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("etc/kavora/Overrides.plist")),
                                        QVariantMap{{QStringLiteral("KavoraWifiWebdavURL"),
                                                     QStringLiteral("http://127.0.0.1:9/webdav/%@/%@/%@/%@")}}));
    // Nothing the test sends may leave this computer.
    ASSERT_TRUE(TRLocalizedString(QStringLiteral("KavoraWifiWebdavURL")).startsWith(QLatin1String("http://127.0.0.1:9/")));
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    root.writeFile(QStringLiteral("etc/passwd"), "ann:x:4242:4242::/home/ann:/bin/sh\n");
    root.writeFile(QStringLiteral("etc/group"), "ann:x:4242:\n");
    const QString home = root.filePath(QStringLiteral("home/ann"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 4242, 4242), 0);
    const QString readable = root.writeFile(QStringLiteral("var/lib/kavora/readable"), "root's text");
    ::chmod(QFile::encodeName(readable).constData(), 0644);
    const QString secret = root.writeFile(QStringLiteral("var/lib/kavora/secret"), "root's secret");
    ::chmod(QFile::encodeName(secret).constData(), 0600);

    const KVProfileAccess ann = KVProfileAccess::forUser(QStringLiteral("ann"));
    RecordingOwner owner;
    KavoraWifiWebDavTransferManager transfer;
    transfer.setMainManager(&owner);
    transfer.setProfileRights([&](const std::function<void()> &work) {
        const KVProfileAccess::Scope scope(ann);
        if (scope.isActive())
            work();
        return scope.isActive();
    });
    {
        const KVProfileAccess::Scope scope(ann);
        transfer.initialize(home + QStringLiteral("/acc"), QStringLiteral("/dev/desk"));
        ASSERT_TRUE(QDir().mkpath(transfer.wifzAravevTempDestination() + QStringLiteral("/F1")));
    }
    const QString staged = transfer.wifzAravevTempDestination() + QStringLiteral("/F1/");
    ASSERT_TRUE(QFile::link(readable, staged + QStringLiteral("link")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(staged + QStringLiteral("pipe")).constData(), 0644), 0);
    root.writeFile(QDir(root.path()).relativeFilePath(staged + QStringLiteral("hers")), "her file");
    ::chown(QFile::encodeName(staged + QStringLiteral("hers")).constData(), 4242, 4242);
    // A name her engine reports that climbs out of the folder, to a file
    // only root may read.
    const QString climbing = QDir(staged).relativeFilePath(QFileInfo(secret).path());

    const struct
    {
        const char *what;
        QString folder;
        QString name;
        const char *reason;
    } cases[] = {
        {"a link to a file of root's", QStringLiteral("F1"), QStringLiteral("link"), "is not read: Too many levels of symbolic links"},
        {"a pipe", QStringLiteral("F1"), QStringLiteral("pipe"), "is not read: Operation not permitted"},
        // Her rights keep her out of it.
        {"a name climbing to root's private file", QStringLiteral("F1/") + climbing, QStringLiteral("secret"),
         "is not read: Permission denied"},
        {"her own file", QStringLiteral("F1"), QStringLiteral("hers"), "Connection refused"},
    };
    int sent = 0;
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        KavoraCoreOperationProgressModel report;
        report.filename = QStringLiteral("home/ann/") + entry.name;
        report.folderID = entry.folder;
        report.encFilename = entry.name;
        transfer.engineDidRecieveProgressForFileData(report, {});
        ++sent;
        auto failed = std::async(std::launch::async, [&] { return spinUntil([&] { return owner.taken().size() == sent; }, 30000); });
        ASSERT_TRUE(endedWithoutWaitingOnPipes(failed, {staged + QStringLiteral("pipe")}, std::chrono::seconds(40)));
        ASSERT_TRUE(failed.get()) << "the transfer never answered";
        EXPECT_TRUE(owner.taken().constLast().contains(QLatin1String(entry.reason))) << qPrintable(owner.taken().constLast());
    }
    EXPECT_TRUE(transfer.didCompleteTransfer());
}

// A root process that was given no way to take her rights opens no staged
// file at all.
TEST(WifiWebDavTransferTest, WithoutHerRightsNoStagedFileIsOpenedByRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the refusal is root's";
    QTemporaryDir folder;
    RecordingOwner owner;
    KavoraWifiWebDavTransferManager transfer;
    transfer.setMainManager(&owner);
    transfer.initialize(folder.filePath(QStringLiteral("user")), QStringLiteral("/dev/desk"));
    ASSERT_TRUE(QDir().mkpath(transfer.wifzAravevTempDestination() + QStringLiteral("/F1")));
    QFile staged(transfer.wifzAravevTempDestination() + QStringLiteral("/F1/a"));
    ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
    staged.close();
    KavoraCoreOperationProgressModel report;
    report.filename = QStringLiteral("home/ann/a");
    report.folderID = QStringLiteral("F1");
    report.encFilename = QStringLiteral("a");
    transfer.engineDidRecieveProgressForFileData(report, {});
    ASSERT_TRUE(spinUntil([&] { return owner.taken().size() == 1; }, 30000));
    EXPECT_TRUE(owner.taken().constFirst().contains(QLatin1String("no file rights of the profile were given")))
        << qPrintable(owner.taken().constFirst());
}

} // namespace
