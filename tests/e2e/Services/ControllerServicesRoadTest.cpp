// Controller services over the command channel of the real daemon: the
// full-disk-access question is answered as granted (and said so once in the
// trace), and the application's device information is merged into the
// stored one, for the account its profile is signed in to only.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "Platform/PropertyList.h"

namespace {

class ControllerServicesRoad : public DaemonRoadFixture
{
protected:
    // The next pushed message of the type; empty when none comes in time.
    QVariantMap receiveType(const QString &type)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            const QVariantMap message = client.receive(int(15000 - waited.elapsed()));
            if (message.isEmpty() || message.value(QStringLiteral("type")) == type)
                return message;
        }
        return {};
    }
};

} // namespace

TEST_F(ControllerServicesRoad, FullDiskAccessIsGrantedAndDeviceInfoIsMerged)
{
    writePlist(QStringLiteral("var/lib/kavora/DeviceInfo.plist"),
               QVariantMap{{QStringLiteral("kept"), QStringLiteral("old")}, {QStringLiteral("device_id"), QStringLiteral("d0")}});
    signIn();
    startDaemon();

    const QVariantMap who{{QStringLiteral("profileName"), kProfile}, {QStringLiteral("kavoraUserName"), kAccount}};
    for (const char *question : {"FullDiskAccess", "FullDiskAccess"}) {
        client.send(QLatin1String(question), who);
        const QVariantMap answer = receiveType(QStringLiteral("FullDiskAccessCheck"));
        ASSERT_FALSE(answer.isEmpty()) << question;
        EXPECT_EQ(answer.value(QStringLiteral("data")).toMap().value(QStringLiteral("IsDaemonFullDiskAccess")).toString(),
                  QStringLiteral("YES"));
    }
    client.send(QStringLiteral("FDAMessage"), who);
    const QVariantMap monitorAnswer = receiveType(QStringLiteral("FDAMessage"));
    ASSERT_FALSE(monitorAnswer.isEmpty());
    EXPECT_EQ(monitorAnswer.value(QStringLiteral("data")).toMap().value(QStringLiteral("IsDaemonFullDiskAccess")).toString(),
              QStringLiteral("YES"));
    const QString trace = this->trace("AppInterfaceTrace.log");
    // Questions naming no set items find nothing the user cannot read.
    EXPECT_EQ(trace.count(QLatin1String("Sent FullDiskAccess message Daemon to Drive:YES (0 unreadable)")), 2);

    // Only the record of the account this profile is signed in to is taken.
    const QVariantMap record{{QStringLiteral("device_id"), QStringLiteral("d1")}, {QStringLiteral("server_root"), QStringLiteral("/r")}};
    client.send(QStringLiteral("SaveRootDeviceInfo"),
                {{QStringLiteral("DeviceInfo"), QVariantMap{{kAccount, record}, {QStringLiteral("bob"), record}}}});
    const QString devicePath = root.filePath(QStringLiteral("var/lib/kavora/DeviceInfo.plist"));
    const QVariantMap expected{{QStringLiteral("kept"), QStringLiteral("old")},
                               {QStringLiteral("device_id"), QStringLiteral("d0")},
                               {kAccount, record}};
    // The refusal of the later entry is the last thing the daemon does.
    ASSERT_TRUE(waitFor([&] {
        return this->trace("DaemonTrace.log").contains(QLatin1String("SaveRootDeviceInfo from profile alice: refused the entry bob"));
    })) << qPrintable(this->trace("DaemonTrace.log").right(1500));
    EXPECT_EQ(PropertyList::readFile(devicePath).toMap(), expected);
    EXPECT_EQ(PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"))).toMap(), record);
}
