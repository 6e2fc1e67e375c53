// Moving items of the account into its trash: the tool is asked with a
// list of items (on a device for a deduplicated account), a name with a
// line break never reaches that list (it would name another item), and the
// items the tool deleted are read from its lines. Renames go as pairs of
// list lines.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/KVRenameController.h"
#include "Kavora/Restore/StovaDeleteController.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/StovaSearchController.h"

#include <QFile>
#include <gtest/gtest.h>

// Only the argument list is built here; no tool runs. The lists are compared as a whole, so a
// changed order fails just as a missing option does. The account name "Acc" must come out as "acc"
// in the target.
TEST(DeleteItems, TheToolIsAskedWithAListOnTheAccountOrADevice)
{
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")}};
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(KVDeviceCommand::DeleteItems,
                                                         {{QStringLiteral("filesfrom"), QStringLiteral("/p/list")}}, user),
              (QStringList{"--proxy=", "--delete-items", "--no-relative", "--timeout=900", "--files-from=/p/list", "--port=443",
                           "acc@st.example::home/"}));
    // A device id takes the place of --no-relative and --timeout=900: neither is in this list, and
    // --device-id stands where they stood. The target stays the account's home.
    EXPECT_EQ(KVDeviceCommand::argumentsForOperationType(
                  KVDeviceCommand::DeleteItems,
                  {{QStringLiteral("filesfrom"), QStringLiteral("/p/list")}, {QStringLiteral("deviceid"), QStringLiteral("kvd_d_dvk")}},
                  user),
              (QStringList{"--proxy=", "--delete-items", "--device-id=kvd_d_dvk", "--files-from=/p/list", "--port=443",
                           "acc@st.example::home/"}));
}

// runNow gets the names themselves under "fileslist", not the path of a ready list under
// "filesfrom", so they can still be checked. A refusal comes back in the result's error, with no
// output.
TEST(DeleteItems, ANameWithALineBreakIsRefusedBeforeTheToolRuns)
{
    AppTestEnvironment environment;
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                              {QStringLiteral("Password"), QStringLiteral("x")}};
    // The names hold a line feed, a carriage return and a null character, and each is refused with
    // the same text. In a list with one item a line, "Docs/a\nDocs/b" would read as the two items
    // Docs/a and Docs/b. The good name Docs/ok.txt goes first each time, so one bad name must stop
    // the whole run, not just drop out of the list.
    for (const QString &name : {QStringLiteral("Docs/a\nDocs/b"), QStringLiteral("Docs/a\rb"), QStringLiteral("Docs/a") + QChar(0)}) {
        const KVDeviceCommand::Result result = KVDeviceCommand::runNow(
            KVDeviceCommand::DeleteItems, {{QStringLiteral("fileslist"), QStringList{QStringLiteral("Docs/ok.txt"), name}}}, user);
        EXPECT_TRUE(result.error.contains(QStringLiteral("line break"))) << qPrintable(result.error);
        EXPECT_TRUE(result.output.isEmpty());
    }
}

TEST(DeleteItems, TheDeletedItemsAreReadFromTheToolsLines)
{
    // Two of the five lines count. The greeting, the skipped item and the total add nothing, and
    // the name in the other deleted line has its XML escape undone, so "c &amp; d" is reported as
    // "c & d".
    const QString output = QStringLiteral("connection established\n"
                                          "<item op=\"deleted\" fname=\"Docs/a.txt\"/>\n"
                                          "<item op=\"skipped\" fname=\"Docs/b.txt\"/>\n"
                                          "<item op=\"deleted\" fname=\"Docs/c &amp; d.txt\"/>\n"
                                          "<item tot_items_deleted=\"2\"/>\n");
    EXPECT_EQ(StovaDeleteController::deletedItems(output), (QStringList{"Docs/a.txt", "Docs/c & d.txt"}));
}

// Each pair gives two neighbouring lines, --O= with the old path and then --N= with the new one,
// so two pairs make four lines in the order given. The space in "New Folder" stays unquoted.
TEST(RenameItems, PairsGoAsOldAndNewLinesToTheServicesModule)
{
    EXPECT_EQ(KVRenameController::renameListLines({{QStringLiteral("/D/a.txt"), QStringLiteral("/D/b.txt")},
                                                   {QStringLiteral("/D/Old"), QStringLiteral("/D/New Folder")}}),
              (QStringList{"--O=/D/a.txt", "--N=/D/b.txt", "--O=/D/Old", "--N=/D/New Folder"}));
    const QVariantMap user = {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                              {QStringLiteral("serverName"), QStringLiteral("st.example")}};
    // A rename goes to the target ending in ::travine, not to the ::home/ of the deletions, and
    // with a timeout of 90 where they have 900.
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
    // The rows hold just the options between --proxy= and --files-from=, as the rest is the same
    // for each case. Putting back keeps --no-relative on a device too, unlike a deletion. Deleting
    // from the trash changes its option to --empty-trash when the object has a device id or
    // "newdb", but only the device id adds --device-id.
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
    // The same reader serves the trash runs: a line with op="moved" counts as an item, just as
    // op="deleted" does. The totals line names no file and adds nothing.
    EXPECT_EQ(StovaDeleteController::deletedItems(QStringLiteral("<item op=\"moved\" fname=\"D/a\"/>\n"
                                                                 "<item tot_items_moved=\"1\" op_end=\"1\"/>\n")),
              QStringList{"D/a"});
}

namespace {

// A message to the daemon carries its payload under "data", beside its "type". A message without a
// payload gives an empty map.
QVariantMap dataOf(const QVariantMap &message)
{
    return message.value(QStringLiteral("data")).toMap();
}

// The answer starts as a copy of the request, since the controller tells by the echoed files
// whether an answer belongs to the look-up it waits for. The reason is filled in even for a
// success, so the successful cases also show that it is not reported then.
QVariantMap lookUpAnswer(const QVariantMap &request, const QStringList &found, const char *status = "Success")
{
    QVariantList entries;
    for (const QString &file : found)
        entries << QVariantMap{{QStringLiteral("FileName"), file}, {QStringLiteral("FileType"), QStringLiteral("F")}};
    QVariantMap answer = request;
    answer.insert(QStringLiteral("Status"), QString::fromUtf8(status));
    answer.insert(QStringLiteral("Entries"), entries);
    answer.insert(QStringLiteral("Reason"), QStringLiteral("the database is busy"));
    // Over the channel a list comes back as a list of variants.
    answer.insert(QStringLiteral("Files"), QVariant(request.value(QStringLiteral("Files")).toStringList()).toList());
    return answer;
}

} // namespace

// A deletion from a drive looks the chosen files up in the drive's
// database first and sends the daemon's deletion only the files found,
// with the chosen folders; a choice of which nothing is found sends no
// deletion and says why; a failed look-up deletes nothing.
TEST(DeleteItems, ADriveDeletionSendsOnlyTheFilesTheDrivesDatabaseHolds)
{
    AppTestEnvironment environment;
    const QVariantMap deletion = {{QStringLiteral("Drive"), QStringLiteral("/media/d")},
                                  {QStringLiteral("UserName"), QStringLiteral("acc")},
                                  {QStringLiteral("Location"), QStringLiteral("Local")}};
    // Chosen names have no leading slash, while the database's names do. A folder goes to the
    // daemon with a slash at both ends: "mac/F" becomes "/mac/F/". What is reported as deleted is
    // in the chosen form again. A null lookUp marks a case in which no look-up may be sent, and an
    // empty deleteArray one in which no deletion may be.
    const struct
    {
        const char *name;
        QStringList folders;
        QStringList files;
        QStringList found;
        const char *lookUp;
        QStringList deleteArray;
        QStringList deleted;
        // The reason can be set although something was deleted: in the first case mac/F and
        // mac/a.txt go, and the reason names the missing /mac/gone.txt. Three missing files are
        // named and the rest counted, so five give three names "and 2 more".
        QString failure;
    } cases[] = {
        {"some found", {"mac/F"}, {"mac/a.txt", "mac/gone.txt"}, {"/mac/a.txt"}, "Success",
         {"/mac/F/", "/mac/a.txt"}, {"mac/F", "mac/a.txt"}, "the drive's backup holds no file /mac/gone.txt"},
        {"all found", {}, {"mac/a.txt"}, {"/mac/a.txt"}, "Success", {"/mac/a.txt"}, {"mac/a.txt"}, ""},
        {"none found", {}, {"mac/gone.txt", "mac/x"}, {}, "Success", {}, {},
         "the drive's backup holds no file /mac/gone.txt, /mac/x"},
        {"many not found, the first named", {}, {"mac/1", "mac/2", "mac/3", "mac/4", "mac/5"}, {}, "Success", {}, {},
         "the drive's backup holds no file /mac/1, /mac/2, /mac/3 and 2 more"},
        {"folders alone, no look-up", {"mac/F"}, {}, {}, nullptr, {"/mac/F/"}, {"mac/F"}, ""},
        {"a failed look-up", {"mac/F"}, {"mac/a.txt"}, {"/mac/a.txt"}, "Failed", {}, {}, "the database is busy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The trace is a file that outlasts the controller, so a line left by an earlier case
        // would satisfy the check for this one.
        QFile::remove(KVAppTrace::path());
        StovaDeleteController controller({});
        QList<QVariantMap> sent;
        // The sender only records the messages, so the test plays the daemon: it answers by
        // calling the controller's didReceive methods itself and can check the state between any
        // two steps.
        controller.setDaemonSender([&](const QVariantMap &message) { sent << message; });
        // A count, not a flag, so that an outcome reported twice is noticed.
        int ended = 0;
        QStringList deleted;
        QString failure;
        QObject::connect(&controller, &StovaDeleteController::deletionFinished, [&](const QStringList &items, const QString &why) {
            ++ended;
            deleted = items;
            failure = why;
        });
        controller.startLocalDelete(deletion, c.folders, c.files);
        if (c.lookUp) {
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent.first().value(QStringLiteral("type")).toString(), QStringLiteral("LocalRestoreSearch"));
            const QVariantMap request = dataOf(sent.first());
            // The request holds the drive and the files and nothing else: the user name and the
            // location stay out of it, and so do the chosen folders, which are not looked up.
            EXPECT_EQ(request, (QVariantMap{{QStringLiteral("Drive"), QStringLiteral("/media/d")}, {QStringLiteral("Files"), c.files}}));
            // Another look-up's answer (other files) is not this one's.
            QVariantMap other = request;
            other.insert(QStringLiteral("Files"), QStringList{QStringLiteral("mac/else")});
            // This answer is a success with no entries. If it were taken, the run would either end
            // at once or, with a folder chosen, send the deletion; the two checks below catch
            // both.
            controller.didReceiveLocalSearchAnswer(lookUpAnswer(other, {}));
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(ended, 0);
            controller.didReceiveLocalSearchAnswer(lookUpAnswer(request, c.found, c.lookUp));
        }
        // With nothing to delete the run must end by itself, for no daemon answer will follow. In
        // the failed look-up even the chosen folder stays, although it needed no look-up, and so
        // does the file listed in that answer.
        if (c.deleteArray.isEmpty()) {
            EXPECT_EQ(sent.size(), c.lookUp ? 1 : 0) << "no deletion is sent";
            EXPECT_EQ(ended, 1);
            EXPECT_TRUE(deleted.isEmpty());
            EXPECT_EQ(failure, c.failure);
            // The trace line belongs to a look-up that succeeded and found nothing; a failed
            // look-up is not checked for it.
            if (QLatin1String(c.lookUp) == QLatin1String("Success")) {
                QFile trace(KVAppTrace::path());
                ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
                EXPECT_TRUE(trace.readAll().contains("No objects in delete set (StovaDeleteController searchDidFinishSuccessfully)"));
            }
            continue;
        }
        // Two messages are the look-up and the deletion; folders alone send just the deletion.
        ASSERT_EQ(sent.size(), c.lookUp ? 2 : 1);
        EXPECT_EQ(sent.last().value(QStringLiteral("type")).toString(), QStringLiteral("DeleteFilesFromDB"));
        // The deletion's own fields reach the daemon unchanged, with deleteArray added to them.
        QVariantMap expected = deletion;
        expected.insert(QStringLiteral("deleteArray"), c.deleteArray);
        EXPECT_EQ(dataOf(sent.last()), expected);
        EXPECT_EQ(ended, 0) << "the outcome waits for the daemon";
        // The daemon's answer repeats the drive and the array. A copy with another drive is sent
        // in first and must leave the run waiting.
        QVariantMap answer{{QStringLiteral("Drive"), QStringLiteral("/media/d")},
                           {QStringLiteral("deleteArray"), QVariant(c.deleteArray).toList()},
                           {QStringLiteral("Status"), QStringLiteral("Success")}};
        QVariantMap another = answer;
        another.insert(QStringLiteral("Drive"), QStringLiteral("/media/e"));
        controller.didReceiveLocalDelete(another);
        EXPECT_EQ(ended, 0) << "another drive's answer";
        controller.didReceiveLocalDelete(answer);
        // The same answer comes a second time on purpose: the run is over by then, and the count
        // must stay at 1.
        controller.didReceiveLocalDelete(answer);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(failure, c.failure);
    }
}

// A choice of more files than one look-up names is looked up in turns, the
// next once the one before has answered.
TEST(DeleteItems, ADriveDeletionOfManyFilesLooksThemUpInTurns)
{
    AppTestEnvironment environment;
    QStringList files;
    // Five files above the limit make exactly two turns: a full one, then one with the last five.
    for (int i = 0; i < kavora::app::StovaSearchController::kLookUpPathLimit + 5; ++i)
        files << QStringLiteral("mac/f%1").arg(i);
    StovaDeleteController controller({});
    QList<QVariantMap> sent;
    controller.setDaemonSender([&](const QVariantMap &message) { sent << message; });
    controller.startLocalDelete({{QStringLiteral("Drive"), QStringLiteral("/media/d")}}, {}, files);
    // Just the first turn is out, although the choice needs two.
    ASSERT_EQ(sent.size(), 1);
    const QStringList first = dataOf(sent.first()).value(QStringLiteral("Files")).toStringList();
    EXPECT_EQ(first, files.mid(0, kavora::app::StovaSearchController::kLookUpPathLimit));
    // One file is found in each turn, the first of all and the last of all, so a result lost
    // between the turns would show in the deletion.
    controller.didReceiveLocalSearchAnswer(lookUpAnswer(dataOf(sent.first()), {QStringLiteral("/mac/f0")}));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(dataOf(sent.last()).value(QStringLiteral("Files")).toStringList(), files.mid(kavora::app::StovaSearchController::kLookUpPathLimit));
    controller.didReceiveLocalSearchAnswer(lookUpAnswer(dataOf(sent.last()), {QLatin1Char('/') + files.last()}));
    // The third message is the single deletion, with the finds of both turns in the order of the
    // choice. No deletion goes out between the turns.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(dataOf(sent.last()).value(QStringLiteral("deleteArray")).toStringList(),
              (QStringList{QStringLiteral("/mac/f0"), QLatin1Char('/') + files.last()}));
}

// A drive's deletion given up (the window closes, the account signs out)
// before the daemon was asked sends it nothing, even when the look-up's
// answer comes after, and ends once with the cancel; given up after, the
// daemon's own deletion finishes and its answer is the outcome. A run that
// has answered is no longer running and ignores a cancel.
TEST(DeleteItems, ADriveDeletionCancelledSendsNothingMoreAndEndsOnce)
{
    AppTestEnvironment environment;
    const QVariantMap deletion = {{QStringLiteral("Drive"), QStringLiteral("/media/d")}, {QStringLiteral("UserName"), QStringLiteral("acc")}};
    const QStringList files = {QStringLiteral("mac/a.txt")};
    enum When { DuringTheLookUp, AfterTheDaemonWasAsked, AfterTheEnd };
    for (const When when : {DuringTheLookUp, AfterTheDaemonWasAsked, AfterTheEnd}) {
        SCOPED_TRACE(int(when));
        StovaDeleteController controller({});
        QList<QVariantMap> sent;
        controller.setDaemonSender([&](const QVariantMap &message) { sent << message; });
        QStringList outcomes;
        // Each outcome becomes one text, the items, a bar and the reason: "mac/a.txt|" is a
        // deletion without a complaint, and "|" with a reason is a run that deleted nothing.
        // Collecting them in a list shows a second outcome as a second entry.
        QObject::connect(&controller, &StovaDeleteController::deletionFinished,
                         [&](const QStringList &items, const QString &why) { outcomes << items.join(QLatin1Char(',')) + QLatin1Char('|') + why; });
        controller.startLocalDelete(deletion, {}, files);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(controller.isRunning());
        const QVariantMap request = dataOf(sent.first());
        const QVariantMap answer{{QStringLiteral("Drive"), QStringLiteral("/media/d")},
                                 {QStringLiteral("deleteArray"), QVariantList{QStringLiteral("/mac/a.txt")}},
                                 {QStringLiteral("Status"), QStringLiteral("Success")}};
        if (when == DuringTheLookUp) {
            controller.cancelDelete();
            // The late answer says the file was found, which would normally send the deletion. The
            // one outcome checked after it has to be the cancel's.
            controller.didReceiveLocalSearchAnswer(lookUpAnswer(request, {QStringLiteral("/mac/a.txt")}));
            EXPECT_EQ(sent.size(), 1) << "no deletion goes to the daemon";
            EXPECT_EQ(outcomes, QStringList{QLatin1Char('|') + KVDeviceCommand::kCancelledText});
        } else {
            controller.didReceiveLocalSearchAnswer(lookUpAnswer(request, {QStringLiteral("/mac/a.txt")}));
            ASSERT_EQ(sent.size(), 2);
            if (when == AfterTheDaemonWasAsked)
                controller.cancelDelete();
            // This holds with and without the cancel just made: once the deletion is with the
            // daemon, a cancel reports nothing by itself.
            EXPECT_TRUE(outcomes.isEmpty()) << "the daemon's deletion is its own: its answer ends the run";
            controller.didReceiveLocalDelete(answer);
            if (when == AfterTheEnd)
                controller.cancelDelete();
            EXPECT_EQ(outcomes, QStringList{QStringLiteral("mac/a.txt|")});
        }
        EXPECT_FALSE(controller.isRunning());
        // The cancel is remembered even where the daemon's deletion went through and was reported
        // as done. One that comes after the end leaves no mark.
        EXPECT_EQ(controller.isCanceled(), when != AfterTheEnd);
    }
}
