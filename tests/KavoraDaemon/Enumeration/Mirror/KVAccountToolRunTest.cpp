#include "KavoraDaemon/Enumeration/KVAccountToolRun.h"
#include "KavoraDaemon/Foundations/KVAccountKeyRead.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/KavoraDaemon/OperationInputs/InputsTestSupport.h"
#include "tests/Support/PipeReaders.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

// The run's output and error files lie in the profile user's work folder,
// and her tool runs with her rights: whatever it (or she) leaves at their
// names is read only as a short plain file, so that a pipe does not hold the
// daemon's thread and a large sparse file does not fill its memory. Each
// name is gone after the run, so that the next run does not meet it.
TEST(AccountToolRunFiles, WhatTheToolLeavesAtItsFilesHoldsNeitherTheRunNorTheDaemonsMemory)
{
    TempRoot root;
    const TestUser user = installTestUser(root);
    // The login names the server, as every account's does: a run names its
    // server in the tool's remote argument.
    KVAccountToolRun run(user.home + QStringLiteral("/.local/share/kavora/acc"),
                         {{QStringLiteral("serverName"), QStringLiteral("storage.kavora.test")}}, KVProfileAccess::forUser(user.name));
    ASSERT_TRUE(run.prepare());
    const QString output = run.workFolder() + QStringLiteral("OutData.txt");
    const QString errors = run.workFolder() + QStringLiteral("ErrorData.txt");

    const struct
    {
        const char *what;
        const char *script; // $1: the output file, $2: the error file
        QString output;
        const char *inErrors;
    } cases[] = {
        {"plain files", "printf 'the answer' > \"$1\"; printf 'a warning' > \"$2\"", QStringLiteral("the answer"), "a warning"},
        {"a pipe at the output", "mkfifo \"$1\"", QString(), "is not read"},
        {"a pipe at the error file", "printf 'the answer' > \"$1\"; mkfifo \"$2\"", QStringLiteral("the answer"), "is not read"},
        {"a large sparse output", "truncate -s 300M \"$1\"", QString(), "larger than"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        auto ran = std::async(std::launch::async, [&] {
            return run.run(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), QString::fromLatin1(entry.script), QStringLiteral("sh"), output, errors}, output,
                           errors);
        });
        EXPECT_TRUE(endedWithoutWaitingOnPipes(ran, {output, errors}, std::chrono::seconds(60)))
            << "the run waited on what stands at its files";
        const KVAccountToolRun::Result result = ran.get();
        EXPECT_EQ(result.output, entry.output) << result.output.size();
        EXPECT_TRUE(result.errors.contains(QLatin1String(entry.inErrors))) << qPrintable(result.errors.left(300));
        EXPECT_FALSE(QFileInfo::exists(output) || QFileInfo(output).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(errors) || QFileInfo(errors).isSymLink());
    }
}

// Her sign-in details name the account, and root keeps each account's key:
// the key reaches her work folder only for an account the daemon's record
// says she signed in to. Otherwise the tool does not run and the reason is
// the run's error.
TEST(AccountToolRunFiles, RootsCopyOfAKeyGoesOnlyToAUserWhoSignedInToTheAccount)
{
    TempRoot root;
    const TestUser user = installTestUser(root);
    const QString keyFolder = TRLocalizedPath(QStringLiteral("RootUserFolder"), {QStringLiteral("bob")});
    ASSERT_TRUE(QDir().mkpath(keyFolder));
    ASSERT_TRUE(KVStringExtensions::saveToFile(KVStringExtensions::encryptedString(QStringLiteral("bobs-key")),
                                               keyFolder + QStringLiteral("/D3E9A0E3B5H5C2O0")));
    const QVariantMap login{{QStringLiteral("Username"), QStringLiteral("bob")},
                            {QStringLiteral("serverName"), QStringLiteral("storage.kavora.test")}};
    const QString work = user.home + QStringLiteral("/.local/share/kavora/bob/");
    const QString marker = work + QStringLiteral("ran");
    const QString script = QStringLiteral("cat \"$1\" > \"$2\"");

    const struct
    {
        const char *what;
        std::function<bool(uid_t, const QString &)> check; // empty: none set
        bool handed;
    } cases[] = {
        {"no record check set", {}, false},
        {"she never signed in to bob's account", [](uid_t, const QString &account) { return account == "ann"; }, false},
        {"she signed in to it", [&](uid_t uid, const QString &account) { return uid == user.uid && account == "bob"; }, true},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        KVAccountKeyRead::setHolderCheck(entry.check);
        KVAccountToolRun run(work, login, KVProfileAccess::forUser(user.name));
        ASSERT_TRUE(run.prepare());
        const QString key = run.privateKeyArgument();
        EXPECT_EQ(!key.isEmpty(), entry.handed) << qPrintable(key);
        const QString keyFile = key.mid(QStringLiteral("--pvt-key=").size());
        const KVAccountToolRun::Result result =
            run.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), keyFile, marker}, marker, QString());
        if (entry.handed) {
            EXPECT_EQ(result.output, QStringLiteral("bobs-key"));
        } else {
            EXPECT_TRUE(result.output.isEmpty()) << qPrintable(result.output);
            EXPECT_TRUE(result.errors.contains(QLatin1String("The private key of account \"bob\" is not read")))
                << qPrintable(result.errors);
        }
        EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("key")));
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
    KVAccountKeyRead::setHolderCheck({});
}

// The server of her login details goes into the tool's remote argument
// ("user@server::home/"): only a host name or plain address lets the tool
// run; any other text runs nothing, with the reason as the run's error.
TEST(AccountToolRunFiles, OnlyAServerThatIsAHostNameRunsTheTool)
{
    TempRoot root;
    const TestUser user = installTestUser(root);
    const QString work = user.home + QStringLiteral("/.local/share/kavora/acc/");
    const QString marker = work + QStringLiteral("ran");
    // "serverIP" is the server a retry after a failed name look-up puts
    // in place of "serverName"; the other one of each row is a host name.
    const struct
    {
        const char *field;
        const char *server;
        bool runs;
    } cases[] = {
        {"serverName", "storage.kavora.test", true},
        {"serverName", "127.0.0.1", true},
        {"serverName", "", false},
        {"serverName", "storage.kavora.test::travine/..", false},
        {"serverName", "storage.kavora.test/other", false},
        {"serverName", "someone@storage.kavora.test", false},
        {"serverName", "-e storage.kavora.test", false},
        {"serverName", "storage.kavora.test\n--rsh=touch", false},
        {"serverIP", "", true},
        {"serverIP", "127.0.0.1", true},
        {"serverIP", "storage.kavora.test::travine/..", false},
        {"serverIP", "-e storage.kavora.test", false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(std::string(entry.field) + " " + entry.server);
        QVariantMap login{{QStringLiteral("Username"), QStringLiteral("acc")}, {QStringLiteral("serverName"), QStringLiteral("storage.kavora.test")}};
        login.insert(QLatin1String(entry.field), QString::fromUtf8(entry.server));
        KVAccountToolRun run(work, login, KVProfileAccess::forUser(user.name));
        ASSERT_TRUE(run.prepare());
        const KVAccountToolRun::Result result =
            run.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf ran > \"$1\""), QStringLiteral("sh"), marker},
                    marker, QString());
        EXPECT_EQ(result.output == QLatin1String("ran"), entry.runs) << qPrintable(result.output);
        EXPECT_EQ(result.errors.contains(QLatin1String("The storage tool is not run: the server name of the login details is not "
                                                       "a host name or address")),
                  !entry.runs)
            << qPrintable(result.errors);
    }
}
