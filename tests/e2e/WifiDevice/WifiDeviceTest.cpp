// A backup to the product's own Wi-Fi storage device: its files under 3 MB
// are staged by the storage tool and uploaded by the daemon, each with its
// checksum companion, to the device's WebDAV interface (a real nginx).
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "Platform/PropertyList.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/e2e/Support/WifiDeviceServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <algorithm>


namespace {

class WifiDevice : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        if (!WifiDeviceServer::isInstalled())
            GTEST_SKIP() << "nginx is not installed (scripts/bootstrap installs it)";
        device = std::make_unique<WifiDeviceServer>(root.filePath(QStringLiteral("device")));
        ASSERT_TRUE(device->start()) << device->error().toStdString();
        useWifiDeviceAddress(device->urlTemplate());
    }

    // The profile's local destination is the device's mounted volume; the
    // product's own device answers at its fixed address.
    void chooseDevice(const QByteArray &address = "10.10.10.254", const QByteArray &size = "64m")
    {
        attachWifiDevice(address, size);
        volume = localDrive();
    }

    QVariantMap localBackupRequest() const
    {
        QVariantMap request = backupRequest();
        request.insert(QStringLiteral("operationType"), 1);
        request.insert(QStringLiteral("operationDetailedType"), 8);
        return request;
    }

    // Signs in, chooses another maker's device and starts the daemon; false
    // when the test cannot go on (skipped or failed).
    bool startWithOtherDevice(const QByteArray &size = "64m")
    {
        signIn();
        chooseDevice("192.168.1.20", size);
        if (IsSkipped() || HasFatalFailure())
            return false;
        startDaemon();
        return true;
    }

    // A backup of data() to the device; the messages until its completion.
    QList<Progress> backUpToDevice()
    {
        sendOperation(localBackupRequest());
        return readUntil(6, 180000);
    }

    QString computerOnDevice() const { return computerFolderOnDrive(volume); }

    // Where the small-file engines stage the files for the device.
    QString stagingArea() const { return home() + QStringLiteral("/.local/share/kavora/acc/TempWifzAravevLocation"); }

    QString restoreFolder() const { return home() + QStringLiteral("/FromDevice"); }

    // Small files and one large one in the set of a deduplicated account
    // signed in with another maker's device chosen: the set's contents.
    QMap<QString, QByteArray> deduplicatedAccountOnDevice(int smallFiles, char fill)
    {
        QMap<QString, QByteArray> contents;
        for (int i = 0; i < smallFiles; ++i)
            contents.insert(QStringLiteral("small/f %1.txt").arg(i), QByteArray("small file ") + QByteArray::number(i));
        contents.insert(QStringLiteral("large.bin"), QByteArray(3 * 1024 * 1024 + 5, fill));
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            addFile(it.key(), it.value());
        signIn();
        makeAccountDeduplicating();
        chooseDevice("192.168.1.20");
        return contents;
    }

    QList<Progress> restoreFromDevice(const QString &folder) { return restoreFromLocalDrive(volume, folder, restoreFolder()); }

    std::unique_ptr<WifiDeviceServer> device;
    QString volume;
};

const QStringList names = {QStringLiteral("plain/a.txt"), QStringLiteral("with spaces/a file.txt"),
                               QStringLiteral("Ünïcødé/фото №1 日本.txt"), QStringLiteral("odd/100% #1 ?.txt"),
                               QStringLiteral("deep/1/2/3/4/5/6/7/8/f.dat")};

TEST_F(WifiDevice, SmallFilesReachTheDeviceByWebDavWithTheirChecksums)
{
    QList<QByteArray> contents;
    for (int i = 0; i < names.size(); ++i) {
        contents << QByteArray("content of ") + names[i].toUtf8() + QByteArray(100 * i, char('a' + i));
        addFile(names[i], contents.last());
    }
    signIn();
    ASSERT_NO_FATAL_FAILURE(chooseDevice());
    if (IsSkipped())
        return;
    startDaemon();
    sendOperation(localBackupRequest());
    const QList<Progress> messages = readUntil();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(completionStatus(messages), 0) << trace("InteractiveTrace.log").toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("Wifi webdav backup : No more files left for tranfer"));
    // No copy of the user's files stays behind in the staging area.
    EXPECT_FALSE(QFileInfo::exists(stagingArea()));

    // Below the account and the computer's folder, one file per set file
    // (under its folder id and encoded name), each with a companion that
    // holds a checksum.
    const QMap<QString, QByteArray> onDevice = filesBelow(device->root() + QStringLiteral("/acc"));
    QList<QByteArray> uploaded;
    for (auto it = onDevice.cbegin(); it != onDevice.cend(); ++it) {
        if (it.key().endsWith(QLatin1String("_.chk"))) {
            EXPECT_TRUE(onDevice.contains(it.key().chopped(5))) << it.key().toStdString();
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key().toStdString();
            continue;
        }
        EXPECT_EQ(it.key().count(QLatin1Char('/')), 2) << it.key().toStdString();
        EXPECT_TRUE(onDevice.contains(it.key() + QStringLiteral("_.chk"))) << it.key().toStdString();
        uploaded << it.value();
    }
    std::sort(contents.begin(), contents.end());
    std::sort(uploaded.begin(), uploaded.end());
    EXPECT_EQ(uploaded, contents);

    // Each companion went up just before its file, and the device took all.
    const QStringList requests = device->accessLog().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(requests.size(), 2 * names.size()) << device->accessLog().toStdString();
    for (qsizetype i = 0; i < requests.size(); i += 2) {
        const QString companion = requests[i].section('"', 1, 1);
        const QString file = requests[i + 1].section('"', 1, 1);
        EXPECT_TRUE(companion.startsWith("PUT ") && companion.contains("_.chk ")) << companion.toStdString();
        EXPECT_EQ(QString(companion).remove("_.chk"), file);
        EXPECT_TRUE(requests[i + 1].contains("\" 201 ")) << requests[i + 1].toStdString();
    }
    // Each file counts as backed up once its upload went through.
    const QVariantMap stats = completionStats(messages);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountConsideredForEngine")).toInt(), names.size());
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), names.size());
}

// Uploads that meet no device end the backup all the same, and none of
// those files counts as backed up.
TEST_F(WifiDevice, FilesTheDeviceDidNotTakeAreNotCountedAsBackedUp)
{
    for (const QString &name : names)
        addFile(name, name.toUtf8());
    signIn();
    ASSERT_NO_FATAL_FAILURE(chooseDevice());
    if (IsSkipped())
        return;
    device->stop();
    startDaemon();
    sendOperation(localBackupRequest());
    const QList<Progress> messages = readUntil();
    ASSERT_FALSE(messages.isEmpty());
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_EQ(interactive.count(QLatin1String("updateFailureInFileTranferForFileData with error")), names.size())
        << interactive.toStdString();
    const QVariantMap stats = completionStats(messages);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 0);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountFailureForEngine")).toInt(), names.size());
    // The logs name each file with the reason the device gave.
    const QString logs = profileLogs();
    for (const QString &name : names)
        EXPECT_TRUE(logs.contains(QStringLiteral("%1/%2 Reason : Connection refused").arg(data(), name)))
            << name.toStdString() << logs.toStdString();
    EXPECT_TRUE(filesBelow(device->root()).isEmpty());
}

// Another maker's device takes no uploads: the small files go over in zip
// batches of 1000, each copied to the device and unzipped in place.
TEST_F(WifiDevice, AnotherDeviceGetsTheSmallFilesInZipBatchesUnpackedInPlace)
{
    constexpr int kFiles = 1150;
    QList<QByteArray> contents;
    for (int i = 0; i < kFiles; ++i) {
        contents << QByteArray("small file ") + QByteArray::number(i);
        addFile(QStringLiteral("batch %1/f %2.txt").arg(i % 7).arg(i), contents.last());
    }
    signIn();
    ASSERT_NO_FATAL_FAILURE(chooseDevice("192.168.1.20"));
    if (IsSkipped())
        return;
    startDaemon();
    sendOperation(localBackupRequest());
    // The merges of the batches' records tell the application to refresh
    // its restore view.
    QVariantMap completion;
    const QVariantMap refresh = readUntilCompletionAnd(QStringLiteral("updateRestoreView"), &completion, 180000);
    ASSERT_FALSE(completion.isEmpty());
    EXPECT_FALSE(refresh.isEmpty());
    const QList<Progress> messages{{0, completion}};
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_EQ(completionStatus(messages), 0) << interactive.toStdString();
    EXPECT_TRUE(interactive.contains("Wifi small-file batch 0 unzipped on the device: 1000 files")) << interactive.toStdString();
    EXPECT_TRUE(interactive.contains("Wifi small-file batch 1 unzipped on the device: 150 files")) << interactive.toStdString();

    // Every file came out below the account's backup folder of the device,
    // with its checksum companion; no batch is left behind there or in the
    // daemon's own folder.
    const QMap<QString, QByteArray> onDevice = filesBelow(volume);
    QList<QByteArray> unpacked;
    const QString databaseFolder = QStringLiteral("KavoraLocal/acc/LDB/");
    for (auto it = onDevice.cbegin(); it != onDevice.cend(); ++it) {
        EXPECT_FALSE(it.key().endsWith(QLatin1String(".zip"))) << it.key().toStdString();
        if (it.key().endsWith(QLatin1String("_.chk")) || it.key().startsWith(databaseFolder))
            continue;
        EXPECT_TRUE(it.key().startsWith(QStringLiteral("KavoraLocal/acc/"))) << it.key().toStdString();
        EXPECT_TRUE(onDevice.contains(it.key() + QStringLiteral("_.chk"))) << it.key().toStdString();
        unpacked << it.value();
    }
    std::sort(contents.begin(), contents.end());
    std::sort(unpacked.begin(), unpacked.end());
    EXPECT_EQ(unpacked, contents);
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("var/lib/kavora/acc/ScheduleBackup")))
                    .entryList({QStringLiteral("wifiOutput_*")}, QDir::Files)
                    .isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stagingArea()));
    EXPECT_EQ(completionStats(messages).value(QStringLiteral("fileCountSuccessForEngine")).toInt(), kFiles);

    // The device's local backup database holds a record of every file, by
    // its path behind the computer's folder and with its name on the
    // device; no batch journal is left to merge.
    const QString database = volume + QLatin1Char('/') + databaseFolder;
    EXPECT_EQ(QDir(database).entryList({QStringLiteral("*.trt*")}, QDir::Files), QStringList());
    SqlDatabase master;
    ASSERT_TRUE(master.open(database + QStringLiteral("acc.trenc"), nullptr, KVDatabaseKey::databaseKey()));
    EXPECT_EQ(master.scalar(QStringLiteral("SELECT COUNT(*) FROM trfile")).toInt(), kFiles);
    const QList<QVariantList> sample = master.query(
        QStringLiteral("SELECT trfolder.NAME, MPC, FOLDER_ID, ENC_NAME FROM trfile JOIN trfolder USING (DIRID) "
                       "WHERE trfile.NAME = ?"),
        {QStringLiteral("'f 12.txt'")});
    ASSERT_EQ(sample.size(), 1);
    const QString computer = sample.first().at(1).toString();
    EXPECT_FALSE(computer.isEmpty());
    EXPECT_EQ(sample.first().at(0).toString(), QStringLiteral("'/%1%2/batch 5/'").arg(computer, data()));
    const QString stored = QStringLiteral("KavoraLocal/acc/%1/%2/%3")
                               .arg(computer, sample.first().at(2).toString(), sample.first().at(3).toString());
    EXPECT_EQ(onDevice.value(stored), QByteArray("small file 12")) << stored.toStdString();
}

// A device that fills up takes no file cut short: the run fails with the
// reason, the files of the batch count as failed, every file on the device
// is whole (the copy an earlier backup left, or a whole new one) and nothing
// of the batch is left there; the originals stay as they were. Either the
// batch itself does not fit (its files do not compress) or it does and its
// files do not.
TEST_F(WifiDevice, ABackupThatFillsTheDeviceFailsAndLeavesOnlyWholeFilesThere)
{
    // Random bytes; a compressible file repeats a block that the zip's
    // window spans.
    const auto content = [](int file, int size, int seed, bool compressible) {
        QByteArray bytes(compressible ? 16 * 1024 : size, Qt::Uninitialized);
        quint32 state = quint32(file * 7919 + seed);
        for (char &byte : bytes) {
            state = state * 1103515245u + 12345u;
            byte = char(state >> 24);
        }
        return compressible ? bytes.repeated(size / bytes.size()) : bytes;
    };
    QMap<QString, QByteArray> first;
    for (int i = 0; i < 4; ++i) {
        first.insert(QStringLiteral("full/f %1.bin").arg(i), content(i, 300 * 1024, 1, false));
        addFile(first.lastKey(), first.last(), 1600000000);
    }
    if (!startWithOtherDevice("4m"))
        return;
    ASSERT_EQ(completionStatus(backUpToDevice()), 0) << trace("InteractiveTrace.log").toStdString();
    const QMap<QString, QByteArray> before = filesBelow(volume);

    for (const bool compressible : {false, true}) {
        SCOPED_TRACE(compressible ? "the batch fits, its files do not" : "the batch does not fit");
        QMap<QString, QByteArray> second;
        QSet<QByteArray> whole;
        for (const QByteArray &bytes : first)
            whole << bytes;
        for (int i = 0; i < 4; ++i) {
            second.insert(QStringLiteral("full/f %1.bin").arg(i), content(i, 2 * 1024 * 1024, compressible ? 3 : 2, compressible));
            addFile(second.lastKey(), second.last(), compressible ? 1600000900 : 1600000500);
            whole << second.last();
        }
        const QList<Progress> messages = backUpToDevice();
        const QString interactive = trace("InteractiveTrace.log");
        ASSERT_FALSE(messages.isEmpty()) << interactive.toStdString();
        EXPECT_EQ(completionStatus(messages), 1) << interactive.toStdString();
        const QVariantMap stats = completionStats(messages);
        EXPECT_TRUE(stats.value(QStringLiteral("errorString")).toString().contains(QLatin1String("Not enough free space on device.")))
            << interactive.toStdString();
        EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 0) << interactive.toStdString();
        EXPECT_EQ(stats.value(QStringLiteral("fileCountFailureForEngine")).toInt(), second.size()) << interactive.toStdString();
        const QString logs = profileLogs();
        for (const QString &name : second.keys())
            EXPECT_TRUE(logs.contains(QStringLiteral("%1/%2 Reason : Not enough free space on device.").arg(data(), name)))
                << name.toStdString() << logs.toStdString();

        const QMap<QString, QByteArray> after = filesBelow(volume);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const bool databaseSidecar = it.key().startsWith(QLatin1String("KavoraLocal/acc/LDB/")) && isDatabaseSidecar(it.key());
            EXPECT_TRUE(databaseSidecar || before.contains(it.key())) << it.key().toStdString();
            if (!it.key().endsWith(QLatin1String("_.chk")) && !it.key().startsWith(QLatin1String("KavoraLocal/acc/LDB/")))
                EXPECT_TRUE(whole.contains(it.value())) << it.key().toStdString() << " is cut short";
        }
        EXPECT_EQ(filesBelow(data()), second);
        EXPECT_FALSE(QFileInfo::exists(stagingArea()));
    }
}

// A file in the place of the device's database that is no database: the
// backup still brings the files onto the device and says why their records
// wait, the file keeps every byte, and a restore from the device fails with
// its reason and writes nothing.
TEST_F(WifiDevice, ACorruptDatabaseOnTheDeviceIsReportedAndKept)
{
    addFile(QStringLiteral("d/small.txt"), "small");
    addFile(QStringLiteral("d/large.bin"), QByteArray(3500000, 'l'));
    if (!startWithOtherDevice())
        return;
    const QString database = volume + QStringLiteral("/KavoraLocal/acc/LDB/acc.trenc");
    const QByteArray garbage = QByteArray("this is no database ") + QByteArray(3000, '\x17');
    QDir().mkpath(QFileInfo(database).path());
    root.writeFile(database.mid(root.path().size() + 1), garbage);
    giveTree(volume + QStringLiteral("/KavoraLocal"));

    const QList<Progress> backup = backUpToDevice();
    const QString interactive = trace("InteractiveTrace.log");
    ASSERT_EQ(completionStatus(backup), 0) << interactive.toStdString();
    EXPECT_EQ(readAll(database), garbage);
    EXPECT_TRUE(interactive.contains(QStringLiteral("wait to be merged into the local backup database"))) << interactive.toStdString();
    const QList<QByteArray> onDevice = filesBelow(volume).values();
    EXPECT_TRUE(onDevice.contains(QByteArray("small")));
    EXPECT_TRUE(onDevice.contains(QByteArray(3500000, 'l')));

    const QList<Progress> messages = restoreFromDevice(QStringLiteral("/%1%2").arg(computerOnDevice(), data()));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_NE(completionStatus(messages), 0);
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("file is encrypted or is not a database")))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_TRUE(filesBelow(restoreFolder()).isEmpty());
    EXPECT_EQ(readAll(database), garbage);
}

// A device that already holds another account's backup: this account's
// batches, engines and restore keep to its own folder, and the other
// account's files and database keep every byte.
TEST_F(WifiDevice, AnotherAccountsBackupOnTheDeviceStaysAsItWas)
{
    addFile(QStringLiteral("mine.txt"), "mine");
    addFile(QStringLiteral("large.bin"), QByteArray(3500000, 'm'));
    if (!startWithOtherDevice())
        return;
    const QMap<QString, QByteArray> before = plantAnotherAccountsBackup(volume);

    ASSERT_EQ(completionStatus(backUpToDevice()), 0) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(QDir(data()).removeRecursively());
    ASSERT_FALSE(restoreFromDevice(QStringLiteral("/%1%2").arg(computerOnDevice(), data())).isEmpty());
    EXPECT_EQ(filesBelow(dataRestoredIn(restoreFolder())),
              (QMap<QString, QByteArray>{{QStringLiteral("mine.txt"), "mine"}, {QStringLiteral("large.bin"), QByteArray(3500000, 'm')}}));
    EXPECT_EQ(filesBelow(volume + QStringLiteral("/KavoraLocal/bob")), before);
}

// A restore from the device finds the files of a folder that came over in
// batches through the device's local backup database: each by its name on
// the device, which holds it there.
TEST_F(WifiDevice, ARestoreFromTheDeviceFindsTheBatchedFilesInItsDatabase)
{
    for (int i = 0; i < 30; ++i)
        addFile(QStringLiteral("%1/f %2.txt").arg(i % 3 == 0 ? QStringLiteral("wanted") : QStringLiteral("other")).arg(i),
                QByteArray("small file ") + QByteArray::number(i));
    if (!startWithOtherDevice())
        return;
    ASSERT_EQ(completionStatus(backUpToDevice()), 0);

    const QString computer = computerOnDevice();
    ASSERT_FALSE(computer.isEmpty());
    const QList<Progress> messages = restoreFromDevice(QStringLiteral("/%1%2/wanted").arg(computer, data()));
    ASSERT_FALSE(messages.isEmpty());
    const QString interactive = trace("InteractiveTrace.log");
    EXPECT_TRUE(interactive.contains(QStringLiteral("[LocalRestore] Search did finish successfully"))) << interactive.toStdString();

    // The engines' lists (their root line "//" taken off by the engines)
    // name each wanted file by its place on the device.
    QStringList listed;
    const QDir restoreFolder(operationFolder(QStringLiteral("Restore")));
    for (const QString &list : restoreFolder.entryList({QStringLiteral("File_*")}, QDir::Files))
        listed += QString::fromUtf8(readAll(restoreFolder.filePath(list))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.removeAll(QStringLiteral("//"));
    ASSERT_EQ(listed.size(), 10) << interactive.toStdString();
    QStringList names;
    for (const QString &line : std::as_const(listed)) {
        const QString onDevice = volume + QStringLiteral("/KavoraLocal/acc/") + line;
        EXPECT_TRUE(QFileInfo(onDevice).isFile()) << onDevice.toStdString();
        EXPECT_EQ(line.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty), computer) << line.toStdString();
        names << QFileInfo(line).fileName();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"f 0.txt", "f 12.txt", "f 15.txt", "f 18.txt", "f 21.txt", "f 24.txt", "f 27.txt",
                                  "f 3.txt", "f 6.txt", "f 9.txt"}));
}

// The size of a local backup is what its database says the device holds for
// the account: the apparent bytes of the files backed up, as
// `du --apparent-size -b` counts those files (folders' own entries left
// out). The profile keeps the figure, and the account service gets it once
// when the "localBackup" marker asks for it.
TEST_F(WifiDevice, ALocalBackupsSizeIsTheApparentBytesItHoldsAndReachesTheService)
{
    QStringList files;
    for (int i = 0; i < names.size(); ++i)
        files << addFile(names[i], QByteArray(137 * (i + 1) * (i + 1) + 3, char('a' + i)));
    QProcess du;
    du.start(QStringLiteral("du"), QStringList{QStringLiteral("--apparent-size"), QStringLiteral("-b"), QStringLiteral("-c")} + files);
    ASSERT_TRUE(du.waitForFinished(30000));
    const QByteArray apparent = du.readAllStandardOutput().trimmed().split('\n').last().split('\t').first();
    ASSERT_GT(apparent.toLongLong(), 0);
    signIn();
    // A device of another maker: its backups are recorded in the local
    // database.
    ASSERT_NO_FATAL_FAILURE(chooseDevice("192.168.1.20"));
    if (IsSkipped())
        return;
    ServiceStandIn service;
    QString error;
    ASSERT_TRUE(service.start(root.filePath(QStringLiteral("etc/kavora/standins.json")), root.filePath(QStringLiteral("service")), &error))
        << qPrintable(error);
    writeDaemonPreferences(service.addressSettings());
    const QString marker = home() + QStringLiteral("/.local/share/kavora/acc/localBackup");
    root.writeFile(marker.mid(root.path().size() + 1), QByteArray());
    startDaemon();
    sendOperation(localBackupRequest());
    ASSERT_EQ(completionStatus(readUntil(6, 120000)), 0);

    const QString usage = home() + QStringLiteral("/.local/share/kavora/acc/LocalDriveUsedSpace.plist");
    EXPECT_TRUE(waitFor([&] { return readAll(usage) == apparent; })) << readAll(usage).toStdString() << " != " << apparent.toStdString();
    const auto reports = [&] {
        QList<QJsonObject> found;
        for (const QJsonObject &request : service.requests())
            if (request.value(QStringLiteral("path")).toString() == QLatin1String("/cgi-bin/update_local_backup_info.cgi"))
                found << request;
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return !reports().isEmpty(); })) << qPrintable(trace("DaemonTrace.log"));
    const QJsonObject form = reports().first().value(QStringLiteral("form")).toObject();
    EXPECT_EQ(form.value(QStringLiteral("quota_used")).toString(), QString::asprintf("%f", apparent.toDouble()));
    EXPECT_EQ(form.value(QStringLiteral("username")).toString(), kAccount);
    EXPECT_EQ(form.value(QStringLiteral("password")).toString(), QStringLiteral("<matches>"));
    EXPECT_EQ(form.value(QStringLiteral("enabled")).toString(), QStringLiteral("1"));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(reports().size(), 1);
}

// Small files that reached the device in zip batches, and larger ones the
// engines put there themselves, come back from it byte for byte, with their
// times, into another folder once the originals are gone, as on another
// computer; a copy the device spoiled is reported and not written.
TEST_F(WifiDevice, FilesComeBackFromTheDeviceByteForByte)
{
    constexpr int kSmallFiles = 1010; // two batches
    constexpr int kFiles = kSmallFiles + 2;
    constexpr qint64 kTime = 1600000000;
    QMap<QString, QByteArray> contents;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = i >= kSmallFiles ? QStringLiteral("large/f %1.bin").arg(i)
            : i % 5 == 0                      ? QStringLiteral("Ünïcødé деталь/f %1.txt").arg(i)
                                              : QStringLiteral("deep/a b/c/f %1.bin").arg(i);
        QByteArray content = QByteArray("file ") + QByteArray::number(i) + QByteArray(i % 300, char(i % 256));
        if (i >= kSmallFiles)
            content += QByteArray((i - kSmallFiles + 3) * 1024 * 1024 + 7, char('a' + i % 26));
        contents.insert(name, content);
        addFile(name, content, kTime + i);
    }
    if (!startWithOtherDevice())
        return;
    ASSERT_EQ(completionStatus(backUpToDevice()), 0) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(trace("InteractiveTrace.log").contains("Wifi small-file batch 1 unzipped on the device: 10 files"));
    // The batches bring their own records; the engines' files get theirs.
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("the records of 2 files the engines put on the device merged into"));

    // The originals go; one copy on the device is spoiled.
    ASSERT_TRUE(QDir(data()).removeRecursively());
    const QString spoiled = QStringLiteral("deep/a b/c/f 7.bin");
    QString spoiledOnDevice;
    const QMap<QString, QByteArray> onDevice = filesBelow(volume);
    for (auto it = onDevice.cbegin(); it != onDevice.cend(); ++it) {
        if (it.value() == contents.value(spoiled))
            spoiledOnDevice = volume + QLatin1Char('/') + it.key();
    }
    ASSERT_FALSE(spoiledOnDevice.isEmpty());
    QFile spoil(spoiledOnDevice);
    ASSERT_TRUE(spoil.open(QIODevice::ReadWrite));
    ASSERT_TRUE(spoil.seek(3));
    ASSERT_EQ(spoil.write("X"), 1);
    spoil.close();

    const QString computer = computerOnDevice();
    ASSERT_FALSE(computer.isEmpty());
    const QList<Progress> messages = restoreFromDevice(QStringLiteral("/%1%2").arg(computer, data()));
    ASSERT_FALSE(messages.isEmpty());

    // Each file is back under its own path below the chosen folder.
    const QString restored = dataRestoredIn(restoreFolder());
    int found = 0;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const QString path = restored + QLatin1Char('/') + it.key();
        if (it.key() == spoiled) {
            EXPECT_FALSE(QFileInfo::exists(path));
            continue;
        }
        ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString() << trace("InteractiveTrace.log").toStdString();
        EXPECT_EQ(readAll(path), it.value()) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).ownerId(), kAliceUid) << path.toStdString();
        const int number = QFileInfo(it.key()).completeBaseName().mid(2).toInt();
        EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), kTime + number) << path.toStdString();
        ++found;
    }
    EXPECT_EQ(found, kFiles - 1);
    QDirIterator walk(restoreFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int written = 0;
    for (; walk.hasNext(); walk.next())
        ++written;
    EXPECT_EQ(written, kFiles - 1);
    EXPECT_TRUE(profileLogs().contains(QStringLiteral("does not match its checksum"))) << profileLogs().toStdString();
    const QVariantMap stats = completionStats(messages);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), kFiles - 1);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountFailureForEngine")).toInt(), 1);
}

// A second backup to the device, of a changed small file and a changed
// larger one, leaves one record of each: the restore brings back what the
// files hold now, and the unchanged file as it was.
TEST_F(WifiDevice, ARestoreFromTheDeviceAfterASecondBackupBringsBackTheLatestContent)
{
    addFile(QStringLiteral("d/kept.txt"), "kept", 1600000000);
    addFile(QStringLiteral("d/changed.txt"), "first", 1600000000);
    addFile(QStringLiteral("d/large.bin"), QByteArray(3500000, 'b'), 1600000000);
    if (!startWithOtherDevice())
        return;
    ASSERT_EQ(completionStatus(backUpToDevice()), 0);
    const QMap<QString, QByteArray> now = {{QStringLiteral("d/kept.txt"), "kept"},
                                           {QStringLiteral("d/changed.txt"), "second, longer"},
                                           {QStringLiteral("d/large.bin"), QByteArray(3600000, 'c')}};
    addFile(QStringLiteral("d/changed.txt"), now.value(QStringLiteral("d/changed.txt")), 1600000500);
    addFile(QStringLiteral("d/large.bin"), now.value(QStringLiteral("d/large.bin")), 1600000500);
    ASSERT_EQ(completionStatus(backUpToDevice()), 0) << trace("InteractiveTrace.log").toStdString();
    ASSERT_TRUE(QDir(data()).removeRecursively());

    const QList<Progress> messages = restoreFromDevice(QStringLiteral("/%1%2").arg(computerOnDevice(), data()));
    EXPECT_EQ(completionStats(messages).value(QStringLiteral("fileCountConsideredForEngine")).toInt(), now.size());
    QMap<QString, QByteArray> restored;
    const QString base = dataRestoredIn(restoreFolder()) + QLatin1Char('/');
    QDirIterator walk(restoreFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        restored.insert(path.startsWith(base) ? path.mid(base.size()) : path, readAll(path));
    }
    EXPECT_EQ(restored, now);
}

} // namespace

// Another maker's device's volume as the destination of a drive backup
// session: its small files go in zip batches unpacked on the mounted volume
// (nothing is sent to the device's web interface), the device's database
// records them, and a restore from the device brings the same bytes back.
TEST_F(WifiDevice, ADriveSessionToTheDevicesVolumeIsRestoredFromTheDevice)
{
    for (int i = 0; i < names.size(); ++i)
        addFile(names[i], QByteArray("session content of ") + names[i].toUtf8());
    if (!startWithOtherDevice())
        return;
    sendClassic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"),
                {{QStringLiteral("DriveName"), QStringLiteral("KavoraWifi")},
                 {QStringLiteral("mpcName"), QStringLiteral("Office")},
                 {QStringLiteral("isWifiDevice"), true}});
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(session.last().value(QStringLiteral("data")).toMap().value(QStringLiteral("succesFileCount")).toInt(), names.size());
    EXPECT_TRUE(device->accessLog().isEmpty()) << device->accessLog().toStdString();

    const QList<Progress> messages = restoreFromDevice(QStringLiteral("/Office") + data());
    ASSERT_EQ(completionStatus(messages), 0) << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(filesBelow(dataRestoredIn(restoreFolder())), filesBelow(data()));
}

// A backup to the product's own device run as a session ("IntLocalBackup"
// with "isWifiDevice"): its small files are uploaded one by one with their
// companions and count as backed up once the device took them; with the
// device gone, each is a failed file of the session.
TEST_F(WifiDevice, ADeviceSessionUploadsItsSmallFilesAndCountsWhatTheDeviceTook)
{
    for (const QString &name : names)
        addFile(name, QByteArray("session copy of ") + name.toUtf8());
    signIn();
    ASSERT_NO_FATAL_FAILURE(chooseDevice());
    if (IsSkipped())
        return;
    startDaemon();
    const QVariantMap start{{QStringLiteral("DriveName"), QStringLiteral("KavoraWifi")},
                            {QStringLiteral("mpcName"), QStringLiteral("Office")},
                            {QStringLiteral("isWifiDevice"), true}};
    sendClassic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"), start);
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    const QVariantMap done = session.last().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"))
        << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(done.value(QStringLiteral("succesFileCount")).toInt(), names.size());
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("small files go by WebDAV upload"));
    EXPECT_FALSE(QFileInfo::exists(stagingArea()));
    int uploaded = 0;
    const QMap<QString, QByteArray> onDevice = filesBelow(device->root() + QStringLiteral("/acc/Office"));
    for (auto it = onDevice.cbegin(); it != onDevice.cend(); ++it)
        if (!it.key().endsWith(QLatin1String("_.chk"))) {
            EXPECT_TRUE(onDevice.contains(it.key() + QStringLiteral("_.chk"))) << it.key().toStdString();
            EXPECT_TRUE(it.value().startsWith("session copy of ")) << it.key().toStdString();
            ++uploaded;
        }
    EXPECT_EQ(uploaded, names.size());

    // Changed files, and no device to take them.
    for (const QString &name : names)
        addFile(name, QByteArray("second session copy of ") + name.toUtf8(), 1700000000);
    device->stop();
    sendClassic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"), start);
    const QList<QVariantMap> second = readClassicSession();
    ASSERT_FALSE(second.isEmpty());
    const QVariantMap failed = second.last().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(second.last().value(QStringLiteral("State")).toString(), QStringLiteral("FailWithError"));
    EXPECT_EQ(failed.value(QStringLiteral("failureFileCount")).toInt(), names.size()) << trace("InteractiveTrace.log").toStdString();
    EXPECT_EQ(failed.value(QStringLiteral("succesFileCount")).toInt(), 0);
}

// A deduplicated account's backup to another maker's device, asked as the
// application asks it: the small files that came in zip batches are
// recorded in the database of the computer below "LDBNEW" as the others
// are, so the restore page's restore brings them all back.
TEST_F(WifiDevice, ADeduplicatedAccountsBatchedFilesAreRecordedInItsComputersDatabase)
{
    const QMap<QString, QByteArray> contents = deduplicatedAccountOnDevice(12, 'L');
    if (IsSkipped() || HasFatalFailure())
        return;
    startDaemon();
    QVariantMap backup = localBackupRequest();
    backup.insert(QStringLiteral("serverType"), 1);
    sendOperation(backup);
    ASSERT_EQ(completionStatus(readUntil(6, 180000)), 0) << trace("InteractiveTrace.log").toStdString();
    const QString computer = computerOnDevice();
    ASSERT_FALSE(computer.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(volume + QStringLiteral("/KavoraLocal/acc/LDB/acc.trenc"))) << "no database of another layout";

    const QString into = restoreFolder();
    QDir().mkpath(into);
    giveTree(into);
    sendOperation(deduplicatedLocalRestoreRequest(
        volume,
        {QVariantMap{{QStringLiteral("FileName"), QStringLiteral("/%1%2").arg(computer, data())}, {QStringLiteral("FileType"), QStringLiteral("Folder")}}},
        into));
    ASSERT_EQ(completionStatus(readUntil(6, 180000)), 0) << trace("InteractiveTrace.log").right(4000).toStdString();
    // Below the computer's folder, by the folder's name.
    EXPECT_EQ(filesBelow(dataRestoredIn(QStringLiteral("%1/%2").arg(into, computer))), contents)
        << trace("InteractiveTrace.log").right(4000).toStdString();
}

// A deduplicated account's backup to another maker's device run as a
// session ("IntLocalBackup" with "isWifiDevice") is the core operations'
// device backup: its files, small ones in zip batches too, are recorded in
// the computer's database below "LDBNEW", and a restore session from the
// device ("IntRestore" with "isLocalRestore") brings them back whole.
TEST_F(WifiDevice, ADeduplicatedAccountsDeviceSessionIsRecordedInItsComputersDatabase)
{
    const QMap<QString, QByteArray> contents = deduplicatedAccountOnDevice(6, 'S');
    if (IsSkipped() || HasFatalFailure())
        return;
    startDaemon();
    sendClassic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"),
                {{QStringLiteral("DriveName"), volume}, {QStringLiteral("isWifiDevice"), true}});
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty()) << trace("InteractiveTrace.log").right(4000).toStdString();
    EXPECT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"))
        << trace("InteractiveTrace.log").right(4000).toStdString();
    EXPECT_FALSE(trace("InteractiveTrace.log").contains("does not serve a deduplicated account"));
    const QString computer = computerOnDevice();
    ASSERT_FALSE(computer.isEmpty());

    // The restore session from the device names the folder as the set
    // has it; the session puts the device in front.
    const QString into = restoreFolder();
    QDir().mkpath(into);
    giveTree(into);
    sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                {{QStringLiteral("isLocalRestore"), true},
                 {QStringLiteral("isWifiRestore"), true},
                 {QStringLiteral("destDrive"), volume},
                 {QStringLiteral("device_id"), computer},
                 {QStringLiteral("dragDrop"),
                  QVariantMap{{QStringLiteral("restoreLocation"), into},
                              {QStringLiteral("restoreFilesSize"),
                               QVariantList{QVariantMap{{QStringLiteral("FileName"), data()}, {QStringLiteral("FileType"), QStringLiteral("Folder")}}}}}}});
    const QList<QVariantMap> restore = readClassicSession();
    ASSERT_FALSE(restore.isEmpty()) << trace("InteractiveTrace.log").right(4000).toStdString();
    EXPECT_EQ(restore.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"))
        << trace("InteractiveTrace.log").right(4000).toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("IntLocalRestore of a deduplicated account from ") + volume));
    EXPECT_EQ(filesBelow(dataRestoredIn(QStringLiteral("%1/%2").arg(into, computer))), contents)
        << trace("InteractiveTrace.log").right(4000).toStdString();
}

// A device session and a plain drive session show their progress as a
// classic run does: the application and the monitor hear the files and the
// bytes counted once each, a percentage that only grows and ends at 100
// with all of the set's bytes, and the files backed up. The files the
// device itself reports are logged with the device's own line.
TEST_F(WifiDevice, ADeviceAndADriveSessionShowTheirProgressAsAClassicRunDoes)
{
    qint64 total = 0;
    for (const QString &name : names)
        total += QFileInfo(addFile(name, QByteArray(3000, 'p') + name.toUtf8())).size();
    signIn();
    ASSERT_NO_FATAL_FAILURE(chooseDevice());
    if (IsSkipped())
        return;
    startDaemon();
    const QString logs = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup");
    struct Case
    {
        bool wifi;
        QString computer;
    };
    // A computer folder of its own for each, so that the second finds
    // nothing already there.
    for (const Case &c : {Case{true, QStringLiteral("Office")}, Case{false, QStringLiteral("Desk")}}) {
        SCOPED_TRACE(c.wifi ? "device session" : "drive session");
        const QStringList before = QDir(logs).entryList(QDir::Files);
        sendClassic(QStringLiteral("IntLocalBackup"), QStringLiteral("Start"),
                    {{QStringLiteral("DriveName"), QStringLiteral("KavoraWifi")},
                     {QStringLiteral("mpcName"), c.computer},
                     {QStringLiteral("isWifiDevice"), c.wifi}});
        const QList<QVariantMap> session = readClassicSession();
        ASSERT_FALSE(session.isEmpty());
        ASSERT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"))
            << trace("InteractiveTrace.log").toStdString();
        EXPECT_EQ(session.last().value(QStringLiteral("data")).toMap().value(QStringLiteral("succesFileCount")).toInt(), names.size());

        QList<QVariantMap> shown;
        for (const QVariantMap &message : session)
            if (message.value(QStringLiteral("State")) == QLatin1String("InProgress"))
                shown << message.value(QStringLiteral("data")).toMap();
        ASSERT_FALSE(shown.isEmpty());
        int percent = 0;
        for (const QVariantMap &data : shown) {
            const int now = data.value(QStringLiteral("RemotePercentage")).toInt();
            EXPECT_GE(now, percent) << data.value(QStringLiteral("filename")).toString().toStdString();
            percent = now;
            EXPECT_EQ(data.value(QStringLiteral("RemoteTotalSize")).toString(), QString::number(total));
            EXPECT_LE(data.value(QStringLiteral("RemoteCumulativeSize")).toLongLong(), total);
            EXPECT_EQ(data.value(QStringLiteral("totalFileCount")).toInt(), names.size());
        }
        EXPECT_EQ(shown.last().value(QStringLiteral("RemotePercentage")).toString(), QStringLiteral("100"));
        EXPECT_EQ(shown.last().value(QStringLiteral("RemoteCumulativeSize")).toString(), QString::number(total));

        QStringList made = QDir(logs).entryList(QDir::Files, QDir::Name);
        made.removeIf([&](const QString &log) { return before.contains(log) || log.contains(QLatin1Char('.')) || log.contains(QLatin1Char('_')); });
        ASSERT_EQ(made.size(), 1) << made.join(QLatin1Char(' ')).toStdString();
        const QString log = QString::fromUtf8(readAll(logs + QLatin1Char('/') + made.first()));
        for (const QString &name : names) {
            const QString deviceLine = QStringLiteral("[Full Backup] Backed up file: %1 File Size: ").arg(data() + QLatin1Char('/') + name);
            EXPECT_EQ(log.contains(deviceLine), c.wifi) << name.toStdString() << "\n" << log.toStdString();
        }
    }
}
