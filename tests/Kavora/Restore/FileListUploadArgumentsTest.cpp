// The application's upload of one file list: its argument list for each
// kind of account and destination, and the flags that take options out.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Restore/Backup.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using kavora::app::Backup;

// The defaults describe an online account with the default key. The cases fill the fields by
// position, so their order here must not change without the tables below.
struct Account
{
    bool stova = true;
    bool local = false;
    // When false, the list gains --pvt-key with the path that prepare sets.
    bool defaultKey = true;
    bool ssl = false;
};

// Gives an upload the same settings whatever the account, so that a difference between two
// argument lists comes from the account's four flags alone.
void prepare(Backup &upload, const Account &account, const QString &folder)
{
    upload.SetUserName(QStringLiteral("MixedCase"));
    upload.SetServerIP(QStringLiteral("Store.Example"));
    // The port is handed over as a whole option. The older account's list does not use it and has
    // --port=65368 instead.
    upload.SetPort(QStringLiteral("--port=7443"));
    upload.SetPassword(QStringLiteral("secret"));
    upload.SetBackupSetPath(QStringLiteral("/set/"));
    upload.SetErrorFiles(folder + QStringLiteral("/error.rtf"));
    upload.SetServerPath(QStringLiteral("/Dest"));
    // Nothing here creates this file, and the online lists are expected to carry an empty
    // --proxy=.
    upload.SetProxySettingFilePath(folder + QStringLiteral("/no-proxy.plist"));
    upload.SetIsStovauser(account.stova);
    upload.SetIsLocalBackup(account.local);
    upload.SetIsDefaultKey(account.defaultKey);
    upload.SetIsUseSSL(account.ssl);
    // The key's path is set for default-key accounts too, so a list without --pvt-key shows that
    // the flag decides, not the path.
    upload.SetPrivateKeyPath(QStringLiteral("/keys/k"));
}

TEST(FileListUploadArguments, EachAccountAndDestinationGetsItsListInOrder)
{
    AppTestEnvironment environment;
    const QString folder = environment.home() + QStringLiteral("/up");
    QDir().mkpath(folder);
    const QString list = folder + QStringLiteral("/list.txt");
    const QString ofl = QStringLiteral("OUT");
    const QString efl = QStringLiteral("ERR");
    // "OUT" and "ERR" stand for the run's files, checked on their own.
    const QStringList onlineTail = {"--o=OUT", "--e=ERR", "--proxy=", "--temp=" + folder, "--files-from=" + list, "/set/",
                                    "mixedcase@Store.Example::home/Dest"};
    // The lists are compared whole, order included. A drive moves --encode to the front and puts
    // the portable options behind it, yet keeps the online tail with the server's target. The
    // older account has a list of its own, without a password file, and the tunnel changes only
    // its host, to localhost.
    const struct
    {
        const char *what;
        Account account;
        QStringList expected;
    } cases[] = {
        {"online, default key", {true, false, true, false},
         QStringList{"--backup-log", "--relative", "--add-progress", "--timeout=120", "--encode", "--port=7443",
                     "--password-file=/pw"} + onlineTail},
        {"online, own key after the port", {true, false, false, false},
         QStringList{"--backup-log", "--relative", "--add-progress", "--timeout=120", "--encode", "--port=7443",
                     "--pvt-key=/keys/k", "--password-file=/pw"} + onlineTail},
        {"a drive, default key", {true, true, true, false},
         QStringList{"--encode", "--no-versions", "--portable-dest=/Dest", "--portable", "--enc-opt", "--backup-log", "--relative",
                     "--add-progress", "--timeout=120", "--port=7443", "--password-file=/pw"} + onlineTail},
        {"a drive, own key", {true, true, false, false},
         QStringList{"--encode", "--no-versions", "--portable-dest=/Dest", "--portable", "--enc-opt", "--backup-log", "--relative",
                     "--add-progress", "--timeout=120", "--port=7443", "--pvt-key=/keys/k", "--password-file=/pw"} + onlineTail},
        {"older account", {false, false, true, false},
         {"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900", "--port=65368",
          "--errlog-from=" + folder + "/error.rtf", "--progress", "--block-size=30720", "--files-from=" + list, "/set/",
          "mixedcase@Store.Example::travine/Dest"}},
        {"older account through the tunnel", {false, false, true, true},
         {"--relative", "-z", "--compress", "-v", "-t", "--inplace", "--bwlimit=32765", "--timeout=900", "--port=65368",
          "--errlog-from=" + folder + "/error.rtf", "--progress", "--block-size=30720", "--files-from=" + list, "/set/",
          "mixedcase@localhost::travine/Dest"}},
    };
    for (const auto &c : cases) {
        Backup upload;
        prepare(upload, c.account, folder);
        QStringList arguments = upload.argumentsForList(list, QStringLiteral("/pw"));
        // Only the beginning of the two run files' names is fixed here, which is why the table
        // can't spell them out.
        EXPECT_TRUE(upload.outFilePath().startsWith(folder + QStringLiteral("/outFile_"))) << c.what;
        EXPECT_TRUE(upload.errorFilePath().startsWith(folder + QStringLiteral("/errorFile_"))) << c.what;
        // The path is replaced inside the argument, so "--o=" followed by the path becomes
        // "--o=OUT". The older account's lists name neither file and stay as they are.
        arguments.replaceInStrings(upload.outFilePath(), ofl);
        arguments.replaceInStrings(upload.errorFilePath(), efl);
        EXPECT_EQ(arguments, c.expected) << c.what;
    }
}

// Looks for single options instead of whole lists. An option has to match an entire argument, so
// "/set/" is found as the source and not as a part of some other path.
TEST(FileListUploadArguments, MetadataAndPreviewsAndTimeMachineTakeTheirOptions)
{
    AppTestEnvironment environment;
    const QString folder = environment.home() + QStringLiteral("/up");
    QDir().mkpath(folder);
    // Metadata takes the source, --relative and --add-progress out as well as adding its own
    // option. The last row turns on every flag, and Time Machine must win over the other three: no
    // log, no previews and no metadata option.
    const struct
    {
        const char *what;
        bool thumbnail;
        bool metadata;
        bool timeMachine;
        bool uploadLog;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"previews", true, false, false, true, {"--thumbnail", "--backup-log", "/set/", "--relative"}, {"--attrib-ornt2"}},
        {"metadata", false, true, false, true, {"--attrib-ornt2", "--backup-log"}, {"/set/", "--relative", "--add-progress", "--thumbnail"}},
        {"no log", false, false, false, false, {"--relative"}, {"--backup-log", "--thumbnail", "--attrib-ornt2"}},
        {"time machine", true, true, true, true, {"--timeout=120"}, {"--backup-log", "--thumbnail", "--attrib-ornt2"}},
    };
    for (const auto &c : cases) {
        Backup upload;
        // The default account is the online one, whose plain list has --backup-log; the upload
        // flag set to false is what removes it.
        prepare(upload, Account{}, folder);
        upload.setThumbnailFlag(c.thumbnail);
        upload.setshouldUpdateIMD(c.metadata);
        upload.setTimeMachineBackup(c.timeMachine);
        upload.setUploadFlag(c.uploadLog);
        const QStringList arguments = upload.argumentsForList(folder + QStringLiteral("/l"), QStringLiteral("/pw"));
        for (const QString &option : c.present)
            EXPECT_TRUE(arguments.contains(option)) << c.what << ": " << qPrintable(option);
        for (const QString &option : c.absent)
            EXPECT_FALSE(arguments.contains(option)) << c.what << ": " << qPrintable(option);
    }
}

// A second run while one goes is refused; a tool that cannot start fails,
// with a reason, and an empty error file after a clean end is a success.
TEST(FileListUploadArguments, ARunFailsWhenTheToolFailsAndSucceedsOnACleanEnd)
{
    AppTestEnvironment environment;
    const QString folder = environment.home() + QStringLiteral("/up");
    QDir().mkpath(folder);
    Backup missing;
    prepare(missing, Account{}, folder);
    missing.SetTravineExecutorPath(folder + QStringLiteral("/no-such-tool"));
    // The failure shows in the return value, -1, and the reason is asked for separately with
    // lastError.
    EXPECT_EQ(missing.BackupData(folder + QStringLiteral("/l")), -1);
    EXPECT_FALSE(missing.lastError().isEmpty());

    Backup clean;
    prepare(clean, Account{}, folder);
    // This program ignores its arguments and ends with 0 without writing anything, so it stands in
    // for a run that ends cleanly and reports no errors. The list file itself need not exist for
    // it.
    clean.SetTravineExecutorPath(QStringLiteral("/bin/true"));
    EXPECT_EQ(clean.BackupData(folder + QStringLiteral("/l")), 0) << qPrintable(clean.lastError());
    // The path can still be asked for after the run, though the file is gone.
    EXPECT_FALSE(QFileInfo::exists(clean.errorFilePath())) << "the run's files go";
}

} // namespace
