// The selective-sync window when the account's folders cannot be listed:
// it closes with a notice and nothing is saved, and its next showing lists
// the top again. The listing itself goes to the sync account's storage web
// server of the sync details, and on to that server's address.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "Kavora/DevarEreze/SelectiveSyncViewController.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/DevarEreze/SyncRESTListingController.h"
#include "Kavora/DevarEreze/SyncViewController.h"
#include "CommonSources/Utility/KVStringExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QTcpServer>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// A loopback port where nothing answers.
quint16 closedPort()
{
    // Listening without naming a port lets the system pick a free one. Once it is closed again, a
    // connection to it is refused at once, which keeps the failing cases quick.
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return 0;
    // Read before close(), after which serverPort() gives 0.
    const quint16 port = closed.serverPort();
    closed.close();
    return port;
}

// The sync details name a server and an address, and ScriptHostAddresses in the settings leads
// both to loopback ports. Each case points them at the running service or at a closed port and
// runs one listing; its outcome and the number of requests that reached the service show where it
// went.
TEST(SyncListing, ListsOnTheSyncAccountsStorageWebServerAndRetriesOnItsAddress)
{
    AppTestEnvironment env;
    QString error;
    ASSERT_TRUE(env.startService({{QStringLiteral("syncer"), QJsonObject{{QStringLiteral("password"), QStringLiteral("pw1")},
                                                                          {QStringLiteral("server"), QStringLiteral("storage.kavora.test")}}}},
                                 &error))
        << qPrintable(error);
    // Photos and a.txt lie outside Docs, so they would show up if the listing ignored its root and
    // read the top.
    const QString top = env.root.filePath(QStringLiteral("etc/kavora/storage/syncer/home/"));
    for (const char *folder : {"Docs/Work", "Photos"})
        ASSERT_TRUE(QDir().mkpath(top + QLatin1String(folder)));
    QFile file(top + QStringLiteral("a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString details = env.home() + QStringLiteral("/.local/share/kavora/Sync/LastSyncUserLoginDetails.plist");
    QDir().mkpath(QFileInfo(details).path());
    // The name is recorded as "Syncer" while the service knows "syncer"; the form check below
    // relies on that difference.
    const QVariantMap account{{QStringLiteral("KavoraSync username"), QStringLiteral("Syncer")},
                              {QStringLiteral("KavoraSync password"), KVStringExtensions::encryptedString(QStringLiteral("pw1"))},
                              {QStringLiteral("stovawebserver"), QStringLiteral("web.sync.test")},
                              {QStringLiteral("stovawebsrvrip"), QStringLiteral("10.9.8.7")}};
    const QString service = QStringLiteral("127.0.0.1:%1").arg(env.servicePort());
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    // In the last case both ports lead to the live service, yet no request may arrive, because the
    // details name no server to look up.
    const struct
    {
        const char *name;
        QVariantMap details;
        QString server;
        QString serverIP;
        bool listed;
        // Requests seen by the service. An attempt at the closed port never reaches it, so the
        // retry on the address still counts as 1.
        int requests;
    } cases[] = {
        {"on the storage web server", account, service, nowhere, true, 1},
        {"on its address when the server does not answer", account, nowhere, service, true, 1},
        // The account service answers at its own address, which is not where
        // a sync listing goes.
        {"nowhere else", account, nowhere, nowhere, false, 0},
        {"not without a server", QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")}}, service, service, false, 0},
    };
    for (const auto &c : cases) {
        // Details and settings are both written before the controller is made, so it cannot pick
        // up those of the previous case.
        ASSERT_TRUE(PropertyList::writeFile(details, c.details));
        env.writeSettings({{QStringLiteral("ScriptHostAddresses"),
                            QJsonObject{{QStringLiteral("web.sync.test"), c.server}, {QStringLiteral("10.9.8.7"), c.serverIP}}}});
        // The service runs through all cases and its log keeps growing; mid(before) below cuts out
        // the requests of this case.
        const qsizetype before = env.serviceRequests().size();
        SyncRESTListingController listing;
        listing.setPathRoot(QStringLiteral("/Docs"));
        // Empty until a signal arrives, so a listing that fails can be told from one that never
        // ends.
        std::optional<bool> listed;
        QObject::connect(&listing, &SyncRESTListingController::fileListingDidFinishSuccessfully, [&] { listed = true; });
        QObject::connect(&listing, &SyncRESTListingController::fileListingDidFailWithError, [&] { listed = false; });
        listing.startListing();
        ASSERT_TRUE(spinUntil([&] { return listed.has_value(); }, 30000)) << c.name;
        EXPECT_EQ(*listed, c.listed) << c.name;
        EXPECT_FALSE(listing.isRunning()) << c.name;
        const QList<QJsonObject> requests = env.serviceRequests().mid(before);
        ASSERT_EQ(requests.size(), c.requests) << c.name;
        // A case that is not listed expects no requests, and first() must not be called on an
        // empty list.
        if (!c.listed)
            continue;
        EXPECT_EQ(requests.first().value(QStringLiteral("path")).toString(), QStringLiteral("/sc/stova/browseFolder")) << c.name;
        const QJsonObject form = requests.first().value(QStringLiteral("form")).toObject();
        EXPECT_EQ(form.value(QStringLiteral("uid")).toString(), QStringLiteral("syncer")) << "the name goes in lower case";
        EXPECT_EQ(form.value(QStringLiteral("p")).toString(), QStringLiteral("/Docs"));
        // Just the one folder inside /Docs comes back, under its full path from the top.
        ASSERT_EQ(listing.fileList().size(), 1) << c.name;
        EXPECT_EQ(listing.fileList().first().value(QStringLiteral("FileName")).toString(), QStringLiteral("/Docs/Work"));
    }
}

TEST(SelectiveSyncWindow, AListingThatFailsClosesTheWindowWithANoticeAndTheNextShowingListsAgain)
{
    QTemporaryDir home;
    // The user and home are global state: set here so that the files below are found in the
    // temporary home, and emptied again at the end for the tests that follow.
    KVAppUser::set(QStringLiteral("alice"), home.path());
    // A storage web server where nothing answers: every listing fails.
    const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    QDir().mkpath(home.filePath(QStringLiteral(".config/kavora")));
    // Only the server name is mapped, and the details below give no address, so there is no second
    // place that could answer.
    ASSERT_TRUE(PropertyList::writeFile(home.filePath(QStringLiteral(".config/kavora/Kavora.plist")),
                                        QVariantMap{{QStringLiteral("ScriptHostAddresses"),
                                                     QVariantMap{{QStringLiteral("web.sync.test"), nowhere}}}}));
    const QString sync = home.filePath(QStringLiteral(".local/share/kavora/Sync/"));
    QDir().mkpath(sync);
    ASSERT_TRUE(PropertyList::writeFile(sync + QStringLiteral("LastSyncUserLoginDetails.plist"),
                                        QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")},
                                                    {QStringLiteral("stovawebserver"), QStringLiteral("web.sync.test")}}));

    SyncViewController page(QStringLiteral("alice"));
    page.selectiveSync();
    SelectiveSyncViewController *window = page.selectiveSyncController();
    ASSERT_NE(window, nullptr);
    QStringList notices;
    // Set after selectiveSync() has started the listing. The test counts on the failure arriving
    // through the event loop, which runs inside spinUntil(), so the notice still finds this
    // function.
    window->setAlert([&](const QString &text) { notices << text; });
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }, 20000));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Unable to retrieve the contents. Try again.")});
    EXPECT_FALSE(window->window()->isVisible());
    // No half-filled tree stays behind in the closed window.
    EXPECT_EQ(window->outlineView()->topLevelItemCount(), 0);
    // The list is kept in a folder named after the sync account, syncer, and not after the
    // application's user, alice.
    const QString file = sync + QStringLiteral("syncer/SelectiveSync.plist");
    EXPECT_TRUE(PropertyList::readFile(file).toMap().isEmpty()) << "the first showing made the list, empty";

    // The checks below use the pointer taken earlier: the page shows the same window again and
    // does not make a second one.
    page.selectiveSync();
    EXPECT_TRUE(window->isListing()) << "the top is listed again";
    EXPECT_TRUE(window->window()->isVisible());
    // The second failure is awaited as well, since the alert function writes to notices, a local
    // that is destroyed before the page.
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }, 20000));
    KVAppUser::set(QString(), QString());
}

} // namespace
