// The restore page's listing through the storage web server: which server
// and form a listing asks with, what a reply's entries become (records of
// the tool listing's form, each ending at the first value its entry lacks)
// and which replies are failures rather than empty folders.
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Restore/StovaRESTListingController.h"

#include <QTcpServer>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Login details as the controller reads them. The password and the private key are stored
// encrypted, yet the forms below expect them as plain text, so the controller has to decrypt both.
QVariantMap loginDetails(const QVariantMap &extra = {})
{
    QVariantMap details{{QStringLiteral("KavoraUsername"), QStringLiteral("Alice")},
                        {QStringLiteral("KavoraPassword"), KVStringExtensions::encryptedString(QStringLiteral("p&w=1"))},
                        {QStringLiteral("pvtkey"), KVStringExtensions::encryptedString(QStringLiteral("k3y"))},
                        {QStringLiteral("webServerName"), QStringLiteral("10.1.1.1")},
                        {QStringLiteral("10.1.1.1"), QStringLiteral("web.kavora.test")}};
    // Inserted last, so an extra with the same key replaces the default, as the cancelling test
    // does with webServerName.
    details.insert(extra);
    return details;
}

// Joins the form's pairs in their order and without percent-encoding. The password p&w=1 therefore
// shows as pwd=p&w=1, which is one field and not two, and a field that moves fails the comparison.
QString formText(const QList<QPair<QString, QString>> &form)
{
    QStringList pairs;
    for (const auto &[key, value] : form)
        pairs << key + QLatin1Char('=') + value;
    return pairs.join(QLatin1Char('&'));
}

TEST(StovaRESTListing, TheAccountKindPicksTheServerAndTheForm)
{
    // A web port alone makes the listing ask the address with that port. With stovasrvrport beside
    // it, the looked-up name is asked with the web port. A deduplicating account asks the
    // looked-up name without a port, even where the details hold one.
    const struct
    {
        const char *name;
        QVariantMap extra;
        bool dedup;
        bool snapshot;
        QString server;
        QString path;
        QString form;
    } cases[] = {
        {"plain account", {}, false, false, "web.kavora.test", "/sc/stova/browseFolder", "uid=alice&pwd=p&w=1&json=yes&p=/docs"},
        {"port in the details", {{"stovawebsrvrport", "8443"}}, false, false, "10.1.1.1:8443", "/sc/stova/browseFolder",
         "uid=alice&pwd=p&w=1&json=yes&p=/docs"},
        {"private cloud", {{"stovasrvrport", "4437"}, {"stovawebsrvrport", "8443"}}, false, false, "web.kavora.test:8443",
         "/sc/stova/browseFolder", "uid=alice&pwd=p&w=1&json=yes&p=/docs"},
        {"device", {{"stovawebsrvrport", "8443"}}, true, false, "web.kavora.test", "/sc/stova/browseFolder",
         "uid=alice&pwd=p&w=1&pvtkey=k3y&device_id=D1&json=yes&p=/docs"},
        {"snapshot", {}, true, true, "web.kavora.test", "/sc/stova/snapshot",
         "uid=alice&pwd=p&w=1&pvtkey=k3y&start_date=0&end_date=1700000000&device_id=D1&json=yes&p=/docs"},
    };
    for (const auto &c : cases) {
        // A fresh controller for each row, so that no setting is carried over from the row before.
        StovaRESTListingController listing(loginDetails(c.extra));
        // Given without a leading slash; the form still has to say p=/docs.
        listing.setPathRoot(QStringLiteral("docs"));
        listing.setIsDedup(c.dedup);
        // Set in each row, but expected in the form only where dedup is true. The snapshot end
        // date below is likewise expected in the snapshot row alone.
        listing.setDeviceId(QStringLiteral("D1"));
        listing.setIsSnapshot(c.snapshot);
        listing.setSnapshotEndDate(QStringLiteral("1700000000"));
        // The request is read without starting the listing, so this test needs no server.
        const StovaRESTListingController::Request request = listing.request();
        EXPECT_EQ(request.server, c.server) << c.name;
        EXPECT_EQ(request.path, c.path) << c.name;
        EXPECT_EQ(formText(request.form), c.form) << c.name;
    }
}

TEST(StovaRESTListing, RepliesBecomeRecordsOrClearFailures)
{
    // The result is text in the machine's own time zone. Reading it back as local time and
    // comparing in UTC makes the check hold wherever the tests run: 19:04:05 plus eight hours is
    // 03:04:05 on the next day.
    const QString local = StovaRESTListingController::localTimeOfServerTime(QStringLiteral("2024/01/01 19:04:05"));
    // US Pacific time in winter is eight hours behind UTC.
    EXPECT_EQ(QDateTime::fromString(local, QStringLiteral("yyyy/MM/dd HH:mm:ss")).toUTC(),
              QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    // The tree has to read the converter's text as the same moment, so the two formats must change
    // together.
    EXPECT_EQ(RestoreTreeModel::listingTime(local), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    // An unreadable time gives an empty text rather than a wrong date. The "Jan 1" reply below
    // shows what that does to a record.
    EXPECT_TRUE(StovaRESTListingController::localTimeOfServerTime(QStringLiteral("yesterday")).isEmpty());

    // Flattens a reply to one line: fields parted by spaces, records by a bar. A field the record
    // lacks becomes "-", which keeps it apart from one that is present but empty.
    const auto records = [](const StovaRESTListingController::Reply &reply) {
        QStringList seen;
        for (const QVariant &record : reply.records) {
            const QVariantMap map = record.toMap();
            QStringList fields;
            // The fields stand in the order in which a record is filled, so a record that ended
            // early shows as a tail of dashes. The entry "v" has a size but no version, and its
            // size is a dash too.
            for (const char *key : {"FileName", "VersionInfo", "FileSize", "FileType", "FileModificationDate", "ThumbnailStatus"})
                fields << (map.contains(QLatin1String(key)) ? map.value(QLatin1String(key)).toString() : QStringLiteral("-"));
            seen << fields.join(QLatin1Char(' '));
        }
        return seen.join(QLatin1Char('|'));
    };
    // Taken from the converter, so the expected records match in any time zone.
    const QString date = local;
    // Sizes arrive as text or as numbers and both are read. Records and an error can come
    // together: the cancelled account's reply still yields its entry. The last reply is cut off
    // before its list closes, and its one whole entry is not kept.
    const struct
    {
        const char *reply;
        QString records;
        // The beginning of the expected error. Where the JSON itself is broken, the wording after
        // the colon is left open.
        QString error;
        bool cancelled;
    } cases[] = {
        {R"({"message":"SUCCESS","contents":[{"name":"a b.txt","ver":2,"size":"5","is_dir":false,"lmd":"2024/01/01 19:04:05","thumb_exists":"0"},
                                             {"name":"sub","ver":0,"size":0,"is_dir":true,"lmd":"2024/01/01 19:04:05","thumb_exists":"0"}]})",
         QStringLiteral("docs/a b.txt 2 5 F %1 0|docs/sub 0 0 D %1 0").arg(date), {}, false},
        // A time the client cannot read ends the record there; so does a missing version.
        {R"({"contents":[{"name":"t","ver":1,"size":1,"is_dir":false,"lmd":"Jan 1","thumb_exists":"1"},{"name":"v","size":1}]})",
         QStringLiteral("docs/t 1 1 F - -|docs/v - - - - -"), {}, false},
        // A nameless entry would stand for the folder itself.
        {R"({"contents":[{"ver":1},{"name":""}]})", QString(), {}, false},
        {R"({"message":"SUCCESS"})", QString(), {}, false},
        {R"({"message":"ERROR","desc":"YOU ARE TRYING TO ACCESS A CANCELED ACCOUNT - C","contents":[{"name":"kept"}]})",
         QStringLiteral("docs/kept - - - - -"), StovaRESTListingController::cancelledAccountText(), true},
        {R"({"message":"ERROR","desc":"Path not Found"})", QString(), QStringLiteral("Path not Found"), false},
        {"<html>502 Bad Gateway</html>", QString(), QStringLiteral("The storage server's listing could not be read: "), false},
        {R"(["not", "an object"])", QString(), QStringLiteral("The storage server's listing could not be read: not an object"), false},
        {R"({"contents":{"name":"x"}})", QString(),
         QStringLiteral("The storage server's listing could not be read: its contents are not a list"), false},
        {R"({"contents":[{"name":"x","ver":1,"size":1,"is_dir":false,"lmd":"2024/01/01 19:04:05","thumb_exists":"0"})", QString(),
         QStringLiteral("The storage server's listing could not be read: "), false},
    };
    for (const auto &c : cases) {
        // The folder's path is put before each name, so "sub" becomes docs/sub.
        const StovaRESTListingController::Reply reply = StovaRESTListingController::parseReply(c.reply, QStringLiteral("docs"));
        EXPECT_EQ(records(reply), c.records) << c.reply;
        // Any text starts with an empty one, so the first half alone would let an unexpected error
        // pass. Comparing the emptiness closes that gap.
        EXPECT_TRUE(reply.error.startsWith(c.error) && reply.error.isEmpty() == c.error.isEmpty()) << c.reply << " gave "
                                                                                                  << qPrintable(reply.error);
        EXPECT_EQ(reply.accountCancelled, c.cancelled) << c.reply;
    }
}

// A listing stopped while its request waits says nothing more, and stays
// marked as running (the page lets it go); a deduplicating account without
// a device does not start at all.
TEST(StovaRESTListing, ACancelledListingSaysNothingMore)
{
    // Listens on a free port and never answers, so the request stays open until it is cancelled.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    StovaRESTListingController listing(loginDetails({{QStringLiteral("webServerName"), QStringLiteral("127.0.0.1")},
                                                     {QStringLiteral("stovawebsrvrport"), QString::number(silent.serverPort())}}));
    int started = 0;
    // Counts success and failure alike, since neither may be signalled after the cancel.
    int ended = 0;
    QObject::connect(&listing, &StovaRESTListingController::fileListingDidStart, [&] { ++started; });
    QObject::connect(&listing, &StovaRESTListingController::fileListingDidFinishSuccessfully, [&] { ++ended; });
    QObject::connect(&listing, &StovaRESTListingController::fileListingDidFailWithError, [&] { ++ended; });
    ASSERT_TRUE(listing.startListing());
    EXPECT_EQ(started, 1);
    // Waits for the connection, so that the cancel meets a request under way and not one that has
    // yet to go out.
    ASSERT_TRUE(spinUntil([&] { return silent.hasPendingConnections(); }, 10000));
    listing.cancelListing();
    // The condition never holds, so this waits its full time and gives a late signal the chance to
    // arrive. Its result says nothing and is not checked.
    spinUntil([] { return false; }, 300);
    EXPECT_TRUE(listing.isRunning());
    EXPECT_EQ(ended, 0);

    StovaRESTListingController deviceless(loginDetails());
    deviceless.setIsDedup(true);
    EXPECT_FALSE(deviceless.startListing());
    EXPECT_FALSE(deviceless.isRunning());
}

} // namespace
