// A folder listed by the storage tool: its lines are read and looked
// through for the tool's failures on the tool's thread, and the entries
// reach the listing's taker as their only holder, which can then let a
// folder of many entries go a slice at a time.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Restore/StovaListingController.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using kavora::app::StovaListingController;

namespace {

// The tool below the test's root answers with these lines.
void writeTool(const QByteArray &lines)
{
    // The path comes from the string table, so the test sets up its environment before it calls
    // this.
    const QString tool = TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    QDir().mkpath(QFileInfo(tool).path());
    QFile script(tool);
    // Truncating lets each case replace the script of the one before. A failed assertion here
    // leaves only this function, not the test that called it.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The quoted 'LINES' keeps the shell from expanding anything in the text. The lines must end
    // with a line break, or the closing LINES would not stand alone and would not end the text.
    script.write("#!/bin/sh\ncat <<'LINES'\n" + lines + "LINES\n");
    // Closed before it is run: the content must be written out, and Linux refuses to execute a
    // file that is still open for writing.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The script ignores its arguments, so these values only have to let the listing start.
const QVariantMap kUser{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                        {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("Password"), QStringLiteral("x")}};

} // namespace

TEST(ToolListing, TheEntriesReachTheTakerAsTheirOnlyHolderAndFailuresAreFound)
{
    AppTestEnvironment environment;
    struct Case
    {
        const char *name;
        QByteArray lines;
        QStringList names;
        QString failure;
    };
    // The second item has neither file_ver nor thumb and is listed all the same. The failure's two
    // lines must come out as one text with a space in place of the line break.
    const std::vector<Case> cases = {
        {"a folder's entries",
         "<item restype=\"F\" size=\"3\" file_ver=\"1\" thumb=\"0\" fname=\"a.txt\" mod_time=\"2024-03-01 10:00:00\"/>\n"
         "<item restype=\"D\" size=\"0\" fname=\"deep\" mod_time=\"2024-03-01 10:00:00\"/>\n",
         {"Docs/a.txt", "Docs/deep"},
         {}},
        {"the tool's failure across a line break", "Invalid device id\nfor this account\n", {}, "Invalid device id for this account"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeTool(c.lines);
        StovaListingController listing(kUser);
        listing.setPathRoot(QStringLiteral("Docs"));
        QVariantList entries;
        bool onlyHolder = false;
        QString failure;
        bool ended = false;
        QObject::connect(&listing, &StovaListingController::fileListingDidFinishSuccessfully, [&](StovaListingController *done) {
            entries = done->takeFileList();
            // Asked at once, before the loop below: iterating a shared, non-const list would
            // detach it and hide a second holder.
            onlyHolder = entries.isDetached();
            ended = true;
        });
        // Sets ended as well, so the wait stops whichever way the run goes.
        QObject::connect(&listing, &StovaListingController::fileListingDidFailWithError, [&](const QString &error) {
            failure = error;
            ended = true;
        });
        ASSERT_TRUE(listing.startListing());
        ASSERT_TRUE(spinUntil([&] { return ended; }));
        EXPECT_TRUE(failure.startsWith(c.failure)) << qPrintable(failure);
        // A case without a failure has an empty text, which begins any message, so the line above
        // could not notice an unexpected failure.
        EXPECT_EQ(failure.isEmpty(), c.failure.isEmpty()) << qPrintable(failure);
        QStringList names;
        for (const QVariant &entry : entries)
            names << entry.toMap().value(QStringLiteral("FileName")).toString();
        EXPECT_EQ(names, c.names);
        // After a failure no entries were taken and onlyHolder was never set, so there is nothing
        // to check.
        if (!c.names.isEmpty())
            EXPECT_TRUE(onlyHolder) << "the run's result still holds the entries";
    }
}
