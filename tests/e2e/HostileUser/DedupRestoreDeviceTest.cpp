// A classic restore of a deduplicated account names the device whose backup
// it brings back; the name goes into the storage tool's arguments, which
// root starts. A device id that would stand as an option of its own, or a
// nick name with a second line, is refused before any tool starts, the
// application is told why, and the job is let go.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/Polling.h"

#include <QDir>
#include <QFileInfo>

namespace {

class HostileDedupRestore : public DaemonRoadFixture
{
};

TEST_F(HostileDedupRestore, ADeviceNameThatCouldBeAnOptionOrASecondLineIsRefused)
{
    struct Case
    {
        const char *deviceId;
        const char *nickName;
    };
    const Case cases[] = {{"--config=/root/.ssh/id_rsa", "Office"}, {"device-1", "Office\n--delete-items"}};
    const QString file = addFile(QStringLiteral("notes/a.txt"), "words");
    signIn();
    makeAccountDeduplicating();
    startDaemon();
    int refusals = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviceId);
        const QString into = home() + QStringLiteral("/Restored");
        QDir().mkpath(into);
        giveTree(into);
        sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                    {{QStringLiteral("isDedupTrashRestore"), QStringLiteral("1")},
                     {QStringLiteral("device_id"), QLatin1String(c.deviceId)},
                     {QStringLiteral("nick_name"), QString::fromUtf8(c.nickName)},
                     {QStringLiteral("dragDrop"),
                      QVariantMap{{QStringLiteral("restoreLocation"), into},
                                  {QStringLiteral("restoreFilesSize"),
                                   QVariantList{QVariantMap{{QStringLiteral("FileName"), file}, {QStringLiteral("FileType"), QStringLiteral("File")}}}}}}});
        ++refusals;
        const QList<QVariantMap> told = readClassicSession();
        ASSERT_FALSE(told.isEmpty());
        EXPECT_EQ(told.last().value(QStringLiteral("State")).toString(), QStringLiteral("FailWithError"));
        EXPECT_EQ(told.last().value(QStringLiteral("data")).toMap().value(QStringLiteral("ErrorString")).toString(),
                  QStringLiteral("Unable to perform the Restore operation. Reason: The device named for the restore is not valid."));
        EXPECT_TRUE(waitFor([&] {
            return trace("InteractiveTrace.log")
                       .count("The operation is refused: the device named by the request cannot go into a run's arguments")
                   == refusals;
        })) << trace("InteractiveTrace.log").right(2000).toStdString();
        EXPECT_FALSE(trace("InteractiveTrace.log").contains("IntRestore of a deduplicated account: kind"));
        EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/a.txt")));
    }
}

} // namespace
