#include "KavoraDaemon/Foundations/KavoraAutoUnistaller.h"

#include "Platform/KavoraRoot.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <mutex>

namespace {

KernelFileEvent renamed(const char *from, const char *to, bool isFolder = true)
{
    KernelFileEvent event;
    event.kind = KernelFileEvent::Renamed;
    event.isFolder = isFolder;
    event.path1 = from;
    event.path2 = to;
    return event;
}

TEST(AutoUninstallerEvents, OnlyTheApplicationFolderMovedIntoATrashCounts)
{
    const QByteArray app = "/usr/share/kavora";
    KernelFileEvent created;
    created.kind = KernelFileEvent::FolderCreated;
    created.isFolder = true;
    created.path1 = app;
    const struct
    {
        const char *what;
        KernelFileEvent event;
        bool counts;
    } cases[] = {
        {"into a user's Trash", renamed("/usr/share/kavora", "/home/alice/.local/share/Trash/files/kavora"), true},
        {"into a volume's Trash", renamed("/usr/share/kavora", "/media/disk/.Trash-1000/files/kavora"), true},
        {"to the Desktop", renamed("/usr/share/kavora", "/home/alice/Desktop/kavora"), false},
        {"renamed in place", renamed("/usr/share/kavora", "/usr/share/.Trash-kavora"), false},
        {"another folder into the Trash", renamed("/usr/share/kavora2", "/root/.local/share/Trash/files/kavora2"), false},
        {"a file of that name", renamed("/usr/share/kavora", "/root/.local/share/Trash/files/kavora", false), false},
        {"a folder that only begins with it", renamed("/usr/share/kavora/x", "/root/.local/share/Trash/files/x"), false},
        {"a creation", created, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KavoraAutoUnistaller::isMoveToTrash(c.event, app), c.counts) << c.what;
}

class AutoUninstaller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hadConsoleUser = qEnvironmentVariableIsSet("KAVORA_CONSOLE_USER");
        consoleUser = qgetenv("KAVORA_CONSOLE_USER");
        qputenv("KAVORA_CONSOLE_USER", "alice");
        app = TRLocalizedString(QStringLiteral("ApplicationResourcesFolderPath"));
        ASSERT_TRUE(app.startsWith(root.path()));
        trash = KavoraRoot::path(QStringLiteral("/root/.local/share/Trash/files"));
        supportFolder = root.filePath(QStringLiteral("var/lib/kavora"));
        for (const QString &folder : {app, trash, supportFolder + QStringLiteral("/UninstallerSupport"),
                                      root.filePath(QStringLiteral("var/log/kavora"))})
            ASSERT_TRUE(QDir().mkpath(folder));
    }

    void TearDown() override
    {
        if (hadConsoleUser)
            qputenv("KAVORA_CONSOLE_USER", consoleUser);
        else
            qunsetenv("KAVORA_CONSOLE_USER");
    }

    QString daemonTrace() const
    {
        TRBackupProgressLogger::progressLogger()->flushAll();
        QFile file(TRLocalizedString(QStringLiteral("DaemonTraceFilePath")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString writeUninstaller(QFile::Permissions permissions)
    {
        KavoraAutoUnistaller probe(supportFolder);
        const QString program = root.writeFile(probe.uninstallerPath().mid(root.path().size() + 1), "#!/bin/sh\n");
        QFile::setPermissions(program, permissions);
        return program;
    }

    TempRoot root;
    bool hadConsoleUser = false;
    QByteArray consoleUser;
    QString app;
    QString trash;
    QString supportFolder;
};

TEST_F(AutoUninstaller, MovingTheApplicationIntoTheTrashStartsTheUninstallerOnce)
{
    const QString program = writeUninstaller(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther);
    std::mutex lock;
    QList<QStringList> launches;
    const auto launchCount = [&] {
        std::lock_guard guard(lock);
        return launches.size();
    };
    KavoraAutoUnistaller watcher(supportFolder);
    watcher.setLauncher([&](const QStringList &arguments, QString *) {
        std::lock_guard guard(lock);
        launches << arguments;
        return true;
    });
    EXPECT_TRUE(watcher.watchList().contains(trash));
    watcher.launchWather();

    // The watcher says when it watches; the move must come after that.
    ASSERT_TRUE(spinUntil([&] {
        return daemonTrace().contains(QLatin1String("***** Started watching to Kavora uninstall ********"));
    })) << qPrintable(daemonTrace());
    ASSERT_TRUE(QDir().rename(app, trash + QStringLiteral("/kavora")));
    ASSERT_TRUE(spinUntil([&] { return launchCount() == 1; }));
    EXPECT_EQ(launches.first(), (QStringList{program, supportFolder, QStringLiteral("Kavora")}));

    EXPECT_TRUE(watcher.isUninstalCalled());
    QFile marker(watcher.markerPath());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("1"));
    EXPECT_TRUE(daemonTrace().contains(QLatin1String("***** Started uninstaller Kavora process ********")));

    // A second move of a new copy starts nothing more.
    EXPECT_FALSE(watcher.handleFsEvent(renamed(QFile::encodeName(app).constData(),
                                               QFile::encodeName(trash + QStringLiteral("/kavora 2")).constData())));
    watcher.stopWatcher();
    EXPECT_EQ(launchCount(), 1);
}

// A move whose other end lies outside the watched folders counts only when
// the application folder is gone and a Trash holds a folder of its name.
TEST_F(AutoUninstaller, AMoveOutOfSightCountsWhenATrashHoldsTheFolder)
{
    writeUninstaller(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    KavoraAutoUnistaller watcher(supportFolder);
    int launches = 0;
    watcher.setLauncher([&](const QStringList &, QString *) { return ++launches > 0; });
    KernelFileEvent left;
    left.kind = KernelFileEvent::Renamed;
    left.isFolder = true;
    left.path1 = QFile::encodeName(app);

    EXPECT_FALSE(watcher.handleFsEvent(left)) << "the folder is still there";
    ASSERT_TRUE(QDir().rename(app, root.filePath(QStringLiteral("kavora-aside"))));
    EXPECT_FALSE(watcher.handleFsEvent(left)) << "no Trash holds it";
    QDir().mkpath(trash + QStringLiteral("/kavora"));
    ASSERT_TRUE(QDir().rename(root.filePath(QStringLiteral("kavora-aside")), trash + QStringLiteral("/kavora.2")));
    EXPECT_TRUE(watcher.handleFsEvent(left));
    EXPECT_EQ(launches, 1);
}

TEST_F(AutoUninstaller, AnUninstallerOthersMayChangeIsNotRun)
{
    const struct
    {
        const char *what;
        bool present;
        QFile::Permissions permissions;
    } cases[] = {
        {"missing", false, {}},
        {"writable by its group", true, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup},
        {"writable by others", true, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther},
    };
    for (const auto &c : cases) {
        KavoraAutoUnistaller watcher(supportFolder);
        QFile::remove(watcher.uninstallerPath());
        if (c.present)
            writeUninstaller(c.permissions);
        bool launched = false;
        watcher.setLauncher([&](const QStringList &, QString *) { return launched = true; });
        EXPECT_TRUE(watcher.handleFsEvent(renamed(QFile::encodeName(app).constData(),
                                                  QFile::encodeName(trash + QStringLiteral("/kavora")).constData())))
            << c.what;
        EXPECT_FALSE(launched) << c.what;
        EXPECT_TRUE(daemonTrace().contains(QStringLiteral("Uninstaller %1 not started").arg(watcher.uninstallerPath())))
            << c.what;
    }
}

} // namespace
