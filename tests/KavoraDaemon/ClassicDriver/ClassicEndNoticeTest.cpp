// The desktop notice at a classic run's end: why it did not run through,
// or its counts. An account error names the reason the user acts on.
#include "KavoraDaemon/ClassicDriver/KVClassicEndNotice.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// alice of a temporary root wants the notices of the account's backups and
// restores.
void allowNotices(TempRoot &root)
{
    // This entry gives alice the home directory /home/alice, and the account folder made next lies
    // under that same home inside the temporary root. The two paths have to stay in step if either
    // is changed.
    root.writeFile(QStringLiteral("etc/passwd"), "alice:x:1000:1000::/home/alice:/bin/sh\n");
    const QString folder = root.filePath(QStringLiteral("home/alice/.local/share/kavora/acc"));
    // mkpath also creates the missing parents and succeeds when the folder is already there. A
    // failed ASSERT here returns from this helper alone, so the calling test would carry on
    // without the settings file. The last part of the path, acc, is the account name both tests
    // pass on.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(PropertyList::writeFile(folder + QStringLiteral("/NotificationDetails.plist"),
                                        QVariantMap{{QStringLiteral("desktopNotfnState"), 1},
                                                    {QStringLiteral("desktopNotfnStateOfRestore"), 1}}));
}

// Every outcome here is a copy of one base with a single field changed, so a different notice can
// only come from that field. The texts are compared whole, down to spelling and line breaks.
TEST(ClassicEndNotice, TheNoticeSaysWhyTheRunEnded)
{
    TempRoot root;
    allowNotices(root);

    // The kind is left at its default, and the expected texts with "backup operation" rely on that
    // default.
    KVClassicEndNotice::Outcome counted;
    counted.successCount = 3;
    counted.totalCount = 4;
    counted.inSyncCount = 1;
    // The copy is taken after the counts are filled in, so the failing outcomes carry them too. A
    // notice without SuccessCount then shows that the error took the place of the counts, not that
    // there were none to tell.
    KVClassicEndNotice::Outcome cancelled = counted;
    cancelled.cancelled = true;
    KVClassicEndNotice::Outcome refused = counted;
    // The error is built from a server reply by handleCancelAccount rather than by hand, so the
    // row covers the reading of the reply as well as the notice. The account name given here comes
    // back in the expected text as 'acc'.
    refused.accountError =
        KVAccountErrors::handleCancelAccount(QStringLiteral("@ERROR: account has been cancelled"), QStringLiteral("acc"), false);
    KVClassicEndNotice::Outcome mismatch = counted;
    // The reply holds two errors, and the encryption one alone would give a different notice, as a
    // row of the next test shows. Expecting the password text here pins which of the two wins.
    mismatch.accountError = KVAccountErrors::handleCancelAccount(
        QStringLiteral("@ERROR: password mismatch\n@ERROR: encryption verification failed"), QStringLiteral("acc"), false);
    const struct
    {
        const char *what;
        KVClassicEndNotice::Outcome outcome;
        QString error;
    } cases[] = {
        {"a run that went through", counted, QString()},
        {"a cancelled run", cancelled, QStringLiteral("Unable to perform the backup operation. Reason: Operation has been cancelled.")},
        {"an account the server no longer serves", refused,
         QStringLiteral("Unable to connect to the server.\nReason: Account 'acc' has been canceled.")},
        // A changed password is named as such, whatever else the text holds.
        {"a password that no longer matches", mismatch,
         QStringLiteral("Unable to perform the backup operation. Reason: Password mismatch")},
    };
    for (const auto &c : cases) {
        const QVariantMap notice = KVClassicEndNotice::details(QStringLiteral("acc"), QStringLiteral("alice"), c.outcome);
        // An empty map would also read as an empty ErrorMessage, so a missing notice is told apart
        // from one without an error first. A failure ends the whole test, later rows included.
        ASSERT_FALSE(notice.isEmpty()) << c.what;
        EXPECT_EQ(notice.value(QStringLiteral("ErrorMessage")).toString(), c.error) << c.what;
        // Counts and an error exclude each other: SuccessCount is present exactly when the row
        // expects no error.
        EXPECT_EQ(notice.contains(QStringLiteral("SuccessCount")), c.error.isEmpty()) << c.what;
    }
}

// Each ending in its case: the first rule of the chain that holds makes the
// notice; a run cut to the account's quota tells only a cancel, the
// maintenance, the cut-off and an unauthorised account; a lost connection
// is told in a further notice; a password mismatch goes to every profile of
// the account.
TEST(ClassicEndNotice, EachEndingIsToldInItsCase)
{
    TempRoot root;
    allowNotices(root);
    using KVClassicEndNotice::Kind;
    using KVClassicEndNotice::Outcome;
    // Builds a fresh outcome for each row, so no row can affect another. The row's own change is
    // applied after the shared values and can therefore override them.
    const auto with = [](const std::function<void(Outcome &)> &set) {
        Outcome o;
        o.successCount = 3;
        o.inSyncCount = 1;
        // The counts add up: 3 backed up, 1 already in sync and 1 failed make 5.
        o.totalCount = 5;
        o.failureCount = 1;
        o.nextScheduled = QStringLiteral("12/30/2026 09:00 AM");
        o.sessionLogPath = QStringLiteral("/home/alice/logs/Backup/1.log");
        set(o);
        return o;
    };
    // Only the last row uses this time, through a lambda that captures it by reference, so it has
    // to be declared before the table.
    const QDateTime cutoff(QDate(2026, 12, 29), QTime(17, 30));
    const struct
    {
        const char *what;
        Outcome outcome;
        // An empty list means no notice at all, which differs from a list holding one empty
        // string. The order counts too: the lost connection row expects the counts first and the
        // connection error second.
        QStringList errors; // one per notice; "" for a notice of counts
        bool everyProfile;
    } cases[] = {
        {"a run through", with([](Outcome &) {}), {QString()}, false},
        {"an empty set", with([](Outcome &o) { o.emptySet = true; }),
         {QStringLiteral("Unable to perform the backup operation. Reason: There are no items in the Backup set. Check the contents of the Backup set.")}, false},
        {"an empty restore set", with([](Outcome &o) { o.emptySet = true; o.kind = Kind::Restore; }),
         {QStringLiteral("Unable to perform the restore operation. Reason: There are no items in the Restore set. Check the contents of the Restore set.")}, false},
        {"maintenance", with([](Outcome &o) { o.underMaintenance = true; o.kind = Kind::Local; }),
         {QStringLiteral("Unable to perform the local backup operation. Reason: Account is under maintenance.")}, false},
        {"an expired account", with([](Outcome &o) { o.message = QStringLiteral("Your Account has been Expired"); }),
         {QStringLiteral("Unable to perform the backup operation. Reason: Account has been expired.")}, false},
        {"an expired account as the server's refusal says it",
         with([](Outcome &o) {
             // The row above reaches the same sentence through the message field; here it has to
             // come from the account error, with the message left unset.
             o.accountError = KVAccountErrors::handleCancelAccount(QStringLiteral("@ERROR: account has been expired"), QStringLiteral("acc"), false);
         }),
         {QStringLiteral("Unable to perform the backup operation. Reason: Account has been expired.")}, false},
        {"an encryption failure", with([](Outcome &o) { o.message = QStringLiteral("Reason: encryption verification failed"); }),
         {QStringLiteral("Unable to perform the Backup operation. Reason : Private encryption key verification has failed.")}, false},
        {"an ejected disk", with([](Outcome &o) { o.diskEjected = true; o.kind = Kind::Local; }),
         {QStringLiteral("Local backup failed as the target disk was ejected. Load the disk to continue with backup.")}, false},
        {"an ejected disk's cancel", with([](Outcome &o) { o.diskEjected = true; o.cancelled = true; o.kind = Kind::Local; }),
         {QStringLiteral("Local backup failed as the target disk was ejected. Load the disk to continue with backup.")}, false},
        {"an unauthorised user", with([](Outcome &o) { o.unauthorised = true; }),
         {QStringLiteral("Unable to continue the backup operation. Reason : Unexpected error.")}, false},
        {"low battery", with([](Outcome &o) { o.cancelled = true; o.lowBattery = true; }),
         {QStringLiteral("Unable to perform the backup operation. Reason: Operation has been cancelled due to low battery")}, false},
        {"a skipped run for low battery", with([](Outcome &o) { o.message = QStringLiteral("Backup has been skipped due to low battery"); }),
         {QStringLiteral("Backup has been skipped due to low battery")}, false},
        {"a changed set stopped the scheduled run", with([](Outcome &o) { o.cancelled = true; o.setChangedForSchedule = true; }), {}, false},
        {"a password mismatch", with([](Outcome &o) { o.message = QStringLiteral("Reason: Password mismatch."); }),
         {QStringLiteral("Unable to perform the backup operation. Reason: Password mismatch")}, true},
        {"a lost connection", with([](Outcome &o) { o.connectionLost = true; }),
         {QString(), QStringLiteral("Unable to establish connection with the server.")}, false},
        {"quota-limited", with([](Outcome &o) { o.quotaLimited = true; }), {}, false},
        {"quota-limited, lost connection", with([](Outcome &o) { o.quotaLimited = true; o.connectionLost = true; }),
         {QStringLiteral("Unable to establish connection with the server.")}, false},
        {"quota-limited, empty set", with([](Outcome &o) { o.quotaLimited = true; o.emptySet = true; }), {}, false},
        {"quota-limited, the changed set's cancel is told",
         with([](Outcome &o) { o.quotaLimited = true; o.cancelled = true; o.setChangedForSchedule = true; }),
         {QStringLiteral("Unable to perform the backup operation. Reason: Operation has been cancelled.")}, false},
        {"quota-limited, cut-off", with([&](Outcome &o) { o.quotaLimited = true; o.cutoff = cutoff; }), {QString()}, false},
    };
    for (const auto &c : cases) {
        const QList<KVClassicEndNotice::Notice> told = KVClassicEndNotice::notices(QStringLiteral("acc"), QStringLiteral("alice"), c.outcome);
        // The sizes must match before the loop below indexes the expected errors by the position
        // of each notice, hence ASSERT and not EXPECT.
        ASSERT_EQ(told.size(), c.errors.size()) << c.what;
        for (qsizetype i = 0; i < told.size(); ++i) {
            const QVariantMap &notice = told.at(i).details;
            EXPECT_EQ(notice.value(QStringLiteral("ErrorMessage")).toString(), c.errors.at(i)) << c.what;
            // The flag is expected on the first notice at most; a further notice must not carry
            // it.
            EXPECT_EQ(told.at(i).everyProfileOfAccount, c.everyProfile && i == 0) << c.what;
        }
        // The empty check has to come first, as constFirst needs an element; the sizes are already
        // known to be equal. Three rows get past this line: the run through, the lost connection
        // and the quota-limited cut-off.
        if (told.isEmpty() || !c.errors.constFirst().isEmpty())
            continue;
        // A notice of counts names the session log; the ordinary summary
        // also the next scheduled job, the quota-limited cut-off its text.
        const QVariantMap &summary = told.constFirst().details;
        // The values are compared as text, so the check holds whether the notice stores a number
        // or a string.
        EXPECT_EQ(summary.value(QStringLiteral("SuccessCount")).toString(), QStringLiteral("3")) << c.what;
        EXPECT_EQ(summary.value(QStringLiteral("FailureCount")).toString(), QStringLiteral("1")) << c.what;
        EXPECT_EQ(summary.value(QStringLiteral("SessionLogPath")).toString(), QStringLiteral("/home/alice/logs/Backup/1.log")) << c.what;
        if (c.outcome.quotaLimited) {
            // Only the opening words are compared, which leaves the rest of the text free to
            // change.
            EXPECT_TRUE(summary.value(QStringLiteral("StatusMessage")).toString().startsWith(QLatin1String("Backup stopped!"))) << c.what;
            // Every outcome has a next scheduled time set by the helper above, so the missing key
            // shows that the notice leaves it out on purpose.
            EXPECT_FALSE(summary.contains(QStringLiteral("NextScheduledItem"))) << c.what;
        } else {
            EXPECT_EQ(summary.value(QStringLiteral("NextScheduledItem")).toString(), QStringLiteral("12/30/2026 09:00 AM")) << c.what;
        }
    }
}

} // namespace
