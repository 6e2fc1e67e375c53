#include "KavoraDaemon/OperationManager/RestoreOperationController.h"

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
