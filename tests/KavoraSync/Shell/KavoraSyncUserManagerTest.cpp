#include "KavoraSync/Shell/KVSMultipleACManager.h"
#include "KavoraSync/Database/KVDatabaseWrapper.h"
#include "KavoraSync/Shell/KavoraSyncUserManager.h"
#include "tests/Support/SpinUntil.h"
#include "KavoraSync/Shell/SupportFilePaths.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "tests/Support/TempRoot.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The items the file manager hears as shared: the account's own rows, below
// the sync folder, each as its local path; a name that climbs out of the
// folder or is not rooted is left out, and so are other owners' rows.
TEST(SyncSharedItems, TheAccountsOwnSharesBelowTheSyncFolderAreItsLocalPaths)
{
    TempRoot root;
    const QString folder = root.path() + QStringLiteral("/db");
    const QString syncRoot = root.path() + QStringLiteral("/Devar Ereze");
    const struct {
        const char *display;
        const char *owner;
        bool listed;
    } rows[] = {
        {"/Docs/a.txt", "alice", true}, {"/Photos", "alice", true},    {"/", "alice", true},
        {"/../outside", "alice", false}, {"/Docs/../../up", "alice", false}, {"relative", "alice", false},
        {"/Theirs", "bob", false},
    };
    KVDatabaseWrapper layer;
    QStringList expected;
    for (const auto &row : rows) {
        const QString display = QString::fromUtf8(row.display);
        ASSERT_TRUE(layer.addRowToSharedDbAtPath(folder, {{QStringLiteral("DisplayPath"), display},
                                                          {QStringLiteral("Owner"), QString::fromUtf8(row.owner)}}))
            << row.display;
        if (row.listed)
            expected.append(QDir::cleanPath(syncRoot + QLatin1Char('/') + display));
    }
    expected.sort();
    EXPECT_EQ(KVSMultipleACManager::sharedItems(folder, QStringLiteral("alice"), syncRoot), expected);
    EXPECT_TRUE(KVSMultipleACManager::sharedItems(folder, QStringLiteral("carol"), syncRoot).isEmpty());
    EXPECT_TRUE(KVSMultipleACManager::sharedItems(root.path() + QStringLiteral("/none"), QStringLiteral("alice"), syncRoot)
                    .isEmpty());
}

// The file-manager extension's link passes the extension's requests on,
// but not an answer to the support installation's question: a "Yes" there
// would start an account the user never agreed to in the monitor.
TEST(SyncFinderLink, PassesTheExtensionsRequestsButNotTheSupportInstallationsAnswer)
{
    struct Engine : MessageSendingDelegate
    {
        QList<int> heard;
        void didReceiveIPCMessage(const QVariantList &message) override { heard.append(message.value(1).toString().toInt()); }
    } engine;
    KVSFinderLinkDelegate link(engine);
    const auto message = [](const QVariant &payload, int type) {
        return QVariantList{payload, QString::number(type), QStringLiteral("SyncFD"), QStringLiteral("SyncDF")};
    };
    link.didReceiveIPCMessage(message(QString(), KVSMultipleACManager::kFinderReady));
    link.didReceiveIPCMessage(message(QStringList{QStringLiteral("syncer"), QStringLiteral("Yes")},
                                      KVSMultipleACManager::kVerifySyncAnswer));
    link.didReceiveIPCMessage(message(QStringLiteral("/home/alice/Docs"), KVSMultipleACManager::kShareItem));
    EXPECT_EQ(engine.heard, (QList<int>{KVSMultipleACManager::kFinderReady, KVSMultipleACManager::kShareItem}));
}

class SyncProcessDelegate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mRoot.writeFile("etc/passwd", "alice:x:1000:1000::/home/alice:/bin/sh\nbob:x:1001:1001::/home/bob:/bin/sh\n");
        qputenv("KAVORA_CONSOLE_USER", "alice");
        SyncTrace::setWriter([this](SyncTrace::Kind, const QString &line, bool) {
            QMutexLocker lock(&mLock);
            mTraces.append(line);
        });
    }
    void TearDown() override
    {
        SyncTrace::setWriter(nullptr);
        qunsetenv("KAVORA_CONSOLE_USER");
    }

    std::unique_ptr<KavoraSyncUserManager> makeManager(SyncProcessTiming timing = SyncProcessTiming())
    {
        return std::make_unique<KavoraSyncUserManager>(
            [this](int status) {
                QMutexLocker lock(&mLock);
                mExits.append(status);
            },
            timing);
    }
    QList<int> exits()
    {
        QMutexLocker lock(&mLock);
        return mExits;
    }
    bool traced(const QString &text)
    {
        QMutexLocker lock(&mLock);
        return mTraces.contains(text);
    }

    TempRoot mRoot;
    QMutex mLock;
    QList<int> mExits;
    QStringList mTraces;
};

} // namespace

TEST_F(SyncProcessDelegate, TakesTheConsoleUserAndEndsWhenAnotherTakesIt)
{
    auto manager = makeManager();
    EXPECT_EQ(manager->presentConsoleUser(), "alice");
    ASSERT_NE(manager->accountManager("alice"), nullptr);
    manager->didConsoleUserChanged("alice");
    manager->didConsoleUserChanged("");
    manager->didConsoleUserChanged("loginwindow");
    EXPECT_TRUE(exits().isEmpty());
    manager->didConsoleUserChanged("bob");
    EXPECT_EQ(exits(), QList<int>{1});
    EXPECT_EQ(manager->accountManager("bob"), nullptr);
    EXPECT_TRUE(traced("Console User Changed so restarting damon"));
}

TEST_F(SyncProcessDelegate, StartingAtTheLoginScreenWaitsForARealUser)
{
    qputenv("KAVORA_CONSOLE_USER", "loginwindow");
    auto manager = makeManager();
    EXPECT_EQ(manager->accountManager("loginwindow"), nullptr);
    manager->didConsoleUserChanged("bob");
    EXPECT_NE(manager->accountManager("bob"), nullptr);
    EXPECT_TRUE(exits().isEmpty());
}

TEST_F(SyncProcessDelegate, RestartsOnceADay)
{
    SyncProcessTiming timing;
    timing.restartAfterMs = 20;
    auto manager = makeManager(timing);
    EXPECT_TRUE(spinUntil([&] { return !exits().isEmpty(); }));
    EXPECT_EQ(exits(), QList<int>{1});
    EXPECT_TRUE(traced("Restarted Damon after 24 hours"));
}

TEST_F(SyncProcessDelegate, LanguageChangeStoresTheOrderAndEndsWithZero)
{
    SyncProcessTiming timing;
    timing.languageExitDelayMs = 10;
    auto manager = makeManager(timing);
    struct Case
    {
        QVariantMap info;
        QStringList order;
    };
    const QList<Case> cases = {{{{"language", "de"}}, {"de", "en", "fr", "es"}},
                               {{{"language", "xx"}}, {"en", "fr", "de", "es"}},
                               {{}, {"en", "fr", "de", "es"}}};
    for (const Case &c : cases) {
        const qsizetype before = exits().size();
        manager->changeLanguage(c.info);
        EXPECT_EQ(UserDefaults::standardUserDefaults()->value("AppleLanguages").toStringList(), c.order);
        EXPECT_TRUE(spinUntil([&] { return exits().size() == before + 1; }));
        EXPECT_EQ(exits().last(), 0);
    }
    EXPECT_TRUE(traced("language changed to German"));
}

TEST_F(SyncProcessDelegate, TraceFilesAreCutToTheirLastPartPastOneMegabyte)
{
    SupportFilePaths paths;
    paths.setConsoleUserName("alice");
    const QString daemonTrace = paths.pathForApplicationFile(20);
    const QString sessionLog = paths.pathForApplicationFile(21);
    QDir().mkpath(QFileInfo(daemonTrace).absolutePath());
    QByteArray big(KavoraSyncUserManager::kTruncateAbove + 1, 'a');
    big.replace(big.size() - KavoraSyncUserManager::kKeepBytes, KavoraSyncUserManager::kKeepBytes,
                QByteArray(KavoraSyncUserManager::kKeepBytes, 'z'));
    const QByteArray exact(KavoraSyncUserManager::kTruncateAbove, 'b');
    for (const auto &[path, content] : QList<std::pair<QString, QByteArray>>{{daemonTrace, big}, {sessionLog, exact}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    auto manager = makeManager();
    QFile cut(daemonTrace);
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    EXPECT_EQ(cut.readAll(), QByteArray(KavoraSyncUserManager::kKeepBytes, 'z'));
    EXPECT_EQ(QFileInfo(sessionLog).size(), KavoraSyncUserManager::kTruncateAbove);
}

TEST_F(SyncProcessDelegate, ProgramStartsForTheConsoleUser)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KAVORA_ROOT", mRoot.path());
    environment.insert("KAVORA_CONSOLE_USER", "alice");
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationDirPath() + "/../../../KavoraSync/KavoraSyncDaemon", {});
    ASSERT_TRUE(program.waitForStarted());
    SupportFilePaths paths;
    paths.setConsoleUserName("alice");
    const QString trace = paths.pathForApplicationFile(20);
    const bool started = spinUntil([&] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("KVSMultipleACManager initWithDetails: alice");
    }, 5000);
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(started);
}
