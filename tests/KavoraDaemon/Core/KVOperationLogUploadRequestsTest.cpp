// What the daemon takes from the application's report of its own
// operations before anything reaches the account's logs: only the
// operations the application runs, known statuses and whole counts, and a
// record whose every field is text, never markup.
#include "KavoraDaemon/Core/KVOperationLogUploadRequests.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A request that is acceptable when given a known operation and status. The cases below spoil one
// field at a time, so a refusal can be traced to that field.
QVariantMap request(const char *operation, const char *status)
{
    return {{QStringLiteral("opType"), QString::fromUtf8(operation)},
            {QStringLiteral("status"), QString::fromUtf8(status)},
            {QStringLiteral("startTime"), QStringLiteral("12-16-2026 10:00:00")},
            {QStringLiteral("FileCount"), QStringLiteral("2")}};
}

} // namespace

TEST(KVOperationLogUploadRequests, OnlyTheApplicationsOwnOperationsWithKnownStatusesAndWholeCountsAreTaken)
{
    const struct
    {
        QVariantMap request;
        bool refused;
        // Printed when the case fails, since the request itself is not.
        const char *why;
    } cases[] = {
        {request("Delete", "Success"), false, "a deletion"},
        {request("Rename", "Failure"), false, "a failed rename"},
        {request("PutBack", "Cancelled"), false, "items put back"},
        {request("Backup", "Success"), true, "the daemon reports its own backups"},
        {request("Local Delete", "Success"), true, "a local operation never goes up"},
        {request("", "Success"), true, "no operation"},
        {request("Delete", "Done</status><optype>1"), true, "a status that is markup"},
        {[] { QVariantMap r = request("Delete", "Success"); r.insert(QStringLiteral("FileCount"), QStringLiteral("-3")); return r; }(),
         true, "a negative count"},
        {[] { QVariantMap r = request("Delete", "Success"); r.insert(QStringLiteral("SuccessCount"), QStringLiteral("2x")); return r; }(),
         true, "a count that is no number"},
        {[] { QVariantMap r = request("Delete", "Success"); r.insert(QStringLiteral("startTime"), QStringLiteral("10:00\n<x>")); return r; }(),
         true, "a start time with a line break"},
        {[] { QVariantMap r = request("Delete", "Success"); r.insert(QStringLiteral("startTime"), QString(65, QLatin1Char('1'))); return r; }(),
         true, "a start time too long to be one"},
    };
    // refusal() returns the reason as text, and an empty text means the request is taken.
    for (const auto &c : cases)
        EXPECT_EQ(!KVOperationLogUploadRequests::refusal(c.request).isEmpty(), c.refused) << c.why;
}

TEST(KVOperationLogUploadRequests, TheRecordNamesTheOperationAndEscapesWhatThePeerSent)
{
    QVariantMap sent = request("Delete", "Success");
    // uploadRecord() is called here without refusal() before it, so the escaping must hold by
    // itself and not lean on the earlier check.
    sent.insert(QStringLiteral("startTime"), QStringLiteral("12-16-2026 <b>&"));
    // The time is passed in, so the record can be compared as exact text. It appears twice: as the
    // record's DateTime and as the operation's end time.
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 5, 7));
    const QString record = KVOperationLogUploadRequests::uploadRecord(sent, QStringLiteral("ann"), now);
    EXPECT_TRUE(record.startsWith(QStringLiteral("<record><DateTime>12-16-2026 10:05:07</DateTime><uname>ann</uname><status>Success</status><content>")))
        << qPrintable(record);
    // Each special character is escaped exactly once: "<b>&" becomes "&lt;b&gt;&amp;". Escaping
    // the ampersand after the angle brackets would spoil the "&lt;" already made. The "!!!" closes
    // each entry of the content.
    EXPECT_TRUE(record.contains(QStringLiteral("Delete Start Time : 12-16-2026 &lt;b&gt;&amp;!!!Delete End Time : 12-16-2026 10:05:07!!!</content>")))
        << qPrintable(record);
    // The request carries no path, and lpath then reads "No File". The spaces and line breaks
    // around the closing tag are part of the expected text, so trimming them fails the test.
    EXPECT_TRUE(record.endsWith(QStringLiteral("<optype>Delete</optype><lpath>No File</lpath>        \n</record>        \n")))
        << qPrintable(record);
    // Counts opening tags only, as a closing tag has a slash after the bracket. The seven are
    // record, DateTime, uname, status, content, optype and lpath; an unescaped "<b>" from the
    // start time would make eight.
    EXPECT_EQ(record.count(QRegularExpression(QStringLiteral("<[a-zA-Z]"))), 7) << "no element of the peer's";
}
