#include "KavoraDaemon/RemoteChannels/RemoteInstallOrder.h"

#include "CommonSources/Utility/TRUtility.h"

#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const QString kAsked = QStringLiteral("Software Update Intsall the new update available");

QStringList linesOf(const QVariantMap &order)
{
    QStringList lines;
    RemoteInstallOrder::processMachineInfoForInstallFromPropagation(order, QStringLiteral("acc"), QStringLiteral("alice"),
                                                                    [&](const QString &line) { lines << line; });
    return lines;
}

struct PropagatedOrder
{
    const char *what;
    QVariantMap order;
    bool installs;
    QStringList lines;
};

// The dashboard's propagated configuration: "value" 1 limits the order to
// the machines it lists; otherwise an "install" key installs everywhere.
TEST(RemoteInstallOrderTest, APropagatedOrderInstallsOnlyWhereItsValueAndMachinesSaySo)
{
    const QString unique = TRUtility::machineID() + QLatin1Char('_') + TRUtility::machineName();
    const QList<PropagatedOrder> cases{
        {"listed", {{"value", "1"}, {"machines", QStringLiteral("other_pc,") + unique}}, true, {}},
        {"not listed", {{"value", "1"}, {"machines", "other_pc"}}, false,
         {QStringLiteral("Software Update machinelist:other_pc"), QStringLiteral(" Software Update machineunique name:") + unique}},
        {"no list", {{"value", "1"}}, false, {QStringLiteral(" software update machine list not found")}},
        {"install whatever the list", {{"value", "0"}, {"install", "1"}, {"machines", "other_pc"}}, true,
         {QStringLiteral("Machine Install found")}},
        {"neither", {{"value", "0"}}, false, {QStringLiteral(" software update value not found")}},
    };
    for (const PropagatedOrder &c : cases) {
        const QStringList lines = linesOf(c.order);
        EXPECT_EQ(lines.contains(kAsked), c.installs) << c.what << ": " << lines.join(QLatin1Char('|')).toStdString();
        for (const QString &line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << c.what << ": " << line.toStdString() << " in " << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) { return line.startsWith(QLatin1String("Software Update infoDictionary :")); }),
                  !c.installs)
            << c.what;
    }
}

} // namespace
