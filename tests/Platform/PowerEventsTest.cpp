/*
 * Feeds PowerEvents a made-up sysfs power_supply tree and compares the property maps it builds
 * from it. The queries are given no path, so the TempRoot has to stay alive while they are called.
 * The last test needs no files: it injects sleep, wake and idle events into the shared instance
 * and records the signals that come out.
 */
#include "Platform/PowerEvents.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

// Writes one file per attribute, each ending in a newline as in sysfs, so the reader has to strip
// it before comparing or converting. A second call for the same supply replaces only the
// attributes it names.
void writeSupply(const TempRoot &root, const QString &name, const QList<std::pair<QString, QByteArray>> &attributes)
{
    for (const auto &[attribute, value] : attributes)
        root.writeFile("sys/class/power_supply/" + name + "/" + attribute, value + "\n");
}

} // namespace

TEST(PowerEvents, BatteryOnBatteryPower)
{
    TempRoot root;
    writeSupply(root, "BAT0", {{"type", "Battery"}, {"present", "1"}, {"capacity", "42"}, {"status", "Discharging"}});
    writeSupply(root, "AC", {{"type", "Mains"}, {"online", "0"}});
    // Neither of the next two supplies may be listed: the first has scope "Device" and so does not
    // power the computer, the second is a battery reported as not present. BAT0 alone is left.
    writeSupply(root, "hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "80"}});
    writeSupply(root, "BAT9", {{"type", "Battery"}, {"present", "0"}, {"capacity", "10"}});

    const QList<QVariantMap> sources = PowerEvents::powerSources();
    ASSERT_EQ(sources.size(), 1);
    const QVariantMap expected{{PowerEvents::kName, "BAT0"}, {PowerEvents::kType, "Battery"},
                               {PowerEvents::kIsPresent, true}, {PowerEvents::kCurrentCapacity, 42},
                               {PowerEvents::kIsCharging, false}, {PowerEvents::kOnACPower, false}};
    EXPECT_EQ(sources.first(), expected);
    EXPECT_EQ(PowerEvents::firstPowerSource(), expected);
    // The key is left out altogether when the battery is not full, rather than being set to false.
    EXPECT_FALSE(sources.first().contains(PowerEvents::kIsCharged));
    EXPECT_TRUE(PowerEvents::hasBattery());
    EXPECT_FALSE(PowerEvents::onACPower());
}

TEST(PowerEvents, FullBatteryOnMainsWithComputedCapacity)
{
    TempRoot root;
    // There is no capacity attribute here, so the percentage comes from the energy values:
    // 45000000 of 50000000 gives 90. A missing "present" attribute does not exclude the battery
    // either.
    writeSupply(root, "BAT1", {{"type", "Battery"}, {"energy_now", "45000000"}, {"energy_full", "50000000"},
                               {"status", "Full"}});
    writeSupply(root, "ADP1", {{"type", "Mains"}, {"online", "1"}});
    const QVariantMap source = PowerEvents::firstPowerSource();
    EXPECT_EQ(source.value(PowerEvents::kCurrentCapacity), QVariant(90));
    EXPECT_EQ(source.value(PowerEvents::kIsCharged), QVariant(true));
    EXPECT_EQ(source.value(PowerEvents::kOnACPower), QVariant(true));
    EXPECT_TRUE(PowerEvents::onACPower());

    // energy_now is still there from before, but a full value of 0 cannot be divided by, so the
    // capacity key must be missing instead of holding a made-up number.
    writeSupply(root, "BAT1", {{"energy_full", "0"}, {"status", "Charging"}});
    EXPECT_FALSE(PowerEvents::firstPowerSource().contains(PowerEvents::kCurrentCapacity));
    EXPECT_EQ(PowerEvents::firstPowerSource().value(PowerEvents::kIsCharging), QVariant(true));
}

TEST(PowerEvents, NoPowerSourcesMeansMainsPower)
{
    TempRoot root;
    EXPECT_TRUE(PowerEvents::powerSources().isEmpty());
    EXPECT_TRUE(PowerEvents::firstPowerSource().isEmpty());
    EXPECT_FALSE(PowerEvents::hasBattery());
    // With no supply to ask, as on a desktop machine, the answer is mains power.
    EXPECT_TRUE(PowerEvents::onACPower());
}

TEST(PowerEvents, InjectedEventsReachListeners)
{
    PowerEvents *events = PowerEvents::instance();
    EXPECT_EQ(events, PowerEvents::instance());
    QStringList seen;
    // The instance outlives this test, and its connections end with this object. Being declared
    // after seen, it is destroyed first, so no lambda can run on a dead list.
    QObject context;
    QObject::connect(events, &PowerEvents::willSleep, &context, [&] { seen << "sleep"; });
    QObject::connect(events, &PowerEvents::didWake, &context, [&] { seen << "wake"; });
    QObject::connect(events, &PowerEvents::beginsIdling, &context, [&] { seen << "idle"; });
    QObject::connect(events, &PowerEvents::finishedIdling, &context, [&] { seen << "active"; });

    events->injectSleep();
    events->injectWake();
    events->injectIdle(true);
    EXPECT_TRUE(events->isIdle());
    // Repeating the current state emits nothing, so "idle" appears once in the list although it is
    // injected twice.
    events->injectIdle(true);
    events->injectIdle(false);
    // Takes the injected state back, so that it does not linger in the shared instance for later
    // tests.
    events->clearInjectedIdle();
    EXPECT_FALSE(events->isIdle());
    EXPECT_EQ(seen, (QStringList{"sleep", "wake", "idle", "active"}));
}
