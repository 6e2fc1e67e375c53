// A confirmed switch to another account on this computer takes the
// scheduled jobs of the account left, as the switch question says: they
// would otherwise go on backing up an account nobody here signs in to.
// One of them that runs is stopped first. A computer whose device another
// computer took loses the account's jobs here the same way.
#include "Kavora/Shell/KVMainController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/DaemonLink/KVCommandLink.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleWire.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QTimer>

namespace {

// The daemon answers a removal within moments; a link still open after
// this has lost its daemon.
constexpr int kRemovalTimeLimitMs = 30000;

} // namespace

void KVMainController::deleteScheduledJobsForUser(const QString &previousAccount)
{
    // The daemon keeps schedules by the account a connection is bound to:
    // a link of its own, bound to the account left, lists and removes them.
    auto *link = new KVCommandLink(TRLocalizedString(QStringLiteral("TCPPortFile")), this);
    auto *pending = new int(-1);
    const auto finish = [link, pending, previousAccount](const QString &how) {
        KVAppTrace::log(QStringLiteral("Scheduled jobs of %1 after the account switch: %2").arg(previousAccount, how));
        delete pending;
        link->disconnect();
        link->deleteLater();
    };
    connect(link, &KVCommandLink::messageReceived, link, [link, pending, finish, previousAccount](const QVariantMap &received) {
        if (received.value(QStringLiteral("type")).toString() != QLatin1String("ScheduleDetails"))
            return;
        const QVariantMap answer = received.value(QStringLiteral("data")).toMap();
        if (answer.value(QStringLiteral("Status")).toString() != QLatin1String("Success")) {
            finish(QStringLiteral("refused: ") + answer.value(QStringLiteral("Reason")).toString());
            return;
        }
        if (*pending < 0) {
            const QVariantList schedules = answer.value(QStringLiteral("Schedules")).toList();
            // Only the removals are answered with the schedules.
            *pending = int(schedules.size());
            for (const QVariantMap &request : SchedulerController::removeAllScheduleJobsOfUser(previousAccount, schedules))
                link->sendData(request);
        } else {
            --*pending;
        }
        if (*pending == 0)
            finish(QStringLiteral("removed"));
    });
    QTimer::singleShot(kRemovalTimeLimitMs, link, [finish] { finish(QStringLiteral("the daemon did not answer")); });
    // Each connection is bound by its first message.
    connect(link, &KVCommandLink::didConnect, link, [link, previousAccount] {
        link->sendGreeting({{QStringLiteral("type"), QStringLiteral("PingMessage")},
                            {QStringLiteral("data"), QVariantMap{{QStringLiteral("profileName"), KVAppUser::profileName()},
                                                                 {QStringLiteral("kavoraUserName"), previousAccount}}}});
    });
    link->sendData(SchedulerController::scheduleRequest(QStringLiteral("List")));
    link->connectToDaemon();
}

void KVMainController::removeAllScheduledJobsForAdoptedComputer(const QString &account)
{
    if (!mSchedulerController)
        return;
    // The account's schedules as the scheduler page last listed them; the
    // link is still bound to the account, so the stops and removals go
    // ahead of the sign-out, in order (a link of its own bound afterwards
    // would be refused: the account is signed out by then).
    QVariantList schedules;
    for (const KavoraScheduleItem &job : mSchedulerController->schedules())
        schedules << KavoraScheduleWire::toWire(job);
    for (const QVariantMap &request : SchedulerController::removeAllScheduleJobsOfUser(account, schedules))
        sendData(request);
    KVAppTrace::log(QStringLiteral("Scheduled jobs of %1 removed on this computer adopted by another: %2").arg(account).arg(schedules.size()));
}
