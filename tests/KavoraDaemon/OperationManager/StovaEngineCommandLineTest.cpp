/*
 * Pins the argument lists that arguments() builds from an Inputs value, for backups and restores,
 * online, from a drive and through the older account's client. Each test starts from the shared
 * inputs() helper, changes the few fields it is about and compares either the whole list or the
 * positions that matter. Whole-list comparisons make order part of the contract, so an added or
 * moved option fails them. One test also passes the lists through StovaArgumentFile::traceText to
 * check what the trace keeps.
 */
#include "KavoraDaemon/OperationManager/StovaEngineCommandLine.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include <gtest/gtest.h>

using namespace StovaEngineCommandLine;

namespace {

// Fills the fields shared by the kinds with recognisable values; the rest, such as restoreRoot,
// nickName or tunnel, keep their defaults until a test sets them.
Inputs inputs(Kind kind)
{
    Inputs in;
    in.kind = kind;
    in.tool = QStringLiteral("/tool");
    in.sourceFile = QStringLiteral("/op/SourceB");
    in.outputFile = QStringLiteral("/op/OutData_12.txt");
    in.errorFile = QStringLiteral("/op/ErrorData_12.txt");
    in.bandwidthFile = QStringLiteral("/op/TRThrottle");
    in.cancelFile = QStringLiteral("/op/intCancel");
    in.operationFolder = QStringLiteral("/op/");
    // A proxy option with nothing after the equals sign counts as no proxy and must be left out of
    // the line.
    in.proxyArgument = QStringLiteral("--proxy=");
    in.portArgument = QStringLiteral("--port=443");
    in.privateKey = QStringLiteral("KEY");
    in.password = QStringLiteral("PWD");
    in.user = QStringLiteral("Acc");
    in.server = QStringLiteral("storage.test");
    in.destination = QStringLiteral("/Mac");
    return in;
}

} // namespace

TEST(StovaEngineCommandLine, OnlineBackupPassesEveryArgumentInTheToolsOrderAndNoEmptyProxy)
{
    EXPECT_EQ(arguments(inputs(OnlineBackup)),
              (QStringList{"/tool", "--o=/op/OutData_12.txt", "--e=/op/ErrorData_12.txt", "--bw-file=/op/TRThrottle",
                           "--relative", "--add-progress", "--xml-output", "--encode", "--timeout=900", "--temp=/op/",
                           "--port=443", "--pvt-key=KEY", "--password-file=PWD", "--chk-cancel=/op/intCancel",
                           "--files-from=/op/SourceB", "/", "acc@storage.test::home/Mac"}));
    Inputs proxied = inputs(OnlineBackup);
    proxied.proxyArgument = QStringLiteral("--proxy=:@10.0.0.1:3128");
    // Index 4 is the place right after --bw-file, where --relative stands when there is no proxy.
    EXPECT_EQ(arguments(proxied).value(4), QStringLiteral("--proxy=:@10.0.0.1:3128"));
}

TEST(StovaEngineCommandLine, DeduplicatedBackupSendsToTheAccountRootWithItsDevice)
{
    Inputs in = inputs(DedupOnlineBackup);
    in.nickName = QStringLiteral("Mac");
    in.deviceId = QStringLiteral("DEV1");
    in.seekId = true;
    const QStringList line = arguments(in);
    // Only the tail is compared. The remote ends at home without the /Mac destination, which an
    // ordinary backup appends; the device options follow it.
    EXPECT_EQ(line.mid(line.size() - 4),
              (QStringList{"acc@storage.test::home", "--seekid", "--nick-name=Mac", "--device-id=DEV1"}));
}

TEST(StovaEngineCommandLine, RestoreRootLineChoosesRelativeFormAndRemotePath)
{
    struct Case
    {
        QString root;
        QString relative;
        QString remote;
    };
    // The root decides two arguments together: the marker switches to --no-relative and adds no
    // path of its own, a real folder is appended after home//, and an empty root keeps --relative
    // with the bare home//.
    const Case cases[] = {
        {kFullPathMarker, "--no-relative", "acc@storage.test::home//"},
        {"/Users/u1/Documents/", "--relative", "acc@storage.test::home//Users/u1/Documents/"},
        {QString(), "--relative", "acc@storage.test::home//"},
    };
    for (const Case &c : cases) {
        Inputs in = inputs(OnlineRestore);
        in.restoreRoot = c.root;
        in.restoreTarget = QStringLiteral("/home/alice/Restored");
        const QStringList line = arguments(in);
        EXPECT_EQ(line.value(3), c.relative) << c.root.toStdString();
        // The remote is the last argument but one, because the local target closes the line;
        // value() gives an empty string for a missing position, so a short list fails the
        // comparison without stopping the run.
        EXPECT_EQ(line.value(line.size() - 2), c.remote) << c.root.toStdString();
        EXPECT_EQ(line.last(), QStringLiteral("/home/alice/Restored"));
    }
}

TEST(StovaEngineCommandLine, LocalBackupOfADeduplicatedAccountHasNoCancelFile)
{
    Inputs in = inputs(LocalBackup);
    EXPECT_TRUE(arguments(in).contains("--chk-cancel=/op/intCancel"));
    // The drive's destination gains a closing slash: /Mac becomes /Mac/.
    EXPECT_TRUE(arguments(in).contains("--portable-dest=/Mac/"));
    in.dedupAccount = true;
    EXPECT_FALSE(arguments(in).contains("--chk-cancel=/op/intCancel"));
}

// A drive run the last sign-in does not vouch for goes without the
// no-authentication option, whatever key the account uses.
TEST(StovaEngineCommandLine, ADriveRunNotVouchedForOfflineHasNoDefaultKeyOption)
{
    for (const Kind kind : {LocalBackup, LocalRestore}) {
        for (const bool defaultKey : {false, true}) {
            Inputs in = inputs(kind);
            in.defaultKey = defaultKey;
            const QString option = defaultKey ? QStringLiteral("--def-local=1") : QStringLiteral("--def-local=0");
            // While vouchedOffline keeps its default, the option is present for both key types and
            // only its digit differs.
            EXPECT_TRUE(arguments(in).contains(option)) << kind;
            in.vouchedOffline = false;
            const QStringList line = arguments(in);
            // The filter matches by substring, so it catches the option with either digit.
            EXPECT_FALSE(line.filter(QStringLiteral("--def-local")).size()) << kind;
            // Exactly one argument fewer than the default line: leaving out the option must not
            // drop or add anything else.
            EXPECT_EQ(line.size(), arguments(inputs(kind)).size() - 1) << kind;
        }
    }
}

// Root's trace holds the line of every kind without the key, the password
// or the proxy's credentials.
TEST(StovaEngineCommandLine, TracedLineHoldsNoSecret)
{
    for (const Kind kind : {OnlineBackup, OnlineRestore, RsyncRestore}) {
        Inputs in = inputs(kind);
        in.proxyArgument = QStringLiteral("--proxy=bob:s3cret@10.0.0.1:3128");
        const QString traced = StovaArgumentFile::traceText(arguments(in));
        // The search is case-sensitive, so the option name --pvt-key may stay in the trace while
        // the value KEY may not.
        EXPECT_FALSE(traced.contains("KEY")) << kind;
        EXPECT_FALSE(traced.contains("PWD")) << kind;
        EXPECT_FALSE(traced.contains("s3cret")) << kind;
        EXPECT_TRUE(traced.startsWith("/tool ")) << kind;
    }
    // Ordinary arguments must still be readable in the trace, in their usual order.
    EXPECT_TRUE(StovaArgumentFile::traceText(arguments(inputs(OnlineBackup))).startsWith("/tool --o=/op/OutData_12.txt"));
}

TEST(StovaEngineCommandLine, OlderAccountRestoreGoesThroughTheTunnelOrToTheServer)
{
    Inputs in = inputs(RsyncRestore);
    in.loginName = QStringLiteral("Acc");
    in.rsyncPort = QStringLiteral("40100");
    in.restoreRoot = QStringLiteral("/");
    in.restoreTarget = QStringLiteral("/home/alice/Restored");
    in.tunnel = true;
    // The port comes from rsyncPort, 40100, and not from the portArgument 443 that inputs() sets.
    // With the tunnel the host is localhost, and a root of / ends the remote as travine/.
    EXPECT_EQ(arguments(in),
              (QStringList{"/tool", "--relative", "-r", "--compress", "-v", "-t", "--timeout=900", "--port=40100",
                           "--e=/op/ErrorData_12.txt", "--o=/op/OutData_12.txt", "--progress",
                           "--block-size=30720", "--files-from=/op/SourceB", "--chk-cancel=/op/intCancel",
                           "Acc@localhost::travine/", "/home/alice/Restored"}));
    in.tunnel = false;
    in.restoreRoot = kFullPathMarker;
    // Without the tunnel the host becomes the server itself. The full path marker changes the
    // first option to --no-relative, yet the remote path is still travine/, so the marker's own
    // text must not reach it.
    const QStringList direct = arguments(in);
    EXPECT_EQ(direct.value(1), QStringLiteral("--no-relative"));
    EXPECT_EQ(direct.value(direct.size() - 2), QStringLiteral("Acc@storage.test::travine/"));
    // No secret of the account on the client's command line.
    EXPECT_FALSE(direct.join(' ').contains("PWD"));
    EXPECT_FALSE(direct.join(' ').contains("KEY"));
}

// A pause reaches a running restore only through its hold file; the older
// account's client takes none.
TEST(StovaEngineCommandLine, EveryRestoreButTheOlderAccountsNamesItsHoldFile)
{
    for (const Kind kind : {OnlineRestore, DedupOnlineRestore, LocalRestore})
        EXPECT_EQ(arguments(inputs(kind)).count(QStringLiteral("--bw-file=/op/TRThrottle")), 1) << kind;
    // Filtering on the option's name rather than its full value also catches a hold file passed
    // under another path.
    EXPECT_TRUE(arguments(inputs(RsyncRestore)).filter(QStringLiteral("--bw-file")).isEmpty());
}
