// A storage-tool run given up: one cancelled before it starts never starts
// its tool, and one cancelled while its tool waits for a server ends that
// tool at once and answers that it was cancelled; a search given up ends
// its run the same way.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ToolRunCancel, ARunGivenUpEndsItsToolAndSaysSo)
{
    AppTestEnvironment environment;
    const QString tool = TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    QDir().mkpath(QFileInfo(tool).path());
    QFile::remove(tool);
    ASSERT_TRUE(QFile::link(QStringLiteral(FAILING_CLIENT_PROGRAM), tool)) << qPrintable(tool);
    const QVariantMap user{{QStringLiteral("KavoraUsername"), QStringLiteral("acc")},
                           {QStringLiteral("serverName"), QStringLiteral("127.0.0.9")},
                           {QStringLiteral("Password"), QStringLiteral("x")}};
    const QVariantMap search{{QStringLiteral("filepath"), QStringLiteral("*report*")}, {QStringLiteral("rowid"), 0}};

    auto before = std::make_shared<KVDeviceCommand::Canceller>();
    before->cancel();
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(KVDeviceCommand::runNow(KVDeviceCommand::PagedSearch, search, user, before).error, KVDeviceCommand::kCancelledText);
    EXPECT_LT(took.elapsed(), 5000) << "no tool was started";

    auto during = std::make_shared<KVDeviceCommand::Canceller>();
    took.restart();
    KVDeviceCommand::Result result;
    std::atomic<bool> finished{false};
    std::thread run([&] {
        result = KVDeviceCommand::runNow(KVDeviceCommand::PagedSearch, search, user, during);
        finished = true;
    });
    QThread::msleep(300);
    EXPECT_FALSE(finished) << "the tool waits for its server";
    during->cancel();
    run.join();
    EXPECT_LT(took.elapsed(), 20000) << "the tool was ended, not waited for";
    EXPECT_EQ(result.error, KVDeviceCommand::kCancelledText);
    EXPECT_TRUE(result.output.isEmpty());
}
