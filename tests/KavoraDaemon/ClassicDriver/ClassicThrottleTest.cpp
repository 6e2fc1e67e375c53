#include "KavoraDaemon/ClassicDriver/KVClassicThrottle.h"

#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

class ClassicThrottle : public ::testing::Test
{
protected:
    ClassicThrottle()
    {
        root.writeFile(QStringLiteral("var/lib/kavora/acc/.keep"), "");
    }

    void setPreferences(const QVariantMap &preferences) const
    {
        PropertyList::writeFile(KavoraBandwidthThrottle::daemonPreferencePath(), preferences);
    }

    QByteArray pauseFile() const { return TestFiles::readOrMissing(root.filePath(QStringLiteral("var/lib/kavora/acc/pause.txt"))); }

    // Runs the event loop for a while and answers how long the engines were
    // held in that time.
    qint64 heldMsecsOver(int msecs)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 held = 0;
        qint64 last = 0;
        while (clock.elapsed() < msecs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const qint64 now = clock.elapsed();
            if (throttle.isHeld())
                held += now - last;
            last = now;
        }
        return held;
    }

    TempRoot root;
    QList<bool> holds;
    KVClassicThrottle throttle{[this](bool held) { holds << held; }};
};

} // namespace

// A pause holds the engines and says so in the pause file until the resume;
// a second pause or a resume of a running run changes nothing, and the time
// paused is kept for the time left.
TEST_F(ClassicThrottle, PauseHoldsTheEnginesUntilTheResume)
{
    setPreferences({{"BandwidthThrottleKey", 100}});
    throttle.start(QStringLiteral("acc"));
    EXPECT_EQ(pauseFile(), "0");
    EXPECT_FALSE(throttle.resume());
    ASSERT_TRUE(throttle.pause());
    EXPECT_FALSE(throttle.pause());
    EXPECT_TRUE(throttle.isHeld());
    EXPECT_EQ(pauseFile(), "1");
    EXPECT_EQ(holds, QList<bool>{true});
    EXPECT_GE(heldMsecsOver(1300), 1200);
    ASSERT_TRUE(throttle.resume());
    EXPECT_EQ(holds, (QList<bool>{true, false}));
    EXPECT_EQ(pauseFile(), "0");
    EXPECT_GE(throttle.pausedSeconds(QDateTime::currentDateTimeUtc()), 1.2);

    // A run that ends while paused lets its engines go on to their end.
    ASSERT_TRUE(throttle.pause());
    throttle.stop();
    EXPECT_FALSE(throttle.isHeld());
    EXPECT_EQ(pauseFile(), "0");
    EXPECT_FALSE(throttle.pause());
}

// At 30% the engines run about 300 ms of every second; a change of the
// settings takes over at once and is announced, a setting that is no
// percentage means full speed.
TEST_F(ClassicThrottle, RunsTheEnginesForTheChosenShareOfEachSecond)
{
    setPreferences({{"BandwidthThrottleKey", 30}});
    QList<int> changed;
    QObject::connect(&throttle, &KVClassicThrottle::valueChanged, [&](const QString &, int value) { changed << value; });
    throttle.start(QStringLiteral("acc"));
    EXPECT_EQ(throttle.value(), 30);
    const qint64 held = heldMsecsOver(3000);
    EXPECT_GT(held, 1500);
    EXPECT_LT(held, 2700);

    setPreferences({{"acc", QVariantMap{{"EnableBandwidthThrottleKey", false}, {"BandwidthThrottleKey", 100}}}});
    throttle.refresh();
    EXPECT_EQ(throttle.value(), 100);
    EXPECT_FALSE(throttle.isHeld());
    EXPECT_EQ(changed, QList<int>{100});
    EXPECT_EQ(heldMsecsOver(1200), 0);
    throttle.refresh();
    EXPECT_EQ(changed, QList<int>{100});

    setPreferences({{"BandwidthThrottleKey", "fast"}});
    throttle.refresh();
    EXPECT_EQ(throttle.value(), 100);
}
