#include "KavoraDaemon/RemoteChannels/ChannelReadWriteOperation.h"
#include "KavoraDaemon/RemoteChannels/DashboardItem.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelReadWriteOperationTest, ALogIsReadOnlyFromTheFolderOfAnOperationOfTheSystem)
{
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
    EXPECT_EQ(ChannelReadWriteOperation::getContentRestoreSet(
                  QStringLiteral("<item channel=\"restore\" cmd=\"restore\" CONTENT = \"ignored\" content=\"/a/b/\r\n/a/c:12\" path=\"/x\"/>")),
              QStringLiteral("/a/b/\r\n/a/c:12"));
    EXPECT_TRUE(ChannelReadWriteOperation::getContentRestoreSet(QStringLiteral("<item content=\"\"/>")).isEmpty());
}

} // namespace
