#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseDownloader.h"
#include "KavoraDaemon/FileDatabase/KVDatabaseKey.h"
#include "KavoraDaemon/Foundations/KVAccountKeyRead.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/PropertyList.h"
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/SpinUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The storage tool of the test: it says it runs, waits until the test lets
// it go, then answers one record of the account's index.
void installHeldTool(const TempRoot &root, const QString &hold)
{
    const QString record = QStringLiteral("<item fname=\"/Docs/held.txt\" checksum=\"abc\" version=\"1\" repo_number=\"NA\" "
                                          "soft_link=\"0\" ref_id=\"41\" fullpath_seekid=\"fs1\" pad=\"%1\"/>")
                               .arg(QString(40, QLatin1Char('p')));
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "for a; do case \"$a\" in --o=*) out=\"${a#--o=}\";; esac; done\n"
                                          ": > '%1/started'\n"
                                          "while [ ! -e '%1/release' ]; do sleep 0.02; done\n"
                                          "printf '%s\\n' '%2' > \"$out\"\n")
                               .arg(hold, record);
    const QString tool = root.writeFile(QStringLiteral("usr/lib/kavora/dedup/kavora_ver_001"), script.toUtf8());
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
}

// The storage tool of the test: it writes down the account it signs in as
// (its last argument), the password and the private key it was handed,
// and answers that no item is left.
void installRecordingTool(const TempRoot &root, const QString &record)
{
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "key=/dev/null\n"
                                          "for a; do case \"$a\" in --o=*) out=\"${a#--o=}\";; "
                                          "--password-file=*) pw=\"${a#--password-file=}\";; "
                                          "--pvt-key=*) key=\"${a#--pvt-key=}\";; esac; last=\"$a\"; done\n"
                                          "printf '%s %s %s\\n' \"$last\" \"$(cat \"$pw\")\" \"$(cat \"$key\")\" >> '%1/signed-in'\n"
                                          "printf 'item items_found=\"0\"\\n' > \"$out\"\n")
                               .arg(record);
    const QString tool = root.writeFile(QStringLiteral("usr/lib/kavora/dedup/kavora_ver_001"), script.toUtf8());
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
}

QVariantMap loginOf(const QString &account, const QString &password)
{
    return {{QStringLiteral("Username"), account},
            {QStringLiteral("EPassword"), KVStringExtensions::encryptedString(password)},
            {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")}};
}

} // namespace

// Her last sign-in on this computer may be to another of her accounts
// ("bea"). The download of ann's mirror, which every holder's backups of
// ann trust, must still ask the service as ann: with the last sign-in when
// it is ann's, else with ann's own login details, and not at all when she
// keeps none. Before, it took the last sign-in whatever account it named,
// so bea's index was written into ann's mirror. Root keeps ann's private
// key, and the run is handed it under ann's name however her file spells
// the account.
TEST(MirrorDownloadLogin, TheDownloadAsksAsItsOwnAccountWhateverAccountHerLastSignInNames)
{
    struct Case
    {
        const char *name;
        QString last;
        QString own; // the account ann's own login details name; empty: none
        QString signedIn; // what the tool was signed in with; empty: never run
        KVServerDatabaseDownloader::Outcome outcome;
    };
    using Outcome = KVServerDatabaseDownloader::Outcome;
    const QList<Case> cases = {
        {"last sign-in is ann's", QStringLiteral("ann"), QString(), QStringLiteral("ann@127.0.0.1::home/ ann-pw anns-key"),
         Outcome::Complete},
        {"last sign-in is ANN's", QStringLiteral("ANN"), QString(), QStringLiteral("ann@127.0.0.1::home/ ANN-pw anns-key"),
         Outcome::Complete},
        {"last sign-in is bea's, ann's own details kept", QStringLiteral("bea"), QStringLiteral("ann"),
         QStringLiteral("ann@127.0.0.1::home/ ann-own-pw anns-key"), Outcome::Complete},
        {"last sign-in is bea's, ann's own details spell ANN", QStringLiteral("bea"), QStringLiteral("ANN"),
         QStringLiteral("ann@127.0.0.1::home/ ann-own-pw anns-key"), Outcome::Complete},
        {"last sign-in is bea's, no details of ann", QStringLiteral("bea"), QString(), QString(), Outcome::NotStarted},
        {"last sign-in is bea's, ann's file names bea", QStringLiteral("bea"), QStringLiteral("bea"), QString(), Outcome::NotStarted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const TestUser user = installTestUser(root);
        const QString record = root.filePath(QStringLiteral("record"));
        ASSERT_TRUE(QDir().mkpath(record));
        ASSERT_EQ(::chmod(QFile::encodeName(record).constData(), 0777), 0);
        installRecordingTool(root, record);
        const QString keyFolder = TRLocalizedPath(QStringLiteral("RootUserFolder"), {QStringLiteral("ann")});
        ASSERT_TRUE(QDir().mkpath(keyFolder));
        ASSERT_TRUE(KVStringExtensions::saveToFile(KVStringExtensions::encryptedString(QStringLiteral("anns-key")),
                                                   keyFolder + QStringLiteral("/D3E9A0E3B5H5C2O0")));
        // Root's record holds ann for her, as the service names accounts: ignoring case.
        KVAccountKeyRead::setHolderCheck([&](uid_t uid, const QString &account) {
            return uid == user.uid && account.compare(QStringLiteral("ann"), Qt::CaseInsensitive) == 0;
        });
        const QString last = TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {user.home});
        ASSERT_TRUE(QDir().mkpath(QFileInfo(last).path()));
        for (const char *folder : {"/.local", "/.local/share", "/.local/share/kavora"})
            ASSERT_EQ(::chown(QFile::encodeName(user.home + QLatin1String(folder)).constData(), user.uid, user.gid), 0);
        ASSERT_TRUE(PropertyList::writeFile(last, loginOf(c.last, c.last + QStringLiteral("-pw"))));
        if (!c.own.isEmpty()) {
            const QString own = TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {user.home, QStringLiteral("ann")});
            ASSERT_TRUE(QDir().mkpath(QFileInfo(own).path()));
            ASSERT_EQ(::chown(QFile::encodeName(QFileInfo(own).path()).constData(), user.uid, user.gid), 0);
            ASSERT_TRUE(PropertyList::writeFile(own, loginOf(c.own, QStringLiteral("ann-own-pw"))));
        }
        auto mirror = std::make_shared<KVServerDatabaseController>(QStringLiteral("ann"), user.name);
        ASSERT_TRUE(mirror->initializeAccountServerDatabase(true));

        KVServerDatabaseDownloader downloader(QStringLiteral("ann"), user.name, mirror);
        downloader.setProfileHome(user.home);
        EXPECT_EQ(downloader.main(), c.outcome);
        EXPECT_EQ(QString::fromUtf8(fileBytes(record + QStringLiteral("/signed-in"))).trimmed(), c.signedIn);
        KVAccountKeyRead::setHolderCheck({});
    }
}

// The account's downloads are cancelled while the tool reads a page (the
// deduplication setting was switched off, and the canceller removes the
// mirror folder's files next): the page the tool answers after the cancel
// is not taken and the download writes no file of the account any more,
// not its row id and not the page's rows.
TEST(MirrorDownloadCancel, APageTheToolAnswersAfterTheCancelIsNotTakenAndNoFileIsWritten)
{
    TempRoot root;
    const TestUser user = installTestUser(root);
    const QString hold = root.filePath(QStringLiteral("hold"));
    ASSERT_TRUE(QDir().mkpath(hold));
    ASSERT_EQ(::chmod(QFile::encodeName(hold).constData(), 0777), 0);
    installHeldTool(root, hold);
    const QString login = TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {user.home});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(login).path()));
    // Her folders stay hers: the tool's work folder is made below them with her rights.
    for (const char *folder : {"/.local", "/.local/share", "/.local/share/kavora"})
        ASSERT_EQ(::chown(QFile::encodeName(user.home + QLatin1String(folder)).constData(), user.uid, user.gid), 0);
    ASSERT_TRUE(PropertyList::writeFile(login,
                                        QVariantMap{{QStringLiteral("Username"), QStringLiteral("ann")},
                                                    {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")}}));
    auto mirror = std::make_shared<KVServerDatabaseController>(QStringLiteral("ann"), user.name);
    ASSERT_TRUE(mirror->initializeAccountServerDatabase(true));
    const QString rowId = TRLocalizedPath(QStringLiteral("AccountDBLastRowIDDetails"), {QStringLiteral("ann")});

    KVServerDatabaseDownloader downloader(QStringLiteral("ann"), user.name, mirror);
    downloader.setProfileHome(user.home);
    auto outcome = std::async(std::launch::async, [&] { return downloader.main(); });
    const auto ended = [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(hold + QStringLiteral("/started")) || ended(); }, 60000));
    ASSERT_FALSE(ended()) << "the download ended before its tool ran: " << int(outcome.get());
    downloader.cancel();
    ASSERT_TRUE(QFile(hold + QStringLiteral("/release")).open(QIODevice::WriteOnly));
    EXPECT_EQ(outcome.get(), KVServerDatabaseDownloader::Outcome::Cancelled);
    EXPECT_FALSE(QFile::exists(rowId)) << fileBytes(rowId).constData();
    SqlDatabase db;
    ASSERT_TRUE(db.open(mirror->accountDBPath(), nullptr, KVDatabaseKey::databaseKey()));
    EXPECT_TRUE(db.query(QStringLiteral("SELECT NAME FROM trfile")).isEmpty()) << "the page after the cancel was taken";
}

// The gate between a download's writes and its cancel: a write runs until
// the cancel, never after it, and one that had begun is over before the
// cancel returns.
TEST(MirrorDownloadCancel, AWriteThatBeganIsOverBeforeTheCancelReturnsAndNoneRunsAfter)
{
    KVDownloadCancelGate gate;
    int runs = 0;
    EXPECT_TRUE(gate.write([&] { ++runs; }));
    std::promise<void> inWrite;
    std::promise<void> release;
    std::atomic<bool> writeOver = false;
    auto writer = std::async(std::launch::async, [&] {
        return gate.write([&] {
            inWrite.set_value();
            release.get_future().wait();
            writeOver = true;
        });
    });
    inWrite.get_future().wait();
    auto canceller = std::async(std::launch::async, [&] {
        gate.cancel();
        return writeOver.load();
    });
    EXPECT_NE(canceller.wait_for(std::chrono::milliseconds(50)), std::future_status::ready)
        << "the cancel did not wait for the write that ran";
    release.set_value();
    EXPECT_TRUE(writer.get());
    EXPECT_TRUE(canceller.get()) << "the cancel returned while a write ran";
    EXPECT_FALSE(gate.write([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}
