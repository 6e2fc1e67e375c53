// The settings tab's continuous backup requests: the account's choice is
// read from and stored in its continuous-backup file, a frequency that is
// none of the four is refused with the file as it was, switching off keeps
// the frequency, and another account's file reads as off.
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/KVContinuousBackupRequests.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

// Every request goes through answer() with the account name and its file handed in separately, and
// the tests then compare what it returned with what the file holds. GoogleTest builds a new
// fixture for each test, so each begins with its own TempRoot.
class KVContinuousBackupRequestsTest : public ::testing::Test
{
protected:
    QString file() const { return KVContinuousBackupRequests::settingsPath(QStringLiteral("acc")); }

    // An argument left out still goes into the request, as a key with an invalid QVariant, so a
    // Save without a frequency tests an empty value and not an absent key.
    QVariantMap ask(const QString &action, const QVariant &enabled = {}, const QVariant &frequency = {})
    {
        return KVContinuousBackupRequests::answer(
            {{QStringLiteral("Action"), action}, {QStringLiteral("Enabled"), enabled}, {QStringLiteral("Frequency"), frequency}},
            QStringLiteral("acc"), file());
    }
    QVariantMap stored() const { return PropertyList::readFile(file()).toMap(); }

    TempRoot root;
};

TEST_F(KVContinuousBackupRequestsTest, TheChoiceIsStoredForTheAccountAndSwitchingOffKeepsTheFrequency)
{
    // Stop before the first Save if the path lies outside the temporary root, or the test would
    // write to the machine's own files.
    ASSERT_TRUE(file().startsWith(root.path()));
    QVariantMap answer = ask(QStringLiteral("Get"));
    EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Success"));
    // With no file yet, Get still succeeds and answers off with a frequency of 1.
    EXPECT_FALSE(answer.value("Enabled").toBool());
    EXPECT_EQ(answer.value("Frequency").toInt(), 1);

    answer = ask(QStringLiteral("Save"), true, 30);
    EXPECT_TRUE(answer.value("Changed").toBool());
    // The bool and the int of the request are stored as text, and a QVariant holding "30" does not
    // equal one holding 30, so this pins the stored types too.
    EXPECT_EQ(stored(), (QVariantMap{{"Enabled", "1"}, {"Frequency", "30"}, {"Username", "acc"}}));
    EXPECT_FALSE(ask(QStringLiteral("Save"), true, 30).value("Changed").toBool());

    // The 60 sent along with the switch-off is dropped: the file keeps 30.
    answer = ask(QStringLiteral("Save"), false, 60);
    EXPECT_TRUE(answer.value("Changed").toBool());
    EXPECT_FALSE(answer.value("Enabled").toBool());
    EXPECT_EQ(stored(), (QVariantMap{{"Enabled", "0"}, {"Frequency", "30"}, {"Username", "acc"}}));
}

TEST_F(KVContinuousBackupRequestsTest, BadRequestsAndUnreadableFilesChangeNothing)
{
    ASSERT_TRUE(ask(QStringLiteral("Save"), true, 10).value("Changed").toBool());
    // One number outside the accepted ones, one text that is no number, and one empty value.
    for (const QVariant &frequency : {QVariant(15), QVariant(QStringLiteral("ten")), QVariant()}) {
        const QVariantMap answer = ask(QStringLiteral("Save"), true, frequency);
        EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Failed")) << qPrintable(frequency.toString());
        EXPECT_FALSE(answer.value("Reason").toString().isEmpty());
    }
    EXPECT_EQ(stored().value("Frequency").toString(), QStringLiteral("10"));
    EXPECT_EQ(ask(QStringLiteral("Remove")).value("Status").toString(), QStringLiteral("Failed"));

    // Junk now lies where the good file was. Save has to fail here even though it only switches
    // off.
    root.writeFile(QStringLiteral("var/lib/kavora/acc/CDP.plist"), "not a property list");
    EXPECT_EQ(ask(QStringLiteral("Save"), false, 1).value("Status").toString(), QStringLiteral("Failed"));
    // Reading still gives an invalid variant; a Save that had replaced the junk would give a map.
    // stored() could not show this, as toMap() turns an invalid variant into an empty map.
    EXPECT_EQ(PropertyList::readFile(file()).typeId(), QMetaType::UnknownType);

    // The account name becomes a folder of the path, so a name that is empty or climbs upwards
    // gets an empty path.
    for (const QString &account : {QString(), QStringLiteral("../acc"), QStringLiteral("..")})
        EXPECT_TRUE(KVContinuousBackupRequests::settingsPath(account).isEmpty()) << qPrintable(account);
}

TEST_F(KVContinuousBackupRequestsTest, AnotherAccountsFileReadsAsOff)
{
    root.writeFile(QStringLiteral("var/lib/kavora/acc/.keep"), "");
    // The file says on, but for another user name. Only Enabled is overruled: the frequency of 10
    // is still reported.
    ASSERT_TRUE(PropertyList::writeFile(file(), QVariantMap{{"Enabled", "1"}, {"Frequency", "10"}, {"Username", "other"}}));
    const QVariantMap answer = ask(QStringLiteral("Get"));
    EXPECT_FALSE(answer.value("Enabled").toBool());
    EXPECT_EQ(answer.value("Frequency").toInt(), 10);
}

} // namespace
