// Moving items of the account into its trash: the tool is asked with a
// list of items (on a device for a deduplicated account), a name with a
// line break never reaches that list (it would name another item), and the
// items the tool deleted are read from its lines. Renames go as pairs of
// list lines.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/KVRenameController.h"
#include "Kavora/Restore/StovaDeleteController.h"

#include <gtest/gtest.h>

TEST(DeleteItems, TheToolIsAskedWithAListOnTheAccountOrADevice)
{
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")}};
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::DeleteItems,
                                                         {{QStringLiteral("filesfrom"), QStringLiteral("/p/list")}}, user),
              (QStringList{"--proxy=", "--delete-items", "--no-relative", "--timeout=900", "--files-from=/p/list", "--port=443",
                           "acc@st.example::home/"}));
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(
                  KVDeviceCommand::DeleteItems,
                  {{QStringLiteral("filesfrom"), QStringLiteral("/p/list")}, {QStringLiteral("deviceid"), QStringLiteral("kvd_d_dvk")}},
                  user),
              (QStringList{"--proxy=", "--delete-items", "--device-id=kvd_d_dvk", "--files-from=/p/list", "--port=443",
                           "acc@st.example::home/"}));
}

TEST(DeleteItems, ANameWithALineBreakIsRefusedBeforeTheToolRuns)
{
    AppTestEnvironment environment;
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                              {QStringLiteral("Password"), QStringLiteral("x")}};
    for (const QString &name : {QStringLiteral("Docs/a\nDocs/b"), QStringLiteral("Docs/a\rb"), QStringLiteral("Docs/a") + QChar(0)}) {
        const KVDeviceCommand::Result result = KVDeviceCommand::runNow(
            KVDeviceCommand::DeleteItems, {{QStringLiteral("fileslist"), QStringList{QStringLiteral("Docs/ok.txt"), name}}}, user);
        EXPECT_TRUE(result.error.contains(QStringLiteral("line break"))) << qPrintable(result.error);
        EXPECT_TRUE(result.output.isEmpty());
    }
}

TEST(DeleteItems, TheDeletedItemsAreReadFromTheToolsLines)
{
    const QString output = QStringLiteral("connection established\n"
                                          "<item op=\"deleted\" fname=\"Docs/a.txt\"/>\n"
                                          "<item op=\"skipped\" fname=\"Docs/b.txt\"/>\n"
                                          "<item op=\"deleted\" fname=\"Docs/c &amp; d.txt\"/>\n"
                                          "<item tot_items_deleted=\"2\"/>\n");
    EXPECT_EQ(StovaDeleteController::deletedItems(output), (QStringList{"Docs/a.txt", "Docs/c & d.txt"}));
}

TEST(RenameItems, PairsGoAsOldAndNewLinesToTheServicesModule)
{
    EXPECT_EQ(KVRenameController::renameListLines({{QStringLiteral("/D/a.txt"), QStringLiteral("/D/b.txt")},
                                                   {QStringLiteral("/D/Old"), QStringLiteral("/D/New Folder")}}),
              (QStringList{"--O=/D/a.txt", "--N=/D/b.txt", "--O=/D/Old", "--N=/D/New Folder"}));
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")}};
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::RenameItems,
                                                         {{QStringLiteral("filesfrom"), QStringLiteral("/p/list")}}, user),
              (QStringList{"--proxy=", "-v", "--rename2", "--timeout=90", "--files-from=/p/list", "--port=443",
                           "acc@st.example::travine"}));
}

TEST(TrashItems, PutBackAndDeleteForeverAskTheToolWithAList)
{
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")}};
    const QVariantMap plain = {{QStringLiteral("filesfrom"), QStringLiteral("/p/list")}};
    QVariantMap device = plain;
    device.insert(QStringLiteral("deviceid"), QStringLiteral("kvd_d_dvk"));
    QVariantMap newDatabase = plain;
    newDatabase.insert(QStringLiteral("newdb"), true);
    const struct
    {
        KVDeviceCommand::Operation type;
        QVariantMap object;
        QStringList middle;
    } cases[] = {
        {KVDeviceCommand::MoveToOriginal, plain, {"--moveto-original", "--no-relative", "--timeout=900"}},
        {KVDeviceCommand::MoveToOriginal, device, {"--moveto-original", "--no-relative", "--timeout=900", "--device-id=kvd_d_dvk"}},
        {KVDeviceCommand::DeleteFromTrash, plain, {"--deletefrom-trash", "--timeout=900"}},
        {KVDeviceCommand::DeleteFromTrash, device, {"--empty-trash", "--timeout=900", "--device-id=kvd_d_dvk"}},
        // An account on the newer database empties its one trash.
        {KVDeviceCommand::DeleteFromTrash, newDatabase, {"--empty-trash", "--timeout=900"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(c.type, c.object, user),
                  (QStringList{"--proxy="} + c.middle + QStringList{"--files-from=/p/list", "--port=443", "acc@st.example::home/"}))
            << int(c.type) << c.middle.join(' ').toStdString();
    }
    EXPECT_EQ(StovaDeleteController::deletedItems(QStringLiteral("<item op=\"moved\" fname=\"D/a\"/>\n"
                                                                 "<item tot_items_moved=\"1\" op_end=\"1\"/>\n")),
              QStringList{"D/a"});
}
