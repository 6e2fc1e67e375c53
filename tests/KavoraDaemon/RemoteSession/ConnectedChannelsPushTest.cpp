// The backup statuses pushed to a dashboard that takes nothing: they wait in
// their order, and their number stays bounded however many backups come.
#include "KavoraDaemon/RemoteSession/ConnectedChannels.h"
#include "tests/KavoraDaemon/RemoteSession/HeldDashboard.h"

#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/urlEncode.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The statuses of the pushes waiting, read from their items.
QStringList waitingOf(const std::shared_ptr<ConnectedChannels> &hub)
{
    QStringList bodies;
    QMetaObject::invokeMethod(hub.get(), [&] { bodies = hub->waitingPushes(); }, Qt::BlockingQueuedConnection);
    static const QRegularExpression status(QStringLiteral("status=\"([0-9]+)\""));
    QStringList statuses;
    for (const QString &body : std::as_const(bodies))
        statuses << status.match(urlEncode::decodePerRequirement(QUrlQuery(body.mid(1)).queryItemValue(QStringLiteral("content"))))
                        .captured(1);
    return statuses;
}

TEST(ConnectedChannelsPush, AStalledDashboardKeepsTheNewestStatusesInOrderAndNoMore)
{
    TempRoot root;
    HeldDashboard dashboard;
    const std::shared_ptr<ConnectedChannels> hub =
        hubAgainst(dashboard.port(), true, DashboardServerTime::encryptServerTime(QDateTime::currentSecsSinceEpoch()));
    ASSERT_TRUE(spinUntil([&] { return dashboard.held() >= 1; }));

    // A hundred backups start and end while nothing is answered.
    const int statuses = 200;
    for (int i = 0; i < statuses; ++i)
        hub->updateDashboardStatus(i % 2 == 0 ? 1 : 0, 5000 + i);
    QStringList waiting;
    ASSERT_TRUE(spinUntil([&] {
        waiting = waitingOf(hub);
        return !waiting.isEmpty() && waiting.constLast() == QStringLiteral("5199");
    })) << waiting.join(' ').toStdString() << "\n"
         << TestFiles::read(TRLocalizedString(QStringLiteral("RemoteTraceFile"))).toStdString();
    EXPECT_EQ(waiting.size(), ConnectedChannels::kMostPushesWaiting + 1);
    // The one in flight is the first status; the rest are the newest ones,
    // each once, in the order they came.
    QStringList expected{QStringLiteral("5000")};
    for (int status = 5000 + statuses - ConnectedChannels::kMostPushesWaiting; status < 5000 + statuses; ++status)
        expected << QString::number(status);
    EXPECT_EQ(waiting, expected);
    hub->setStopOperation(true);
}

} // namespace
