// The link operation handler's run of the storage tool.
#include "tests/KavoraDaemon/CoreOperation/Engines/EngineTestSupport.h"
#include "KavoraDaemon/CoreOperation/KavoraDBFetchBackupManager.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"
#include "KavoraDaemon/CoreOperation/KavoraLinkOperationHandler.h"

#include <gtest/gtest.h>

namespace {

// Looks up the key the argument table uses for an option, so the tests address entries as the
// production code does.
QString key(const char *option)
{
    return KavoraEngineArgumentKeyTable::keyForOption(QLatin1String(option));
}

TEST(LinkOperationHandlerTest, ALinkRunNamesItsListsFilesAndSendsNoTransferOptions)
{
    EngineTestRoot root;
    FakeEngineManager manager;
    manager.user->setDeviceID(QStringLiteral("dev-7"));
    KavoraEngineArguments table = onlineBackupTable(manager, root.operationFolder());
    // The key comes from the option's pattern, while the value is the finished argument with the
    // path filled in.
    table.insert(key("--password-file=%@"), QStringLiteral("--password-file=/secret/pw"));
    table.insert(key("--pvt-key=%@"), QStringLiteral("--pvt-key=/secret/key"));
    // value() returns an empty string for a missing key, and empty strings are removed from the
    // expected list below. Without these checks a missing option would go unnoticed.
    ASSERT_TRUE(table.contains(key("userAtServer")));
    ASSERT_TRUE(table.contains(key("--timeout=%d")));

    // The folder is passed with a trailing slash, yet the expected paths contain a single one
    // before the file name.
    KavoraLinkOperationHandler handler(QStringLiteral("/ops/Link/"));
    handler.setDelegate(&manager);
    handler.setEngineArguments(table);
    const QString folder = QStringLiteral("/ops/Link");
    EXPECT_EQ(handler.inputFilePath(3), folder + QStringLiteral("/File_3"));
    EXPECT_EQ(handler.inputArgFilePath(3), folder + QStringLiteral("/ArgData_3.txt"));
    EXPECT_EQ(handler.outputFilePath(3), folder + QStringLiteral("/OutData_3.txt"));
    EXPECT_EQ(handler.errorFilePath(3), folder + QStringLiteral("/ErrorData_3.txt"));

    // The order matters, as the whole list is compared: tool path first, user and server last.
    QStringList expected{table.value(key("cluPath"))};
    if (table.contains(key("--encode")))
        expected << table.value(key("--encode"));
    expected << QStringLiteral("--password-file=/secret/pw") << QStringLiteral("--pvt-key=/secret/key")
             << QStringLiteral("--xml-output") << QStringLiteral("--device-id=dev-7")
             << QStringLiteral("--files-from=/ops/Link/File_3") << QStringLiteral("--create-link")
             << QStringLiteral("--o=/ops/Link/OutData_3.txt") << QStringLiteral("--e=/ops/Link/ErrorData_3.txt")
             << table.value(key("--timeout=%d")) << table.value(key("--port="))
             << table.value(key("userAtServer"));
    // Options without a value in the table must not show up as empty arguments.
    expected.removeAll(QString());
    const QStringList arguments = handler.getLinkProcessArguments(3);
    EXPECT_EQ(arguments, expected);
    // The comparison already rules these out; the loop names the offending option when one slips
    // in, although the source table was built with a proxy argument.
    for (const QString &argument : arguments) {
        EXPECT_FALSE(argument.startsWith(QLatin1String("--proxy"))) << argument.toStdString();
        EXPECT_FALSE(argument.startsWith(QLatin1String("--bwlimit"))) << argument.toStdString();
        EXPECT_FALSE(argument.startsWith(QLatin1String("--progress"))) << argument.toStdString();
    }
}

TEST(LinkFailedBatches, TwoThousandStartABatchOfUpToFourThousand)
{
    // Below 2000 the whole number is returned. From 2000 the result steps: 3999 still gives 2000,
    // 4000 gives 4000, and 4500 stays at 4000, leaving 500.
    const std::pair<qsizetype, qsizetype> cases[] = {{0, 0}, {1, 1}, {1999, 1999}, {2000, 2000},
                                                     {3999, 2000}, {4000, 4000}, {4500, 4000}};
    for (const auto &[waiting, batch] : cases)
        EXPECT_EQ(KavoraDBFetchBackupManager::linkFailedBatchSize(waiting), batch) << waiting;
}

} // namespace
