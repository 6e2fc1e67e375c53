/*
 * Checks how a bandwidth limit travels from the daemon's preference file to the small file an
 * engine's tool reads, and from there into rsync options. Tests write settings and an idle marker
 * below a temporary root, call inititalizeBandwidthThrottle or resetBandwidthThrottle, and then
 * read the engine file back. Changing the settings or the marker is therefore only half a step:
 * the file is compared after the throttle has been told to write it again. Other tests cover
 * storing a limit for one account, the waits read from the same preferences, and objects planted
 * where the rate files belong.
 */
#include "KavoraDaemon/CoreOperation/KavoraBandwidthThrottle.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationMainController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/PipeReaders.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a new fixture, so no preference file, idle marker or engine file is left over
// from another test.
class BandwidthThrottleTest : public ::testing::Test
{
protected:
    BandwidthThrottleTest()
    {
        // The throttle is given a path inside op, and the idle marker goes into var/lib/kavora, so
        // both folders are made before any test writes.
        QDir().mkpath(root.filePath(QStringLiteral("op")));
        QDir().mkpath(root.filePath(QStringLiteral("var/lib/kavora")));
        throttle.setBandwidthThrottleEngineFilePath(root.filePath(QStringLiteral("op/TRThrottle")));
        // The account name picks the entry in the preferences that may override the top level; the
        // tests store it as "alice", beside a foreign "bob".
        throttle.setUserName(QStringLiteral("alice"));
        throttle.setProfileHomeFolder(root.filePath(QStringLiteral("home/tester")));
    }

    // Hands over the complete map, with account entries as nested maps beside the top-level keys.
    // A test lists every key it relies on.
    void setPreferences(const QVariantMap &preferences) const
    {
        PropertyList::writeFile(KavoraBandwidthThrottle::daemonPreferencePath(), preferences);
    }

    // Idle is expressed by the marker's presence alone, so its content stays empty and leaving the
    // idle state means removing the file. Removing a marker that is not there does no harm, as the
    // result is not checked.
    void setIdle(bool idle) const
    {
        if (idle)
            root.writeFile(QStringLiteral("var/lib/kavora/SystemIdleState"), "");
        else
            QFile::remove(KavoraBandwidthThrottle::idleMarkerPath());
    }

    // An absent or unreadable file yields "<missing>", which keeps it apart from a file that
    // exists but is empty.
    QString fileValue() const
    {
        QFile file(throttle.bandwidthThrottleEngineFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }

    // A pause writes "-1", a settings change while paused keeps it, and
    // the resume writes the value given.
    void expectHeldUntilResumedWith(const QString &resumed)
    {
        throttle.pauseBandwidthThrottle();
        EXPECT_EQ(fileValue(), QStringLiteral("-1"));
        throttle.resetBandwidthThrottle(1); // a settings change while paused
        EXPECT_EQ(fileValue(), QStringLiteral("-1"));
        throttle.resetBandwidthThrottle(0); // resumed
        EXPECT_EQ(fileValue(), resumed);
    }

    // Declared before the throttle, so the temporary tree is built first and taken down last.
    TempRoot root;
    KavoraBandwidthThrottle throttle;
};

TEST_F(BandwidthThrottleTest, EnabledThrottleFollowsTheIdleState)
{
    // Three different limits show which key was used: 40 when idle, 70 when in use, and 90 only if
    // the enabling key were ignored.
    setPreferences({{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleForIdleKey", 40},
                    {"BandwidthThrottleAutoPauseKey", 70}, {"BandwidthThrottleKey", 90}});
    setIdle(true);
    throttle.inititalizeBandwidthThrottle();
    EXPECT_EQ(fileValue(), QStringLiteral("40"));
    EXPECT_EQ(throttle.throttleDictionary().value("throttleKey").toString(), QStringLiteral("BandwidthThrottleForIdleKey"));
    setIdle(false);
    // The marker is gone, but the comparison needs this call first: it chooses the key anew and
    // turns 40 into 70.
    throttle.resetBandwidthThrottle(0);
    EXPECT_EQ(fileValue(), QStringLiteral("70"));
    EXPECT_EQ(throttle.throttleDictionary().value("throttleKey").toString(), QStringLiteral("BandwidthThrottleAutoPauseKey"));
}

TEST_F(BandwidthThrottleTest, DisabledThrottleUsesThePlainSettingAndDefaults)
{
    // No preferences exist yet, so the file must receive the default of 100.
    throttle.inititalizeBandwidthThrottle();
    EXPECT_EQ(fileValue(), QStringLiteral("100"));
    // The enabling key is missing, which counts as disabled: although the machine is idle, 60 is
    // expected and the idle limit of 40 is passed over.
    setPreferences({{"BandwidthThrottleKey", 60}, {"BandwidthThrottleForIdleKey", 40}});
    setIdle(true);
    throttle.resetBandwidthThrottle(0);
    EXPECT_EQ(fileValue(), QStringLiteral("60"));
}

// A limit chosen on the application's progress panel lands under the key
// in force of the account's own entry (seeded from the top level), leaves
// other accounts alone, and the running operation's file takes it at once.
TEST_F(BandwidthThrottleTest, AChosenLimitIsStoredUnderTheKeyInForceOfTheAccount)
{
    const QVariantMap bob{{"BandwidthThrottleKey", 10}};
    const struct
    {
        const char *what;
        QVariantMap before;
        bool idle;
        const char *key;
        // The account's complete entry after the store. In the second case the top level's
        // enabling key is copied, 70 becomes 35, and bob's nested map must not be copied along.
        QVariantMap entryAfter;
    } cases[] = {
        {"no file", {}, false, "BandwidthThrottleKey", {{"BandwidthThrottleKey", 35}}},
        {"top level switched on, in use",
         {{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleAutoPauseKey", 70}, {"bob", bob}},
         false,
         "BandwidthThrottleAutoPauseKey",
         {{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleAutoPauseKey", 35}}},
        {"own entry switched on, idle",
         {{"alice", QVariantMap{{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleForIdleKey", 40}, {"Other", 1}}}, {"bob", bob}},
         true,
         "BandwidthThrottleForIdleKey",
         {{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleForIdleKey", 35}, {"Other", 1}}},
    };
    for (const auto &c : cases) {
        // Without this, entries stored by the case before would decide the key in force for the
        // next one.
        QFile::remove(KavoraBandwidthThrottle::daemonPreferencePath());
        // An empty map stands for no file at all, which is a different start from a file holding
        // no settings.
        if (!c.before.isEmpty())
            setPreferences(c.before);
        setIdle(c.idle);
        // The key is not passed in but reported back: with the throttle enabled and the machine
        // idle, for example, the result names BandwidthThrottleForIdleKey.
        const KavoraBandwidthThrottle::Stored stored = KavoraBandwidthThrottle::storeChosenBandwidthThrottleValue("alice", "35");
        EXPECT_EQ(stored.error, QString()) << c.what;
        EXPECT_EQ(stored.key, QLatin1String(c.key)) << c.what;
        const QVariantMap after = PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath()).toMap();
        EXPECT_EQ(after.value("alice").toMap(), c.entryAfter) << c.what;
        // Where the case had no bob, a missing value turns into an empty map, so this also fails
        // if an entry for him appears.
        EXPECT_EQ(after.value("bob").toMap(), c.before.contains("bob") ? bob : QVariantMap()) << c.what;
        throttle.resetBandwidthThrottle(0);
        EXPECT_EQ(fileValue(), QStringLiteral("35")) << c.what;
    }
}

TEST_F(BandwidthThrottleTest, AChosenLimitOutsideOneToAHundredIsRefusedAndNothingWritten)
{
    setPreferences({{"BandwidthThrottleKey", 55}});
    // Covers the nearest whole numbers beyond both ends (0 and 101), the pause value -1, a
    // fraction, a word and an invalid variant.
    for (const QVariant &bad : {QVariant("0"), QVariant("101"), QVariant("-1"), QVariant("50.5"), QVariant("fast"), QVariant()}) {
        const KavoraBandwidthThrottle::Stored stored = KavoraBandwidthThrottle::storeChosenBandwidthThrottleValue("alice", bad);
        EXPECT_FALSE(stored.error.isEmpty()) << bad.toString().toStdString();
    }
    // Account entries and top-level settings share one map. An account of this name would put its
    // entry where the limit of 55 stands.
    EXPECT_FALSE(KavoraBandwidthThrottle::storeChosenBandwidthThrottleValue("BandwidthThrottleKey", 20).error.isEmpty())
        << "a setting's name is no account";
    // Comparing the whole map also catches an empty entry for alice left behind by a refused call.
    EXPECT_EQ(PropertyList::readFile(KavoraBandwidthThrottle::daemonPreferencePath()).toMap(), (QVariantMap{{"BandwidthThrottleKey", 55}}));
}

TEST_F(BandwidthThrottleTest, AccountEntryWinsAndOtherAccountsAreIgnored)
{
    // With no entry for alice the top level's 55 applies, and bob's 10 must not be taken instead;
    // once she has an entry, her 25 wins over the same 55.
    setPreferences({{"bob", QVariantMap{{"BandwidthThrottleKey", 10}}}, {"BandwidthThrottleKey", 55}});
    EXPECT_EQ(throttle.getBandwidthThrottleVale(), QStringLiteral("55"));
    setPreferences({{"alice", QVariantMap{{"BandwidthThrottleKey", 25}}}, {"BandwidthThrottleKey", 55}});
    EXPECT_EQ(throttle.getBandwidthThrottleVale(), QStringLiteral("25"));
}

TEST_F(BandwidthThrottleTest, PauseHoldsMinusOneUntilResume)
{
    setPreferences({{"BandwidthThrottleKey", 60}});
    throttle.inititalizeBandwidthThrottle();
    expectHeldUntilResumedWith(QStringLiteral("60"));
}

// A restore's file holds it and nothing else: the backup limits of the
// settings, busy or idle, never reach it.
TEST_F(BandwidthThrottleTest, ARestoresHoldFileHoldsPauseOrNoLimitWhateverTheSettings)
{
    // Set ahead of the first write, because that write must already give 100 and not a backup
    // limit.
    throttle.setHoldOnly(true);
    // None of the limits is 100, so a leak would be visible: 20 while in use, 30 once idle, or 10
    // from the plain key.
    setPreferences({{"EnableBandwidthThrottleKey", true}, {"BandwidthThrottleForIdleKey", 30},
                    {"BandwidthThrottleAutoPauseKey", 20}, {"BandwidthThrottleKey", 10}});
    throttle.inititalizeBandwidthThrottle();
    EXPECT_EQ(fileValue(), QStringLiteral("100"));
    setIdle(true);
    throttle.resetBandwidthThrottle(0); // the machine went idle
    EXPECT_EQ(fileValue(), QStringLiteral("100"));
    expectHeldUntilResumedWith(QStringLiteral("100"));
    // The folder already ends in a slash, and the joined path must not gain a second one.
    EXPECT_EQ(KavoraBandwidthThrottle::filePathInFolder(QStringLiteral("/w/Operation/Restore/")),
              QStringLiteral("/w/Operation/Restore/TRThrottle"));
}

TEST_F(BandwidthThrottleTest, UploadRateOptionOnlyFromANonEmptyFile)
{
    EXPECT_FALSE(throttle.getBandwidthUploadRateValue().has_value());
    const QString path = throttle.uploadRateFilePath();
    if (path.isEmpty())
        GTEST_SKIP() << "the path registry has no BandwidthRate entry";
    // The constructor does not make this folder, and opening the file for writing would fail
    // without it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Opening for writing created the file, and closing it at once leaves it empty, which must
    // give no option just as a missing file does.
    file.close();
    EXPECT_FALSE(throttle.getBandwidthUploadRateValue().has_value());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("512");
    file.close();
    EXPECT_EQ(throttle.getBandwidthUploadRateValue().value_or(QString()), QStringLiteral("--bwrate=512"));
}

TEST_F(BandwidthThrottleTest, RsyncLimitForEnginesStartedLater)
{
    KavoraCoreOperationEnginesController pool;
    // The table holds an unrelated argument beforehand, to show that adding Mbwlimit leaves the
    // other entries in place.
    pool.setEngineArguments({{QStringLiteral("MCluPath"), QStringLiteral("tool")}});
    setPreferences({{"BandwidthThrottleKey", 50}});
    throttle.inititalizeBandwidthThrottle();
    throttle.SetLatestBandwidthThrottleValueForRsync(pool);
    EXPECT_EQ(pool.engineArguments().value(QStringLiteral("Mbwlimit")), QStringLiteral("--bwlimit=16383"));
    EXPECT_EQ(pool.engineArguments().value(QStringLiteral("MCluPath")), QStringLiteral("tool"));
}

} // namespace

// Waits the daemon's settings may shorten for tests: a whole number of 0
// or more is taken, anything else leaves the usual wait.
TEST_F(BandwidthThrottleTest, DaemonSettingsOfWaitsTakeOnlyWholeNumbersOfZeroOrMore)
{
    // Both defaults are read before any preferences are written, so they are the values a refused
    // setting must fall back to.
    const qint64 retryDefault = KavoraCoreOperationEnginesController::engineRetryWaitSeconds();
    const qint64 progressDefault = KavoraCoreOperationMainController::progressIntervalMsecs();
    EXPECT_EQ(progressDefault, KavoraCoreOperationMainController::kProgressIntervalMsecs);
    const struct
    {
        QVariant setting;
        bool taken;
    } cases[] = {{0, true}, {40, true}, {QStringLiteral("7"), true}, {-1, false}, {QStringLiteral("soon"), false}};
    for (const auto &entry : cases) {
        setPreferences({{"EngineRetryWaitSeconds", entry.setting}, {"ProgressIntervalMsecs", entry.setting}});
        // Text "7" converts to 7. "soon" converts to 0, but that 0 is not compared because the
        // entry is marked as not taken and the default is expected.
        const qint64 value = entry.setting.toLongLong();
        EXPECT_EQ(KavoraCoreOperationEnginesController::engineRetryWaitSeconds(), entry.taken ? value : retryDefault)
            << entry.setting.toString().toStdString();
        EXPECT_EQ(KavoraCoreOperationMainController::progressIntervalMsecs(), entry.taken ? value : progressDefault)
            << entry.setting.toString().toStdString();
    }
}

// The upload-rate file and the engines' limit file lie in the user's own
// folders and the daemon reads them with its rights: what she puts there in
// place of a short plain file is not read, neither through a link (its text
// would reach her tool's arguments) nor from a pipe (the operation's set-up
// would wait on it for good), nor when it is large.
TEST_F(BandwidthThrottleTest, WhatTheUserPutsInPlaceOfTheRateFilesIsNotRead)
{
    const QString rateFile = throttle.uploadRateFilePath();
    ASSERT_FALSE(rateFile.isEmpty());
    const QString limitFile = throttle.bandwidthThrottleEngineFilePath();
    QDir().mkpath(QFileInfo(rateFile).path());
    const QString secret = root.filePath(QStringLiteral("var/lib/kavora/secret"));
    // The text is a plausible limit on purpose: if a link were followed, it would show up as an
    // option such as --bwrate=50 instead of passing for unusable content.
    root.writeFile(QStringLiteral("var/lib/kavora/secret"), "50");
    // The option built for 0 is what the reader must fall back to when it takes nothing from the
    // limit file.
    const QString defaultLimit = KavoraBandwidthThrottle::rsyncBandwidthLimitOption(0);

    enum class Planted { LinkToRootsFile, HardLinkToRootsFile, Pipe, LargeFile };
    for (const Planted planted : {Planted::LinkToRootsFile, Planted::HardLinkToRootsFile, Planted::Pipe, Planted::LargeFile}) {
        SCOPED_TRACE(int(planted));
        for (const QString &path : {rateFile, limitFile}) {
            // Clears what the previous round planted, since neither a link nor a pipe can be
            // created at a name already in use. Removing a link leaves the secret itself intact.
            QFile::remove(path);
            const QByteArray name = QFile::encodeName(path);
            switch (planted) {
            case Planted::LinkToRootsFile:
                ASSERT_TRUE(QFile::link(secret, path));
                break;
            case Planted::HardLinkToRootsFile:
                // A hard link is a regular file under a second name, so refusing symbolic links
                // alone would not keep it out.
                ASSERT_EQ(::link(QFile::encodeName(secret).constData(), name.constData()), 0);
                break;
            case Planted::Pipe:
                // Nobody writes to this pipe, so an ordinary blocking open for reading would not
                // return.
                ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
                break;
            case Planted::LargeFile: {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // Begins with a usable "50" and is then extended to 64 MiB, so a reader that
                // looked only at the beginning would wrongly accept it.
                ASSERT_TRUE(file.write("50") == 2 && file.resize(qint64(64) << 20));
                break;
            }
            }
        }
        // Runs on its own thread so the test can notice a blocked read. The future's destructor
        // waits for that thread too, so a held reader must be let go before the test can end.
        auto read = std::async(std::launch::async, [this] {
            return std::make_pair(throttle.getBandwidthUploadRateValue(), throttle.rsyncBandwidthLimitFromFile());
        });
        EXPECT_TRUE(endedWithoutWaitingOnPipes(read, {rateFile, limitFile}, std::chrono::seconds(20)))
            << "the operation's set-up waited on what stands at the files";
        const auto [rate, limit] = read.get();
        EXPECT_FALSE(rate.has_value()) << qPrintable(rate.value_or(QString()));
        EXPECT_EQ(limit, defaultLimit);
    }
}
