// The settings tab's bandwidth requests: the account's limits are read and
// stored in its own entry of the daemon's preference file, a value that is
// no limit is refused with the file as it was, and only a change of a
// limit in force counts as a change.
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/KVBandwidthSettingsRequests.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary root and so its own preference file. The helpers build a
// request, pass it straight to the code under test, and read the file back from disk to compare it
// with the answer.
class KVBandwidthSettingsRequestsTest : public ::testing::Test
{
protected:
    // Puts the state folder in place, because the tests write the preference file straight into
    // it.
    void SetUp() override { root.writeFile(QStringLiteral("var/lib/kavora/.keep"), ""); }

    QString preferences() const { return root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist")); }

    // The account is an argument of its own and not part of the message, so a case can vary it
    // alone. A request without settings still carries an empty Settings map.
    QVariantMap ask(const QString &action, const QVariantMap &settings = {}, const QString &account = QStringLiteral("acc"))
    {
        return KVBandwidthSettingsRequests::answer({{QStringLiteral("Action"), action}, {QStringLiteral("Settings"), settings}},
                                                   account, preferences());
    }

    // The limits are variants so that a case can pass text or no value where a number belongs.
    // With the switch off only the plain limit is in force; with it on, the busy and idle limits
    // are.
    static QVariantMap limits(bool enabled, const QVariant &plain, const QVariant &busy, const QVariant &idle)
    {
        return {{QStringLiteral("EnableBandwidthThrottleKey"), enabled},
                {QStringLiteral("BandwidthThrottleKey"), plain},
                {QStringLiteral("BandwidthThrottleAutoPauseKey"), busy},
                {QStringLiteral("BandwidthThrottleForIdleKey"), idle}};
    }

    QVariantMap stored() const { return PropertyList::readFile(preferences()).toMap(); }

    TempRoot root;
};

TEST_F(KVBandwidthSettingsRequestsTest, AnAccountStartsFromTheTopLevelAndKeepsItsOwnEntry)
{
    const QVariantMap other = limits(false, 40, 25, 100);
    // The top level holds settings beside one entry per account. "acc" has no entry yet, so a 60
    // in its answer can only come from the top level, not from the other account's 40.
    ASSERT_TRUE(PropertyList::writeFile(preferences(), QVariantMap{{QStringLiteral("BandwidthThrottleKey"), 60},
                                                                   {QStringLiteral("RetryWaitSeconds"), 1},
                                                                   {QStringLiteral("other"), other}}));
    const QVariantMap got = ask(QStringLiteral("Get"));
    EXPECT_EQ(got.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"));
    EXPECT_EQ(got.value(QStringLiteral("Action")).toString(), QStringLiteral("Get"));
    EXPECT_EQ(got.value(QStringLiteral("Settings")).toMap(), limits(false, 60, 25, 100)) << "the top level serves, defaults fill in";

    // Switching to two limits keeps the single one and counts as a change.
    QVariantMap saved = ask(QStringLiteral("Save"), limits(true, QStringLiteral("no matter"), 30, 70));
    ASSERT_EQ(saved.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << qPrintable(saved.value("Reason").toString());
    EXPECT_TRUE(saved.value(QStringLiteral("Changed")).toBool());
    QVariantMap file = stored();
    // The switch is on, so the text sent as the plain limit is neither refused nor stored. The 60
    // that came from the top level is written into the account's new entry instead.
    EXPECT_EQ(file.value(QStringLiteral("acc")).toMap(), limits(true, 60, 30, 70));
    EXPECT_EQ(file.value(QStringLiteral("other")).toMap(), other) << "another account's entry stays";
    EXPECT_EQ(file.value(QStringLiteral("RetryWaitSeconds")).toInt(), 1);
    // Only the four bandwidth keys go into the entry; an unrelated top-level setting is not copied
    // along.
    EXPECT_FALSE(file.value(QStringLiteral("acc")).toMap().contains(QStringLiteral("RetryWaitSeconds")));

    // The same limits again change nothing; a limit out of force neither.
    EXPECT_FALSE(ask(QStringLiteral("Save"), limits(true, 5, 30, 70)).value(QStringLiteral("Changed")).toBool());
    // The 5 sent as the plain limit was not in force, so the stored 60 stays.
    EXPECT_EQ(stored().value(QStringLiteral("acc")).toMap(), limits(true, 60, 30, 70));
    // The plain limit equals the stored 60, and the two 1s are out of force once the switch is
    // off, so the switch alone makes this a change.
    EXPECT_TRUE(ask(QStringLiteral("Save"), limits(false, 60, 1, 1)).value(QStringLiteral("Changed")).toBool()) << "the switch";
}

TEST_F(KVBandwidthSettingsRequestsTest, RefusedRequestsLeaveTheFileAsItWas)
{
    ASSERT_TRUE(PropertyList::writeFile(preferences(), QVariantMap{{QStringLiteral("acc"), limits(false, 50, 25, 100)}}));
    // The raw bytes are kept, so even a rewrite that parses to the same values but differs in form
    // would show.
    const QByteArray before = readAll(preferences());
    const struct
    {
        const char *what;
        QString action;
        QVariantMap settings;
        // The account varies too: an entry named like a settings key would replace the top-level
        // value that accounts without an entry start from.
        QString account;
    } cases[] = {
        {"zero", QStringLiteral("Save"), limits(false, 0, 25, 100), QStringLiteral("acc")},
        {"above 100", QStringLiteral("Save"), limits(false, 101, 25, 100), QStringLiteral("acc")},
        {"not a number", QStringLiteral("Save"), limits(false, QStringLiteral("fast"), 25, 100), QStringLiteral("acc")},
        {"idle limit missing", QStringLiteral("Save"), limits(true, 50, 25, QVariant()), QStringLiteral("acc")},
        {"unknown action", QStringLiteral("Reset"), limits(false, 50, 25, 100), QStringLiteral("acc")},
        {"no account", QStringLiteral("Save"), limits(false, 50, 25, 100), QString()},
        {"a key's name for an account", QStringLiteral("Save"), limits(false, 50, 25, 100), QStringLiteral("BandwidthThrottleKey")},
    };
    // The file is not reset between cases, as each must leave it untouched. The values 0 and 101
    // lie just outside the accepted range, and the missing idle limit matters because that case
    // has the switch on.
    for (const auto &c : cases) {
        const QVariantMap answer = ask(c.action, c.settings, c.account);
        EXPECT_EQ(answer.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed")) << c.what;
        EXPECT_FALSE(answer.value(QStringLiteral("Reason")).toString().isEmpty()) << c.what;
        EXPECT_EQ(readAll(preferences()), before) << c.what;
    }
    // A valid request must also fail when the existing file cannot be parsed: saving over it as if
    // it were empty would lose whatever it held.
    root.writeFile(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"), "garbage");
    EXPECT_EQ(ask(QStringLiteral("Save"), limits(false, 50, 25, 100)).value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(readAll(preferences()), QByteArray("garbage"));
}

} // namespace
