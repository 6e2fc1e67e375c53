/*
 * Checks the sync check at three levels: how the tool's output is turned into an answer, which
 * arguments a given attempt passes to the tool, and whether a whole run starts the tool at all.
 * The first two need no files or processes, since parse works on strings and arguments only builds
 * a list. The last one sets up an account, a group and a fake tool under a temporary root and
 * looks for the trace that the tool would leave.
 */
#include "KavoraDaemon/CoreOperation/KavoraDBFetchSyncCheck.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stored recreate time is compared by its second: without the last nine digits,
// 1700000000123456789 and 1700000000999999999 both give 1700000000 and count as unchanged, while
// 1800000000000000000 does not.
const QString kTime = QStringLiteral("1700000000123456789");

QString item(const QString &attributes)
{
    return QStringLiteral("<item %1 />").arg(attributes);
}

TEST(DBFetchSyncCheckAnswer, SortsNamesAndDecidesWhenEverythingIsSentAgain)
{
    // One file to upload and one folder to delete; both end up in the answer, because names are
    // sorted by restype and the op does not keep either out.
    const QString listed = item(QStringLiteral("restype=\"F\" fname=\"/home/a/one.txt\" fullpath_seekid=\"7\" index=\"5\" op=\"upload\""))
                           + QLatin1Char('\n')
                           + item(QStringLiteral("restype=\"D\" fname=\"/home/a/folder/\" fullpath_seekid=\"8\" index=\"6\" op=\"delete\""));
    struct Case
    {
        const char *name;
        QString output;
        QString stored;
        // True when everything has to be sent again: the recreate time changed, none was stored,
        // or the index is -1. Output that has no index line at all leaves it false, even if names
        // were listed.
        bool resetAll;
        int files;
        int folders;
        // Taken from the line that carries last_recreate_time, so the 5 and 6 on the name lines
        // must not show up here. It stays empty for an index of -1, where the listed names are
        // dropped as well.
        QString index;
    };
    const Case cases[] = {
        {"same recreate time (same second)", listed + '\n' + item("index=\"9\" last_recreate_time=\"1700000000999999999\" files_found=\"2\""),
         kTime, false, 1, 1, "9"},
        {"changed recreate time", listed + '\n' + item("index=\"9\" last_recreate_time=\"1800000000000000000\" files_found=\"2\""),
         kTime, true, 1, 1, "9"},
        {"nothing stored yet", listed + '\n' + item("index=\"9\" last_recreate_time=\"1700000000123456789\" files_found=\"2\""),
         QString(), true, 1, 1, "9"},
        {"unknown index", item("index=\"-1\" last_recreate_time=\"1700000000123456789\"") + '\n' + listed, kTime, true, 0, 0, ""},
        {"names without an index line", listed, kTime, false, 1, 1, ""},
        {"short and broken lines", QStringLiteral("connection established\n<item restype=\"F\" broken"), kTime, false, 0, 0, ""},
    };
    for (const Case &c : cases) {
        const KavoraDBFetchSyncCheck::Answer answer = KavoraDBFetchSyncCheck::parse(c.output, c.stored);
        EXPECT_EQ(answer.resetAll, c.resetAll) << c.name;
        EXPECT_EQ(answer.files.size(), c.files) << c.name;
        EXPECT_EQ(answer.folders.size(), c.folders) << c.name;
        EXPECT_EQ(answer.index, c.index) << c.name;
    }
    // The table compares only counts, so the first case is parsed once more to look at the names
    // themselves.
    const KavoraDBFetchSyncCheck::Answer answer = KavoraDBFetchSyncCheck::parse(cases[0].output, kTime);
    EXPECT_EQ(answer.files, QStringList{QStringLiteral("/home/a/one.txt")});
    EXPECT_EQ(answer.folders, QStringList{QStringLiteral("/home/a/folder/")});
    // The account mirror forgets files by their seek id.
    EXPECT_EQ(answer.fileEntries, (QVariantList{QVariantMap{{QStringLiteral("fileName"), QStringLiteral("/home/a/one.txt")},
                                                            {QStringLiteral("fullPathSeekID"), QStringLiteral("7")}}}));
}

TEST(DBFetchSyncCheckArguments, RetriesGoToTheOtherPortAndHoldNoSecret)
{
    KavoraDBFetchSyncCheck::Settings settings;
    settings.userName = QStringLiteral("Acc");
    settings.deviceId = QStringLiteral("dev-1");
    settings.portArgument = QStringLiteral("--port=443");
    settings.login = {{QStringLiteral("serverName"), QStringLiteral("store.test")},
                      {QStringLiteral("serverIP"), QStringLiteral("10.0.0.9")},
                      {QStringLiteral("EPassword"), QStringLiteral("secret")}};
    const KavoraDBFetchSyncCheck check(settings, nullptr);
    // Attempt 0 uses the port from the settings. The order of the list matters below, where its
    // entries are checked by position: 0 to 2, then 3, 4 to 7, and from 9 on.
    const QStringList first = check.arguments(0, QStringLiteral("/w/out"), QStringLiteral("/w/err"));
    EXPECT_EQ(first.mid(0, 3), QStringList({"--encode", "--xml-output", "--search"}));
    // Only the prefix is compared, so the value after the equals sign is left open.
    EXPECT_TRUE(first.at(3).startsWith(QStringLiteral("--file-index64=")));
    EXPECT_EQ(first.mid(4, 4), QStringList({"--app-index64", "--device-id=dev-1", "--o=/w/out", "--e=/w/err"}));
    EXPECT_EQ(first.mid(9), QStringList({"--port=443", "acc@store.test::home/"}));
    // Attempt 1 changes the port in the same position, from 443 to 4437.
    EXPECT_EQ(check.arguments(1, QStringLiteral("/w/out"), QStringLiteral("/w/err")).at(9), QStringLiteral("--port=4437"));
    EXPECT_FALSE(first.join(QLatin1Char(' ')).contains(QStringLiteral("secret")));
}

// The profile keeps no login details of the account (her last sign-in was
// to another account and the account's own file is gone): the check does
// not sign the tool in with no password; the backup goes on as it does
// for a profile with no device id. Before, the tool ran with an empty
// password file.
TEST(DBFetchSyncCheckRun, NoLoginDetailsOfTheAccountRunNoTool)
{
    TempRoot root;
    // alice gets the ids of the user running the test, so files made by the test belong to her.
    root.writeFile(QStringLiteral("etc/passwd"),
                   QStringLiteral("alice:x:%1:%2::/home/alice:/bin/sh\n").arg(getuid()).arg(getgid()).toUtf8());
    root.writeFile(QStringLiteral("etc/group"), QStringLiteral("alice:x:%1:\n").arg(getgid()).toUtf8());
    const QString ran = root.filePath(QStringLiteral("ran"));
    // The fake tool does nothing but create the marker file, so the marker exists exactly when the
    // script was run.
    const QString tool = root.writeFile(QStringLiteral("usr/lib/kavora/dedup/kavora_ver_001"),
                                        QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(ran).toUtf8());
    // Without the execute bit the tool could not start, and a missing marker would prove nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
    // settings.login stays empty, which is the condition under test; the device id is set so that
    // its absence cannot be the reason for skipping the tool.
    KavoraDBFetchSyncCheck::Settings settings;
    settings.userName = QStringLiteral("acc");
    settings.profileName = QStringLiteral("alice");
    settings.deviceId = QStringLiteral("dev-1");
    settings.portArgument = QStringLiteral("--port=443");
    settings.workFolder = root.filePath(QStringLiteral("home/alice/check/"));
    KavoraDBFetchSyncCheck check(settings, nullptr);
    KavoraOperationErrorDataModel critical;
    // Skipping the check counts as success, so the caller is not stopped by it.
    EXPECT_TRUE(check.perform(&critical, [] { return true; })) << qPrintable(critical.errorDescription);
    EXPECT_FALSE(QFileInfo::exists(ran)) << "the tool was run with no login details";
    // The work folder is not even created, so nothing is left behind in the home folder.
    EXPECT_FALSE(QFileInfo::exists(settings.workFolder));
}

} // namespace
