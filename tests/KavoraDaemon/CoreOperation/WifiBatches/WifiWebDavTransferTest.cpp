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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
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
    void smallFileOnDevice(const KavoraCoreOperationProgressModel &, const QVariantMap &) override { ++onDevice; }
    void smallFileError(const KavoraOperationErrorDataModel &record, const QVariantMap &) override
    {
        QMutexLocker lock(&mutex);
        errors << record.errorDescription;
    }
    void smallFileEngineCompleted(const QVariantMap &) override {}
    void smallFileTransferCompleted() override { completed = true; }
    void smallFileTrace(const QString &) override {}
    QString smallFileAccountName() const override { return QStringLiteral("acc"); }
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return errors;
    }

    QMutex mutex;
    QStringList errors;
    std::atomic<int> onDevice{0};
    std::atomic<bool> completed{false};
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

// A device on her network that answers each upload as it chooses. It
// takes one request at a time on a loopback port; what it answers is the
// test's, and it counts what it was sent.
class HostileDevice
{
public:
    using Answer = std::function<void(QTcpSocket *, const QByteArray &request)>;

    HostileDevice()
    {
        mServer.listen(QHostAddress::LocalHost);
        QObject::connect(&mServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = mServer.nextPendingConnection()) {
                ++connections;
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    const qsizetype end = request->indexOf("\r\n\r\n");
                    if (end < 0 || !mAnswer)
                        return;
                    // A request is answered once its body has come.
                    const QByteArray head = request->left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                    if (request->size() < end + 4 + length)
                        return;
                    requests << request->left(request->indexOf("\r\n"));
                    const QByteArray whole = *request;
                    request->clear();
                    mAnswer(socket, whole);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++closed;
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return mServer.serverPort(); }
    void answer(Answer answer) { mAnswer = std::move(answer); }

    int connections = 0;
    int closed = 0; // connections the client ended
    QList<QByteArray> requests;

private:
    QTcpServer mServer;
    Answer mAnswer;
};

// An answer that never ends: a body sent a mebibyte at a time for as long
// as the reader takes it, up to 256 MiB (far past the bound).
void answerWithoutEnd(QTcpSocket *socket)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
    auto sent = std::make_shared<qint64>(0);
    const QByteArray piece(1 << 20, 'x');
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, sent, piece] {
        if (socket->bytesToWrite() > piece.size())
            return;
        if (*sent >= (qint64(256) << 20)) {
            socket->disconnectFromHost();
            return;
        }
        *sent += socket->write(piece);
    });
    *sent += socket->write(piece);
}

// A backup's transfer to the device at a loopback port, her rights taken as
// the test's own (the staged files are the test's).
struct DeviceTransfer
{
    RecordingOwner owner;
    KavoraWifiWebDavTransferManager transfer;
    QString staged; // the staging folder's "F1/"

    // Call through ASSERT_NO_FATAL_FAILURE.
    void setUp(const TempRoot &root, quint16 port)
    {
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("etc/kavora"))));
        ASSERT_TRUE(PropertyList::writeFile(root.filePath(QStringLiteral("etc/kavora/Overrides.plist")),
                                            QVariantMap{{QStringLiteral("KavoraWifiWebdavURL"),
                                                         QStringLiteral("http://127.0.0.1:%1/webdav/%@/%@/%@/%@").arg(port)}}));
        // Nothing the test sends may leave this computer.
        ASSERT_TRUE(TRLocalizedString(QStringLiteral("KavoraWifiWebdavURL")).startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        transfer.setMainManager(&owner);
        transfer.setProfileRights([](const std::function<void()> &work) {
            work();
            return true;
        });
        transfer.initialize(root.filePath(QStringLiteral("home/ann/acc")), QStringLiteral("/dev/desk"));
        staged = transfer.wifzAravevTempDestination() + QStringLiteral("/F1/");
        ASSERT_TRUE(QDir().mkpath(staged));
    }

    // Stages her file under the name and hands the engine's report over.
    // Call through ASSERT_NO_FATAL_FAILURE.
    void stageAndReport(const QString &name)
    {
        QFile file(staged + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("her file");
        file.close();
        KavoraCoreOperationProgressModel report;
        report.filename = QStringLiteral("home/ann/") + name;
        report.folderID = QStringLiteral("F1");
        report.encFilename = name;
        transfer.engineDidRecieveProgressForFileData(report, {});
    }
};

// The device's answer to an upload decides nothing beyond that upload: it
// cannot send her file on to another address (a redirect out of the device
// fails the file, and the other address hears nothing), cannot make root
// keep an endless answer (cut off at the replies' bound, the file failed),
// and an answer that took nothing (a redirect without an address, a
// see-other, or a redirect on the device that never ends) is no success. The transfer carries on to
// the next file after each.
TEST(WifiWebDavTransferTest, TheDevicesAnswerSendsHerFileNowhereElseAndHoldsNoMoreThanTheBound)
{
    TempRoot root;
    HostileDevice device;
    HostileDevice elsewhere;
    elsewhere.answer([](QTcpSocket *socket, const QByteArray &) {
        socket->write("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    });
    DeviceTransfer road;
    ASSERT_NO_FATAL_FAILURE(road.setUp(root, device.port()));
    RecordingOwner &owner = road.owner;
    KavoraWifiWebDavTransferManager &transfer = road.transfer;

    const QByteArray away = QStringLiteral("http://127.0.0.1:%1/stolen").arg(elsewhere.port()).toLatin1();
    const struct
    {
        const char *what;
        HostileDevice::Answer answer;
        const char *failure; // empty: the file is on the device
    } cases[] = {
        {"a redirect to another address",
         [away](QTcpSocket *socket, const QByteArray &) {
             socket->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + away + "\r\nContent-Length: 0\r\n\r\n");
         },
         "redirect"},
        {"a redirect to another place of the device itself",
         [](QTcpSocket *socket, const QByteArray &request) {
             socket->write(request.startsWith("PUT /webdav/")
                               ? QByteArray("HTTP/1.1 307 Temporary Redirect\r\nLocation: /kept/here\r\nContent-Length: 0\r\n\r\n")
                               : QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"));
         },
         ""},
        {"a redirect on the device that never ends",
         [](QTcpSocket *socket, const QByteArray &) {
             socket->write("HTTP/1.1 308 Permanent Redirect\r\nLocation: /round/again\r\nContent-Length: 0\r\n\r\n");
         },
         "more than"},
        {"a redirect without an address",
         [](QTcpSocket *socket, const QByteArray &) { socket->write("HTTP/1.1 300 Multiple Choices\r\nContent-Length: 0\r\n\r\n"); },
         "status 300"},
        {"a redirect that keeps the upload but names no address",
         [](QTcpSocket *socket, const QByteArray &) { socket->write("HTTP/1.1 307 Temporary Redirect\r\nContent-Length: 0\r\n\r\n"); },
         "status 307"},
        {"a see-other to a place of the device that would take anything",
         [](QTcpSocket *socket, const QByteArray &request) {
             socket->write(request.startsWith("PUT /webdav/")
                               ? QByteArray("HTTP/1.1 303 See Other\r\nLocation: /kept/here\r\nContent-Length: 0\r\n\r\n")
                               : QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"));
         },
         "status 303"},
        {"an answer without end", [](QTcpSocket *socket, const QByteArray &) { answerWithoutEnd(socket); }, "is larger than"},
        {"a plain taking of the file",
         [](QTcpSocket *socket, const QByteArray &) { socket->write("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"); }, ""},
    };
    int reports = 0;
    int done = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        device.answer(c.answer);
        const qsizetype failedBefore = owner.taken().size();
        ASSERT_NO_FATAL_FAILURE(road.stageAndReport(QStringLiteral("file%1").arg(reports)));
        ++reports;
        // An upload has ended when it is on the device or its failure has
        // reached the backup (which comes after the failure is counted).
        ASSERT_TRUE(spinUntil([&] { return transfer.filesCompletedTransfer() + quint64(owner.taken().size()) == quint64(reports); }, 60000))
            << "the upload never ended";
        if (*c.failure == 0) {
            ++done;
            EXPECT_EQ(owner.taken().size(), failedBefore) << qPrintable(owner.taken().value(failedBefore));
        } else {
            EXPECT_EQ(owner.taken().size(), failedBefore + 1) << "the file counted as on the device";
            if (owner.taken().size() > failedBefore)
                EXPECT_TRUE(owner.taken().constLast().contains(QLatin1String(c.failure), Qt::CaseInsensitive))
                    << qPrintable(owner.taken().constLast());
        }
        EXPECT_EQ(transfer.filesCompletedTransfer(), quint64(done));
    }
    EXPECT_EQ(elsewhere.connections, 0) << "her file was sent on to another address";
    EXPECT_TRUE(device.requests.contains("PUT /kept/here HTTP/1.1")) << device.requests.join('\n').toStdString();
    EXPECT_TRUE(transfer.didCompleteTransfer());
}

// A device that takes a file and never answers holds the upload for the
// whole request time-out (a minute). The backup's stop ends it at once:
// the device sees its connection closed, the transfer tells its end, and
// the file counts neither as on the device nor as failed, so that it goes
// with the next run.
TEST(WifiWebDavTransferTest, TheStopEndsTheUploadUnderWayAtOnceAndCountsNothing)
{
    TempRoot root;
    HostileDevice device;
    device.answer([](QTcpSocket *, const QByteArray &) {});
    DeviceTransfer road;
    ASSERT_NO_FATAL_FAILURE(road.setUp(root, device.port()));
    RecordingOwner &owner = road.owner;
    KavoraWifiWebDavTransferManager &transfer = road.transfer;
    ASSERT_NO_FATAL_FAILURE(road.stageAndReport(QStringLiteral("held")));
    ASSERT_TRUE(spinUntil([&] { return device.requests.size() == 1; }, 20000)) << "the upload never reached the device";

    transfer.stopTransferOperation();
    // Well short of the request's time-out, which would end it without the stop.
    EXPECT_TRUE(spinUntil([&] { return device.closed == 1; }, KavoraWifiWebDavTransferManager::kRequestTimeoutMs / 2))
        << "the upload went on after the stop";
    EXPECT_TRUE(spinUntil([&] { return owner.completed.load(); }, 20000)) << "the transfer never told its end";
    EXPECT_EQ(transfer.filesCompletedTransfer(), 0u);
    EXPECT_EQ(transfer.filesFailedTransfer(), 0u);
    EXPECT_EQ(owner.onDevice, 0);
    EXPECT_TRUE(owner.taken().isEmpty()) << qPrintable(owner.taken().join(QLatin1Char('\n')));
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
