// An older account's restore session, which root starts the rsync-style
// client and the tunnel for: a login name the user crafted to be an option
// of the client stops the session before any tunnel or client starts, and
// a network that blocks the tunnel never makes a restore go around it.
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <unistd.h>

namespace {

class HostileOlderRestore : public OlderAccountRoad
{
protected:
    // Signs the account in with a login name crafted to be an option of the
    // rsync-style client, as the user may write her own login details.
    void signInWithACraftedLoginName()
    {
        signInOlder();
        QVariantMap details = loginDetails();
        details.insert(QStringLiteral("Username"), QStringLiteral("--rsh=touch ") + root.filePath(QStringLiteral("ran-as-root")));
        ASSERT_TRUE(PropertyList::writeFile(loginDetailsPath(), details));
        ASSERT_EQ(::chown(QFile::encodeName(loginDetailsPath()).constData(), kAliceUid, kAliceUid), 0);
    }
};

} // namespace

TEST_F(HostileOlderRestore, ACraftedLoginNameStopsTheRestoreBeforeAnyTunnelStarts)
{
    const QString file = addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInWithACraftedLoginName();
    if (HasFatalFailure())
        return;
    startDaemon();
    sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                {{QStringLiteral("dragDrop"),
                  QVariantMap{{QStringLiteral("restoreLocation"), home() + QStringLiteral("/Restored")},
                              {QStringLiteral("restoreFilesSize"), QVariantList{QVariantMap{{QStringLiteral("FileName"), file}}}}}}});
    EXPECT_TRUE(waitFor([&] {
        return trace("InteractiveTrace.log")
            .contains("The operation is refused: the account name of the login details is not a valid account name");
    })) << trace("InteractiveTrace.log").toStdString();
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/stunnel/restore/stunnel.conf"))))
        << "a tunnel was configured";
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QStringLiteral("stunnel started for")));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("ran-as-root"))));
}

// The search page's listing of an older account runs the same client and
// tunnel as root: the same crafted login name stops it before either
// starts, and a folder that climbs out of the account is refused before
// the login details are even read.
TEST_F(HostileOlderRestore, ACraftedLoginNameOrAClimbingFolderStopsTheSearchBeforeAnyTunnelStarts)
{
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInWithACraftedLoginName();
    if (HasFatalFailure())
        return;
    startDaemon();
    const auto ask = [&](const QString &folder) {
        client.send(QStringLiteral("OlderAccountSearch"), {{QStringLiteral("Root"), folder},
                                                    {QStringLiteral("SearchKey"), QStringLiteral("a")},
                                                    {QStringLiteral("RowId"), 0},
                                                    {QStringLiteral("SearchId"), 7}});
        return nextMessage(QStringLiteral("OlderAccountSearch"));
    };
    const QVariantMap climbing = ask(QStringLiteral("/Docs/../../.."));
    EXPECT_EQ(climbing.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(climbing.value(QStringLiteral("Reason")).toString(), QStringLiteral("The folder searched may not hold \".\" or \"..\"."));
    EXPECT_EQ(climbing.value(QStringLiteral("SearchId")).toInt(), 7);
    const QVariantMap crafted = ask(QStringLiteral("/"));
    EXPECT_EQ(crafted.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(crafted.value(QStringLiteral("Reason")).toString().contains(QStringLiteral("not a valid account name")))
        << qPrintable(crafted.value(QStringLiteral("Reason")).toString());
    EXPECT_TRUE(crafted.value(QStringLiteral("Hits")).toList().isEmpty());
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/stunnel/restore/stunnel.conf"))))
        << "a tunnel was configured";
    EXPECT_FALSE(trace("InteractiveTrace.log").contains(QStringLiteral("Restore search of")));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("ran-as-root"))));
}

// A network that blocks the tunnel's port (here: the server's TLS side is
// gone) must not make a restore fetch the account's files in clear: the
// restore ends as failed, SSL stays chosen, and the rsync daemon, which
// only the plain port reaches now, serves nothing of the account to it.
TEST_F(HostileOlderRestore, ANetworkThatBlocksTheTunnelFailsTheRestoreAndLeavesSSLOn)
{
    const QString file = addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInOlder();
    choosePreferences({{QStringLiteral("SKeyL"), true}});
    startDaemon();
    ASSERT_EQ(backUpOlder(), 0);
    QStringList computers = QDir(server->moduleFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    computers.removeAll(QStringLiteral("backup_restore_logs_do_not_delete"));
    ASSERT_EQ(computers.size(), 1);
    const qsizetype servedBefore = server->moduleRequests().size();

    server->stopTunnel();
    const QString elsewhere = home() + QStringLiteral("/Restored");
    QDir().mkpath(elsewhere);
    giveTree(elsewhere);
    // A file needs no search: the engines go for it at once.
    const QVariantMap entry = {{QStringLiteral("FileName"), QLatin1Char('/') + computers.first() + file},
                               {QStringLiteral("FileType"), QStringLiteral("File")}};
    QVariantMap request = restoreRequest(2, {{QStringLiteral("restoreLocation"), elsewhere},
                                             {QStringLiteral("restoreSetSize"), QVariantList{entry}}});
    request.insert(QStringLiteral("serverType"), 3);
    sendOperation(request);
    const QList<Progress> messages = readUntil(6, 120000);
    EXPECT_EQ(completionStatus(messages), 1) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("[OnlineRestore] Engine No : 1 | Retry for engine with retry count: 4")))
        << trace("InteractiveTrace.log").right(3000).toStdString();

    EXPECT_EQ(preferences().value(QStringLiteral("SKeyL")), QVariant(true));
    EXPECT_FALSE(QDirIterator(elsewhere, {QStringLiteral("a.txt")}, QDir::Files, QDirIterator::Subdirectories).hasNext());
    // Only the session upload goes to the plain port, into its own folder.
    for (const QString &served : server->moduleRequests().mid(servedBefore))
        EXPECT_TRUE(served.startsWith(QStringLiteral("travine/backup_restore_logs_do_not_delete"))) << served.toStdString();
}
