#include "tests/KavoraDaemon/Core/Channel/DispatcherTestSupport.h"

#include "tests/Support/SpinUntil.h"
#include "KavoraDaemon/Enumeration/TRSizeCalculationDelegate.h"

// The size rows: a calculation for the connection's account starts, one
// that names no account is refused before it runs, a set change whose data
// is no dictionary is ignored, and the stop ends the display's calculation.
// Only the calculation that runs answers the asking connection.
TEST_F(MessageDispatch, SizeRequestsRunForTheirAccountAndRefuseTheRest)
{
    mController.createSizeCalculators();
    auto app = connect(QStringLiteral("PingMessage"), QStringLiteral("ann"), kAccountX);
    const struct
    {
        const char *what;
        const char *name;
        QVariant data;
        QString traced;
        bool answered;
    } cases[] = {
        {"served", "CalculateSize", forProfile(QStringLiteral("ann"), kAccountX),
         QStringLiteral("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin Recalcualte for online backup"), true},
        {"stopped", "StopSizeCalculation", QVariantMap(), QStringLiteral("StopSizeCalculationOfUIDisplay"), false},
        {"no account", "CalculateSize", QVariantMap{{QStringLiteral("profileName"), QStringLiteral("ann")}},
         QStringLiteral("Refused message CalculateSize: its kavoraUserName (\"\") is not an account the connection acts for"), false},
        {"no plain name", "BackupSetChanged",
         QVariantMap{{QStringLiteral("UserName"), QStringLiteral("x/../y")}, {QStringLiteral("ChangeType"), QStringLiteral("Online")}},
         QStringLiteral("Refused message BackupSetChanged: its UserName (\"x/../y\")"), false},
        {"no dictionary", "BackupSetChanged", QStringLiteral("Online"),
         QStringLiteral("Ignored command message BackupSetChanged: its data is not a dictionary"), false},
    };
    // The size frames so far, and whether the last one ends a calculation.
    const auto sizeFrames = [&] {
        QList<QVariantMap> frames;
        for (const QVariantMap &m : sentBefore(*app))
            if (m.value(QStringLiteral("type")) == QLatin1String("BackupsetSize"))
                frames << m.value(QStringLiteral("data")).toMap();
        return frames;
    };
    for (const auto &c : cases) {
        const qsizetype before = sizeFrames().size();
        EXPECT_TRUE(sendAndTrace(*app, message(QLatin1String(c.name), c.data), c.traced)) << c.what;
        if (c.answered)
            EXPECT_TRUE(spinUntil([&] {
                const QList<QVariantMap> frames = sizeFrames();
                return frames.size() > before && frames.last().value(QStringLiteral("state")) == QLatin1String("Finished");
            })) << c.what;
        else
            EXPECT_EQ(sizeFrames().size(), before) << c.what;
    }
    EXPECT_FALSE(mController.sizeResultReceiver()->shouldCalculateSizeForUIDisplay());
}
