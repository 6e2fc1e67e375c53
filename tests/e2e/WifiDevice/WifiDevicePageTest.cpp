// The Wi-Fi storage device on the local backup page, with the real daemon:
// a search finds the device (answered on loopback by the device's stand-in),
// choosing it mounts its share through the mount tool, the share's volume
// becomes the destination and is remembered as a Wi-Fi drive, and the page
// backs up to it; its Restore leads to the restore page on the device's
// backup, which restores from it. The computer's wireless interface
// and its gateway are the test's own tables below the installation root.
#include "tests/e2e/LocalBackup/LocalBackupPageFixture.h"
#include "Platform/PropertyList.h"
#include "tests/e2e/Support/WifiDeviceServer.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <sys/mount.h>

namespace {

const QString kDeviceName = QStringLiteral("Kitchen Drive");

class WifiDevicePage : public LocalBackupPageFixture
{
protected:
    void SetUp() override
    {
        LocalBackupPageFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!WifiDeviceServer::isInstalled())
            GTEST_SKIP() << "nginx is not installed (scripts/bootstrap installs it)";
        device = std::make_unique<WifiDeviceServer>(root.filePath(QStringLiteral("device")));
        ASSERT_TRUE(device->start()) << device->error().toStdString();
        searchPort = device->answerSearches(kDeviceName);
        ASSERT_NE(searchPort, 0);
        // The computer is joined to the device's network: another maker's
        // device is the wireless interface's gateway.
        QDir().mkpath(root.filePath(QStringLiteral("sys/class/net/wlan0/wireless")));
        QDir().mkpath(root.filePath(QStringLiteral("sys/class/net/eth0")));
        root.writeFile(QStringLiteral("proc/net/route"),
                       "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                       "wlan0\t00000000\t1401A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
        volume = root.filePath(QStringLiteral("media/KitchenDrive"));
    }

    // The share's mount tool: records how it was called and what it read,
    // then mounts a disk image whose files are alice's at the volume (a
    // file system the mount table lists as a volume), fails, or succeeds
    // without a mount the table lists.
    enum class Share { Mounts, Refused, Elsewhere };

    void useMountTool(Share share)
    {
        const bool mounts = share == Share::Mounts;
        const QString tool = root.filePath(QStringLiteral("bin/share-mount"));
        const QString log = root.filePath(QStringLiteral("mount"));
        const QString image = root.filePath(QStringLiteral("device/share.img"));
        if (mounts)
            ASSERT_TRUE(AttachedDrive::makeImage(image));
        const QString mount = mounts                     ? QStringLiteral("mkdir -p '%1' && exec mount -o loop '%2' '%1'\n").arg(volume, image)
                              : share == Share::Refused ? QStringLiteral("echo 'mount: the share refused the password' >&2\nexit 1\n")
                                                        : QStringLiteral("exit 0\n");
        root.writeFile(QStringLiteral("bin/share-mount"),
                       QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.args'\ncat > '%1.stdin'\n%2").arg(log, mount).toUtf8());
        QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeAppSettings(home(), service.port(), service.caCertificate(),
                         QJsonObject{{QStringLiteral("DeviceDiscoveryAddress"), QStringLiteral("127.0.0.1:%1").arg(searchPort)},
                                     {QStringLiteral("WifiShareMountTool"), tool}});
    }

    // Opens the page and its destination list, and waits until the search
    // the list starts lists the device.
    LocalBackupViewController *openPageWithDevice(int *deviceRow)
    {
        LocalBackupViewController *page = openPage();
        if (!page)
            return nullptr;
        QComboBox *menu = page->view()->mVolumes;
        menu->showPopup();
        const bool found = spinUntil([&] { return menu->findText(kDeviceName) >= 0; }, 30000);
        menu->hidePopup();
        if (!found)
            return nullptr;
        *deviceRow = menu->findText(kDeviceName);
        return page;
    }

    void TearDown() override
    {
        LocalBackupPageFixture::TearDown();
        if (!volume.isEmpty())
            ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
    }

    std::unique_ptr<WifiDeviceServer> device;
    quint16 searchPort = 0;
    QString volume;
};

} // namespace

TEST_F(WifiDevicePage, AFoundDeviceIsMountedBackedUpToAndRestoredFrom)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("deep/er/b.txt"), QStringLiteral("Ünïcødé/c d.txt")}) {
        contents.insert(name, name.toUtf8() + QByteArray(3000, 'w'));
        addFile(name, contents.value(name));
    }
    ASSERT_NO_FATAL_FAILURE(useMountTool(Share::Mounts));
    int row = -1;
    LocalBackupViewController *page = openPageWithDevice(&row);
    ASSERT_NE(page, nullptr) << trace("InteractiveTrace.log").toStdString();
    LocalBackupView *view = page->view();
    // The device answers each search twice; its description is read once
    // a search.
    EXPECT_GE(device->searchesHeard(), 1);
    EXPECT_EQ(device->accessLog().count(QLatin1String("GET /webdav/rootDesc.xml")), device->searchesHeard())
        << device->accessLog().toStdString();
    const QVariantMap entry = view->mVolumes->itemData(row).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("IpAddress")).toString(), QStringLiteral("127.0.0.1:%1").arg(device->port()));
    EXPECT_EQ(entry.value(QStringLiteral("deviceType")).toString(), QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"));
    page->addToBackupSet(data());
    view->mVolumes->setCurrentIndex(row);
    saveScreenshot(view, QStringLiteral("wifi-device-found"));

    emit view->mVolumes->activated(row);
    ASSERT_TRUE(spinUntil([&] { return page->destination() == volume && !page->isMountingWifiDevice(); }, 60000))
        << view->mMessageLabel->text().toStdString() << readAll(root.filePath(QStringLiteral("mount.args"))).constData()
        << page->destination().toStdString();
    EXPECT_FALSE(view->mountProgress->isVisible());
    // The chosen device's share is mounted as admin with the empty password.
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("mount.args"))), "mount\nsmb://admin@127.0.0.1/\n");
    EXPECT_EQ(readAll(root.filePath(QStringLiteral("mount.stdin"))), "\n");
    const QVariantMap wifiDrives = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("WifdIvivaPath"))).toMap();
    EXPECT_EQ(wifiDrives.value(QStringLiteral("WifdIviva")).toStringList(), QStringList{QStringLiteral("KitchenDrive")});
    EXPECT_EQ(readAll(KVAppUser::homePath(QStringLiteral("WifiDeviceAddress"))), "192.168.1.20");
    EXPECT_EQ(view->mVolumes->currentData().toString(), volume);
    saveScreenshot(view, QStringLiteral("wifi-device-chosen"));

    // The application runs as alice, who owns what it wrote; this test
    // runs it as root.
    giveTree(home() + QStringLiteral("/.local"));
    ASSERT_TRUE(runToTheEnd(page, view->localStartBackupImmdtly, QStringLiteral("wifi-device-running")))
        << trace("InteractiveTrace.log").toStdString();
    const QString summary = view->mBackupSummaryTextView->toPlainText();
    EXPECT_TRUE(summary.contains(QLatin1String("Local backup completed successfully."))) << summary.toStdString();
    // Another maker's device takes the small files in zip batches.
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Wifi small-file batch 0 unzipped on the device: 3 files")))
        << trace("InteractiveTrace.log").toStdString();
    saveScreenshot(view, QStringLiteral("wifi-device-backup-summary"));

    const QString into = home() + QStringLiteral("/FromKitchenDrive");
    QDir().mkpath(into);
    giveTree(into);
    // Restore leads to the restore page on the device's backup.
    RemoteViewController *restore = restoreFromTheDestination(page, into, QStringLiteral("wifi-device-restore-page"));
    ASSERT_NE(restore, nullptr) << trace("InteractiveTrace.log").toStdString();
    EXPECT_TRUE(restore->summaryText().startsWith(QStringLiteral("The restore finished."))) << restore->summaryText().toStdString();
    // The only computer's folder was ticked whole: it comes back by its name.
    EXPECT_EQ(filesBelow(into + QLatin1Char('/') + page->computersOnDestination().constFirst() + data()), contents)
        << filesBelow(into).keys().join(u' ').toStdString();
    saveScreenshot(restore->restoreView(), QStringLiteral("wifi-device-restore-summary"));
}

// The page sends no search to the local network of its own accord: one goes
// out when the user opens the destination list, and again at the refresh
// button, never when the page is made.
TEST_F(WifiDevicePage, SearchesOnlyWhenTheListOpensOrTheUserRefreshes)
{
    useMountTool(Share::Mounts);
    LocalBackupViewController *page = openPage();
    ASSERT_NE(page, nullptr) << trace("InteractiveTrace.log").toStdString();
    LocalBackupView *view = page->view();
    // The device answers within milliseconds: two seconds of silence is
    // no search.
    spinUntil([&] { return device->searchesHeard() > 0; }, 2000);
    EXPECT_EQ(device->searchesHeard(), 0);
    EXPECT_LT(view->mVolumes->findText(kDeviceName), 0);

    view->mVolumes->showPopup();
    ASSERT_TRUE(spinUntil([&] { return view->mVolumes->findText(kDeviceName) >= 0; }, 30000));
    view->mVolumes->hidePopup();
    const int afterOpening = device->searchesHeard();
    EXPECT_GE(afterOpening, 1);
    // A search lasts ten seconds; the button is back when it ends.
    ASSERT_TRUE(spinUntil([&] { return view->locationRefresh->isEnabled(); }, 30000));
    view->locationRefresh->click();
    EXPECT_TRUE(spinUntil([&] { return device->searchesHeard() > afterOpening; }, 10000));
}

// A share that does not mount says so; the destination stays as it was and
// no volume, not even one that comes later, is remembered as a Wi-Fi drive.
TEST_F(WifiDevicePage, AShareThatDoesNotMountSaysSoAndChangesNothing)
{
    useMountTool(Share::Refused);
    int row = -1;
    LocalBackupViewController *page = openPageWithDevice(&row);
    ASSERT_NE(page, nullptr) << trace("InteractiveTrace.log").toStdString();
    LocalBackupView *view = page->view();
    emit view->mVolumes->activated(row);
    ASSERT_TRUE(spinUntil([&] { return !page->isMountingWifiDevice(); }, 60000));
    EXPECT_TRUE(view->mMessageLabel->text().contains(QLatin1String("could not be connected"))) << view->mMessageLabel->text().toStdString();
    EXPECT_FALSE(view->mountProgress->isVisible());
    EXPECT_TRUE(page->destination().isEmpty());
    EXPECT_FALSE(QFile::exists(KVAppUser::homePath(QStringLiteral("WifdIvivaPath"))));
    EXPECT_FALSE(QFile::exists(KVAppUser::homePath(QStringLiteral("WifiDeviceAddress"))));
    saveScreenshot(view, QStringLiteral("wifi-device-mount-failed"));

    // A disk plugged in afterwards is no Wi-Fi drive and is not chosen.
    const QString stick = root.filePath(QStringLiteral("media/Stick"));
    ASSERT_TRUE(drive.plugImage(root.filePath(QStringLiteral("stick.img")), stick));
    ASSERT_TRUE(spinUntil([&] { return view->mVolumes->findData(stick) >= 0; }, 30000));
    EXPECT_TRUE(page->destination().isEmpty());
    EXPECT_FALSE(QFile::exists(KVAppUser::homePath(QStringLiteral("WifdIvivaPath"))));
}

// A share the tool mounts where the mount table does not show it (as a
// desktop's user-space mounts are) is said so, and a disk plugged in
// afterwards is not taken for it.
TEST_F(WifiDevicePage, AShareThatShowsNoDriveIsSaidSo)
{
    useMountTool(Share::Elsewhere);
    int row = -1;
    LocalBackupViewController *page = openPageWithDevice(&row);
    ASSERT_NE(page, nullptr) << trace("InteractiveTrace.log").toStdString();
    LocalBackupView *view = page->view();
    emit view->mVolumes->activated(row);
    ASSERT_TRUE(spinUntil([&] { return view->mMessageLabel->text().contains(QLatin1String("no drive appeared")); }, 60000))
        << view->mMessageLabel->text().toStdString();
    EXPECT_TRUE(page->destination().isEmpty());
    const QString stick = root.filePath(QStringLiteral("media/Stick"));
    ASSERT_TRUE(drive.plugImage(root.filePath(QStringLiteral("stick.img")), stick));
    ASSERT_TRUE(spinUntil([&] { return view->mVolumes->findData(stick) >= 0; }, 30000));
    EXPECT_TRUE(page->destination().isEmpty());
    EXPECT_FALSE(QFile::exists(KVAppUser::homePath(QStringLiteral("WifdIvivaPath"))));
}
