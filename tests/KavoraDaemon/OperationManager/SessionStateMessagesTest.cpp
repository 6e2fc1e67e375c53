#include "KavoraDaemon/OperationManager/RestoreOperationController.h"
#include "KavoraDaemon/OperationManager/StovaDedupRun.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "KavoraDaemon/OperationManager/VersionRestoreController.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

QStringList states(const QList<QVariantMap> &messages)
{
    QStringList names;
    for (const QVariantMap &message : messages)
        names << message.value(QStringLiteral("State")).toString();
    return names;
}

} // namespace

// What an application that connects while a restore waits to retry is sent:
// a "Start" (no progress was shown yet), then the "Retry"; a restore from a
// drive names its operation apart, and a running restore has no pause to
// tell.
TEST(SessionStateMessages, ARetryingRestoreIsAnnouncedUnderItsOperationName)
{
    for (const bool local : {false, true}) {
        RestoreOperationController controller;
        controller.setMIsLocalDiskRestore(local);
        EXPECT_TRUE(controller.retryStateMessages().isEmpty());
        controller.operationStartedRetrying(nullptr);
        const QList<QVariantMap> messages = controller.retryStateMessages();
        EXPECT_EQ(states(messages), (QStringList{QStringLiteral("Start"), QStringLiteral("Retry")}));
        for (const QVariantMap &message : messages) {
            EXPECT_EQ(message.value(QStringLiteral("type")).toString(), QStringLiteral("Progress"));
            EXPECT_EQ(message.value(QStringLiteral("operation")).toString(),
                      local ? QStringLiteral("IntLocalRestore") : QStringLiteral("IntRestore"));
        }
        EXPECT_TRUE(controller.pauseStateMessages().isEmpty());
    }
}

// Every road of a classic restore session tells the application when the
// run's size is known, so that its restore page leaves its busy indicator
// for the percentage: a "SizeCalculated" once the lists are complete, each
// progress line after it marked showPercentage, and an application that
// joins the run later hears both (its catch-up report carries the mark, a
// "Start" it is sent is followed by "SizeCalculated"). A deduplicated
// account's run lists its files in the core operation, whose completed
// lists come back through the operation manager.
TEST(SessionStateMessages, EveryRestoreRoadTellsThatItsSizeIsKnown)
{
    const struct
    {
        const char *name;
        bool fromDrive, version, deduplicated;
        const char *operation;
    } roads[] = {
        {"the account's files", false, false, false, "IntRestore"},
        {"a drive's backup", true, false, false, "IntLocalRestore"},
        {"a version of a file", false, true, false, "IntRestore"},
        {"a deduplicated account", false, false, true, "IntRestore"},
        {"a deduplicated account's drive", true, false, true, "IntLocalRestore"},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        std::unique_ptr<RestoreOperationController> controller =
            road.version ? std::make_unique<VersionRestoreController>() : std::make_unique<RestoreOperationController>();
        controller->setMIsLocalDiskRestore(road.fromDrive);
        QList<QVariantMap> sent;
        QObject::connect(controller.get(), &StovaSessionController::messageToApplication,
                         [&](const QVariantMap &message, long, const QString &) { sent << message; });
        StovaOperationManager manager;
        manager.setDelegate(controller.get());
        if (road.deduplicated) {
            StovaDedupRun run(&manager);
            run.operationDidCompleteEngineFileGeneration();
            ASSERT_TRUE(spinUntil([&] { return !sent.isEmpty(); }, 5000)) << "the core run's lists were not told";
        } else {
            controller->backupsetSizeCalculationDidFinishSuccessfully();
        }
        ASSERT_EQ(states(sent), QStringList{QStringLiteral("SizeCalculated")});
        EXPECT_EQ(sent.first().value(QStringLiteral("operation")).toString(), QLatin1String(road.operation));

        // An application that joins before any progress line: "Start", then
        // the size it would otherwise never hear.
        controller->operationStartedRetrying(nullptr);
        EXPECT_EQ(states(controller->retryStateMessages()),
                  (QStringList{QStringLiteral("Start"), QStringLiteral("SizeCalculated"), QStringLiteral("Retry")}));

        controller->operationDidReceiveData({{QStringLiteral("filename"), QStringLiteral("/Docs/a.txt")},
                                             {QStringLiteral("percentage"), QStringLiteral("40")},
                                             {QStringLiteral("RemotePercentage"), QStringLiteral("100")}},
                                            nullptr);
        ASSERT_EQ(states(sent).last(), QStringLiteral("InProgress"));
        EXPECT_EQ(sent.last().value(QStringLiteral("data")).toMap().value(QStringLiteral("showPercentage")).toString(), QStringLiteral("Yes"));
        // Joining now, it is brought up to date by that line, marked.
        controller->operationStartedRetrying(nullptr);
        const QList<QVariantMap> joining = controller->retryStateMessages();
        ASSERT_EQ(states(joining), (QStringList{QStringLiteral("InProgress"), QStringLiteral("Retry")}));
        EXPECT_TRUE(joining.first().value(QStringLiteral("data")).toMap().contains(QStringLiteral("showPercentage")));
    }
}

// A progress line told before the size (a deduplicated account's core run
// moves files while it still lists), then the size, then a retry before the
// next line: the application that joins then is told the size is known.
TEST(SessionStateMessages, AJoinerCaughtUpByALineFromBeforeTheSizeIsToldTheSizeIsKnown)
{
    RestoreOperationController controller;
    controller.operationDidReceiveData({{QStringLiteral("filename"), QStringLiteral("/Docs/a.txt")},
                                        {QStringLiteral("percentage"), QStringLiteral("5")},
                                        {QStringLiteral("RemotePercentage"), QStringLiteral("100")}},
                                       nullptr);
    controller.backupsetSizeCalculationDidFinishSuccessfully();
    controller.operationStartedRetrying(nullptr);
    const QList<QVariantMap> joining = controller.retryStateMessages();
    ASSERT_EQ(states(joining), (QStringList{QStringLiteral("InProgress"), QStringLiteral("Retry")}));
    EXPECT_EQ(joining.first().value(QStringLiteral("data")).toMap().value(QStringLiteral("showPercentage")).toString(), QStringLiteral("Yes"));
}
