/*
 * Checks how a dashboard request is made fit for use: an operation name is turned into a log
 * folder, a tree view name is escaped before parsing, and a restore set is read from the raw text.
 * The last test sends whole requests through parseWebSockData and then reads the remote trace from
 * disk. For that it creates the trace's folder first and uses a fresh root for each request.
 */
#include "KavoraDaemon/RemoteChannels/ChannelReadWriteOperation.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelReadWriteOperationTest, ALogIsReadOnlyFromTheFolderOfAnOperationOfTheSystem)
{
    // Several operation names share one folder. The whole name has to match: Backup/../.. begins
    // with a known name and still gives an empty folder.
    const std::pair<const char *, const char *> cases[] = {
        {"Scheduled Backup", "Backup"},   {"Local Backup", "Backup"},      {"Continuous Data Protection", "Backup"},
        {"Local Restore", "Restore"},     {"Periodic Cleanup", "Archive Cleanup"}, {"Local Delete", "Delete"},
        {"Restore", "Restore"},           {"Schedule Restore", "Schedule Restore"}, {"../../etc", ""},
        {"Backup/../..", ""},             {"", ""},
    };
    for (const auto &[operation, folder] : cases)
        EXPECT_EQ(ChannelReadWriteOperation::sessionLogFolderFor(QString::fromUtf8(operation)), QString::fromUtf8(folder)) << operation;
}

TEST(ChannelReadWriteOperationTest, ATreeViewNameWithQuotesAmpersandsAndBracketsParsesUnchanged)
{
    const QString name = QStringLiteral("/home/a/x \"y\" & <z>");
    const QString request = QStringLiteral("<item channel=\"treeview\" name=\"%1\"/>").arg(name);
    EXPECT_TRUE(DashboardItem::firstAttributes(request).isEmpty()) << "the raw request does not parse";
    const QVariantMap item = DashboardItem::firstAttributes(ChannelReadWriteOperation::protectTreeViewName(request));
    EXPECT_EQ(item.value(QStringLiteral("name")).toString(), name);
    EXPECT_EQ(item.value(QStringLiteral("channel")).toString(), QStringLiteral("treeview"));
}

TEST(ChannelReadWriteOperationTest, TheRestoreSetIsTakenFromTheRawContentAttribute)
{
    // An XML parser would turn the line break inside the attribute into a space and so join two
    // entries of the set. The upper-case CONTENT comes first and must not be taken for the
    // lower-case one.
    EXPECT_EQ(ChannelReadWriteOperation::getContentRestoreSet(
                  QStringLiteral("<item channel=\"restore\" cmd=\"restore\" CONTENT = \"ignored\" content=\"/a/b/\r\n/a/c:12\" path=\"/x\"/>")),
              QStringLiteral("/a/b/\r\n/a/c:12"));
    EXPECT_TRUE(ChannelReadWriteOperation::getContentRestoreSet(QStringLiteral("<item content=\"\"/>")).isEmpty());
}

} // namespace

#include "tests/Support/TempRoot.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A dashboard's line break, raw or as a character reference the item parser
// turns into one, writes no line of its own into root's remote trace, on
// whichever line the request's text is traced.
TEST(ChannelReadWriteOperationTest, ADashboardLineBreakStartsNoLineOfRootsTrace)
{
    const char *const frames[] = {
        "<item channel=\"log\" cmd=\"setdrive\" drive=\"KV\nFORGED drive\"/>",
        "<item channel=\"log\" cmd=\"setdrive\" drive=\"KV&#10;FORGED drive\"/>",
        "<item channel=\"treeview\" name=\"/x\nFORGED tree\"/>",
        "<item channel=\"treeview\" type=\"restore\" name=\"/x&#10;FORGED restore tree\"/>",
        "<item channel=\"restore\" cmd=\"setpath\" path=\"/x&#10;FORGED path\"/>",
        "<item channel=\"log\" filename=\"x&#10;FORGED log\" operation=\"Backup\"/>",
    };
    for (const char *frame : frames) {
        // A new root per request keeps one trace from satisfying the checks of the next.
        TempRoot root;
        const QString tracePath = TRLocalizedString(QStringLiteral("RemoteTraceFile"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(tracePath).path()));
        ChannelReadWriteOperation operation(QStringLiteral("acc"), QStringLiteral("acc"), QStringLiteral("b"),
                                            QStringLiteral("m"));
        operation.parseWebSockData(QString::fromUtf8(frame));
        QFile file(tracePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << frame;
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.contains("\nFORGED")) << frame << "\n" << text.constData();
        EXPECT_TRUE(text.contains("\\u000aFORGED")) << frame << "\n" << text.constData();
    }
}

} // namespace
