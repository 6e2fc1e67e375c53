// The notice settings a user keeps in their home decide whether a backup
// ends with a desktop notice; root reads them with the user's rights, so a
// link planted in their place at a file only root may read counts as no
// settings at all. The link is a hard one, as a user can make where the
// kernel does not protect hard links.
#include "tests/e2e/Support/NoticeBus.h"
#include "tests/e2e/Support/OlderAccountRoad.h"
#include "tests/e2e/Support/Polling.h"
#include "Platform/PropertyList.h"

#include <QFile>

#include <unistd.h>

namespace {

class HostileNoticeSettings : public OlderAccountRoad
{
};

} // namespace

TEST_F(HostileNoticeSettings, ALinkToARootOnlyFileGivesNoNotice)
{
    NoticeBus bus;
    QString error;
    ASSERT_TRUE(bus.start(root.filePath(QStringLiteral("run/user/1000/bus")), kAliceUid, kAliceUid, &error)) << qPrintable(error);
    addFile(QStringLiteral("Docs/a.txt"), "some words");
    signInOlder();
    const QString rootOnly = root.filePath(QStringLiteral("var/lib/kavora/RootOnlyNotice.plist"));
    ASSERT_TRUE(PropertyList::writeFile(rootOnly, QVariantMap{{QStringLiteral("desktopNotfnState"), true}}));
    ASSERT_TRUE(QFile::setPermissions(rootOnly, QFile::ReadOwner | QFile::WriteOwner));
    const QString settings = home() + QStringLiteral("/.local/share/kavora/acc/NotificationDetails.plist");
    QFile::remove(settings);
    ASSERT_EQ(::link(QFile::encodeName(rootOnly).constData(), QFile::encodeName(settings).constData()), 0);
    startDaemon();

    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    EXPECT_TRUE(waitForClassicEnd(1).startsWith(QLatin1String("Backup completed successfully")));

    // The user's own settings ask for the notice: the second run has one,
    // and it is the only one.
    QFile::remove(settings);
    writePlist(settings.mid(root.path().size() + 1), QVariantMap{{QStringLiteral("desktopNotfnState"), true}});
    ASSERT_EQ(::chown(QFile::encodeName(settings).constData(), kAliceUid, kAliceUid), 0);
    client.send(QStringLiteral("BackupRestore"), classicRequest("Start"));
    EXPECT_TRUE(waitForClassicEnd(2).startsWith(QLatin1String("Backup completed successfully")));
    ASSERT_TRUE(waitFor([&] { return !bus.notices().isEmpty(); })) << qPrintable(trace("DaemonTrace.log"));
    ASSERT_EQ(bus.notices().size(), 1);
    EXPECT_EQ(bus.notices().first().body, QStringLiteral("Backed up file(s): 0 of 1"));
}
