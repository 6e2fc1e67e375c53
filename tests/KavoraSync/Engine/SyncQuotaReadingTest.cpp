// Where a quota reading is kept: the sync details (under the lock the
// application takes too) and the login details, or the login details alone
// while sync does not go on; when the account counts as full; and that the
// cycle's first request, made as it starts, is answered.
#include "KavoraSync/Engine/SyncQuotaReader.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

TEST(SyncQuotaReading, AReadingGoesWhereSyncCanKeepIt)
{
    const QVariantMap reading{{QStringLiteral("USEDQUOTASIZE"), QStringLiteral("40")},
                              {QStringLiteral("TOTALQUOTASIZE"), QStringLiteral("100")}};
    const QVariantMap details{{QStringLiteral("stovasrvr"), QStringLiteral("server-2")}};
    const QVariantMap login{{QStringLiteral("username"), QStringLiteral("syncer")}};
    const auto with = [&reading](QVariantMap map) {
        map.insert(reading);
        return map;
    };
    const struct
    {
        const char *row;
        bool detailsThere, loginThere, evaluate;
        bool stored;
        QVariantMap detailsAfter, loginAfter; // empty: no such file
    } cases[] = {
        {"sync goes on", true, true, true, true, with(details), with(details)},
        {"sync goes on, no login details yet", true, false, true, true, with(details), with(details)},
        {"sync does not go on", true, true, false, true, details, with(login)},
        {"sync does not go on, no login details", true, false, false, false, details, {}},
        {"no details at all", false, false, false, false, {}, {}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString detailsFile = dir.filePath(QStringLiteral("details.plist"));
        const QString loginFile = dir.filePath(QStringLiteral("login/login.plist"));
        if (c.detailsThere)
            ASSERT_TRUE(PropertyList::writeFile(detailsFile, details));
        if (c.loginThere) {
            ASSERT_TRUE(PropertyList::writeFile(dir.filePath(QStringLiteral("login.plist")), login));
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("login"))));
            ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("login.plist")), loginFile));
        }
        EXPECT_EQ(SyncQuotaReader::storeReading(detailsFile, loginFile, c.evaluate, QStringLiteral("40"), QStringLiteral("100")),
                  c.stored)
            << c.row;
        EXPECT_EQ(PropertyList::readFile(detailsFile).toMap(), c.detailsAfter) << c.row;
        EXPECT_EQ(PropertyList::readFile(loginFile).toMap(), c.loginAfter) << c.row;
    }
}

TEST(SyncQuotaReading, AnAccountIsFullWhenItsUseRoundsToAllOfIt)
{
    const struct
    {
        qint64 used, total;
        bool full;
    } cases[] = {
        {100, 100, true}, {120, 100, true}, {995, 1000, true}, {994, 1000, false}, {0, 100, false}, {5, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncQuotaReader::isFull(c.used, c.total), c.full) << c.used << " of " << c.total;
}

// The cycle asks for its first reading as it starts; a reader whose thread
// was not up yet lost that request, and no reading came until a transfer
// run asked again. A tool that answers nothing makes the reading fail, which
// is an answer too.
TEST(SyncQuotaReading, ARequestMadeBeforeTheStartIsRead)
{
    for (const bool beforeStart : {true, false}) {
        SyncQuotaReader reader(60000, 60000);
        reader.setExecutorPath(QStringLiteral("/bin/true"));
        std::atomic<int> answers{0};
        if (beforeStart)
            reader.request(false);
        reader.start({[&answers](const QString &, const QString &) { ++answers; }, [&answers] { ++answers; }});
        if (!beforeStart)
            reader.request(false);
        QElapsedTimer waited;
        waited.start();
        while (answers == 0 && waited.elapsed() < 20000)
            QThread::msleep(10);
        QThread::msleep(200);
        EXPECT_EQ(answers, 1) << (beforeStart ? "asked before the start" : "asked after the start");
        reader.stop();
    }
}

} // namespace
