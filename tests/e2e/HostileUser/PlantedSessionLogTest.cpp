// A classic session's log lies in the profile's own session-log folder, and
// the daemon appends to it on its main thread while the session runs. What
// she puts at its name meanwhile (a pipe she never reads, or her link to
// one) must not hold that thread: the session ends, its trace says the log
// was not written, and the daemon answers another user's ping meanwhile.
// The log's upload afterwards runs her storage tool in a staging folder
// handed to her, and the daemon reads the tool's error file there back on
// the one thread every account's session uploads share: what she puts at
// that name must not hold it either.
#include "tests/e2e/HostileUser/OtherUsersPing.h"
#include "tests/e2e/HostileUser/PlantedFiles.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/LinuxUsers.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileSessionLog : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(users.make(1, &error)) << qPrintable(error);
        second = users.at(0);
        const QString passwd = root.filePath(QStringLiteral("etc/passwd"));
        root.writeFile(QStringLiteral("etc/passwd"), readAll(passwd) + second.passwdLine());
        const QString secondHome = root.filePath(QStringLiteral("home/") + second.name);
        ASSERT_TRUE(QDir().mkpath(secondHome));
        ASSERT_EQ(::chown(QFile::encodeName(secondHome).constData(), second.uid, second.gid), 0);
    }

public:
    void plantPipe(const QString &log) const { PlantedFiles::plantPipe(log, kAlice); }

    void plantLinkToPipe(const QString &log) const
    {
        PlantedFiles::plantLinkToPipe(log, QFileInfo(log).path() + QStringLiteral("/pipe"), kAlice);
    }

protected:
    static constexpr PlantedFiles::Owner kAlice{kAliceUid, kAliceUid};

    QString standInState() const { return storage() + QStringLiteral("/.standin-state"); }

    // The running backup's details log: the one file of the session folder
    // without a suffix that was not there before.
    QString newSessionLog(const QStringList &before) const
    {
        const QString folder = home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup");
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name)) {
            if (!before.contains(name) && !name.contains(QLatin1Char('.')) && !name.contains(QLatin1Char('_'))
                && name != QLatin1String("pipe"))
                return folder + QLatin1Char('/') + name;
        }
        return {};
    }

    // A classic backup whose session log's upload (the tool's second run of
    // the daemon) holds at its file: the held tool and the upload's staging
    // folder, where the tool runs.
    void holdTheLogsUpload(pid_t *held, QString *staging)
    {
        PlantedFiles::clearStandInState(standInState());
        injectFaults(R"([{"op": "upload", "opRun": 2, "file": 1, "hold": true, "times": 1}])");
        sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState() + QStringLiteral("/held")); }, 60000))
            << "the session log's upload never reached its file";
        *held = pid_t(readAll(standInState() + QStringLiteral("/held")).toInt());
        *staging = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(*held)).symLinkTarget();
        ASSERT_TRUE(staging->contains(QLatin1String("/SessionUpload/"))) << qPrintable(*staging);
    }

    QStringList sessionFiles() const
    {
        return QDir(home() + QStringLiteral("/.local/state/kavora/logs/Sessions/Backup")).entryList(QDir::Files | QDir::System);
    }

    // Lets a writer, or a reader, held on the pipe go, so that the daemon
    // can end.
    static void letWriterGo(const QString &log) { openEnds(log, O_RDONLY); }
    static void letReaderGo(const QString &file) { openEnds(file, O_WRONLY); }

    static void openEnds(const QString &path, int access)
    {
        for (const QString &name : {path, QFileInfo(path).path() + QStringLiteral("/pipe")}) {
            const int end = ::open(QFile::encodeName(name).constData(), access | O_NONBLOCK | O_CLOEXEC);
            if (end >= 0)
                ::close(end);
        }
    }

    ScratchLinuxUsers users;
    LinuxUser second;
};

struct Planting
{
    const char *what;
    void (HostileSessionLog::*plant)(const QString &) const;
};

const Planting kPlantings[] = {
    {"a pipe", &HostileSessionLog::plantPipe},
    {"a link to a pipe", &HostileSessionLog::plantLinkToPipe},
};

} // namespace

TEST_F(HostileSessionLog, WhatSheSwapsInForTheSessionLogHoldsNeitherTheSessionNorTheDaemon)
{
    addFile(QStringLiteral("a/one.txt"), "first");
    addFile(QStringLiteral("a/two.txt"), "second");
    signIn();
    for (const Planting &planting : kPlantings) {
        SCOPED_TRACE(planting.what);
        // Each case has a daemon of its own: nothing of the last session
        // (its log's own upload, its tool's end) runs into this one.
        startDaemon();
        // The backup's upload stops at its second file until let go; the
        // session's log has its opening lines by then. The upload of the
        // last session's own log, which may come late, has one file only
        // and is not held.
        PlantedFiles::clearStandInState(standInState());
        injectFaults(R"([{"op": "upload", "file": 2, "hold": true, "times": 1}])");
        const QStringList before = sessionFiles();
        sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState() + QStringLiteral("/held")); }, 60000))
            << "the upload never reached its second file";
        const pid_t held = pid_t(readAll(standInState() + QStringLiteral("/held")).toInt());
        const QString log = newSessionLog(before);
        ASSERT_FALSE(log.isEmpty()) << "the session wrote no log";
        (this->*planting.plant)(log);
        if (HasFatalFailure())
            return;
        TestFiles::write(standInState() + QStringLiteral("/release"), "");

        const QList<QVariantMap> session = readClassicSession(60000);
        const QString end = session.isEmpty() ? QString() : session.last().value(QStringLiteral("State")).toString();
        const bool ended = QStringList{QStringLiteral("Success"), QStringLiteral("FailWithError")}.contains(end);
        EXPECT_TRUE(ended) << "the session never ended: the daemon waits on what she put there";
        EXPECT_TRUE(OtherUsersPing::answered(root, second, 10000)) << "the daemon no longer answers another user";
        if (!ended) {
            letWriterGo(log);
            return;
        }
        EXPECT_TRUE(waitFor([&] {
            return trace("InteractiveTrace.log").contains(QStringLiteral("The session log %1 could not be written").arg(log));
        })) << qPrintable(log) << " among " << qPrintable(sessionFiles().join(QLatin1Char(' '))) << "\n"
            << trace("InteractiveTrace.log").right(6000).toStdString();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(log).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode) || S_ISLNK(info.st_mode)) << "what she put there was replaced";
        // The held tool may still be writing its fault state as it exits:
        // the next case starts from a clean one.
        ASSERT_TRUE(waitFor([&] { return PlantedFiles::toolEnded(held); }, 60000)) << "the held storage tool never ended";
        stopDaemon();
    }
}

TEST_F(HostileSessionLog, WhatSheSwapsInForTheLogUploadsErrorFileHoldsNoSessionUpload)
{
    signIn();
    int run = 0;
    for (const Planting &planting : kPlantings) {
        SCOPED_TRACE(planting.what);
        // A file new to each run: the backup's own upload is always the
        // tool's first upload of the daemon, and the session's log goes up
        // in its second.
        addFile(QStringLiteral("a/%1.txt").arg(++run), "new");
        startDaemon();
        pid_t held = 0;
        QString staging;
        holdTheLogsUpload(&held, &staging);
        if (HasFatalFailure())
            return;
        const QString errorFile = staging + QStringLiteral("/error.rtf");
        ASSERT_TRUE(QFileInfo::exists(errorFile)) << qPrintable(errorFile);
        (this->*planting.plant)(errorFile);
        if (HasFatalFailure())
            return;
        TestFiles::write(standInState() + QStringLiteral("/release"), "");

        const bool told = waitFor([&] {
            const QString text = trace("InteractiveTrace.log");
            const qsizetype failed = text.lastIndexOf(QLatin1String("Session log upload failed for user: "));
            return failed >= 0 && text.indexOf(errorFile, failed) > failed;
        }, 60000);
        EXPECT_TRUE(told) << "the session uploads' thread waits on what she put there\n"
                          << trace("InteractiveTrace.log").right(4000).toStdString();
        if (!told)
            letReaderGo(errorFile);
        EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(staging); }, 60000)) << "the staging folder stays";
        ASSERT_TRUE(waitFor([&] { return PlantedFiles::toolEnded(held); }, 60000)) << "the held storage tool never ended";
        stopDaemon();
    }
}

// The storage tool of a session log's upload runs with her rights, so she
// may stop it (SIGSTOP), and the uploads of her account's computer folder
// wait behind it. At the uploads' time limit the daemon ends it and says so
// once; the log is kept and goes up with the next session's own.
TEST_F(HostileSessionLog, ALogUploadsToolSheStopsIsEndedAtItsTimeLimitAndTheLogGoesWithTheNext)
{
    writeDaemonPreferences({{QStringLiteral("SessionUploadTimeLimitSeconds"), 3}});
    signIn();
    addFile(QStringLiteral("a/1.txt"), "first");
    startDaemon();
    pid_t held = 0;
    QString staging;
    holdTheLogsUpload(&held, &staging);
    if (HasFatalFailure())
        return;
    QString log;
    for (const QString &line : QString::fromUtf8(readAll(staging + QStringLiteral("/BAckup_01.txt"))).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("/log/")))
            log = QFileInfo(line).fileName();
    ASSERT_FALSE(log.isEmpty()) << "the upload sends no session log";
    ASSERT_EQ(::kill(held, SIGSTOP), 0);

    const QString ended = QStringLiteral("ran past its time limit of 3 s");
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(ended); }, 60000))
        << "the stopped tool holds the upload\n" << trace("DaemonTrace.log").right(3000).toStdString();
    const bool toolGone = waitFor([&] { return PlantedFiles::toolEnded(held); }, 20000);
    EXPECT_TRUE(toolGone) << "the stopped tool was left";
    if (!toolGone)
        ::kill(held, SIGKILL);
    const QString kept = QFileInfo(QDir::cleanPath(staging)).path() + QStringLiteral("/FailedUploads/") + log;
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(kept); })) << qPrintable(kept);

    // The next session's upload takes it along.
    const auto uploaded = [&] {
        QDirIterator files(storage(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.contains(QLatin1String("/backup_restore_logs_do_not_delete/")) && path.endsWith(QLatin1Char('/') + log))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(uploaded());
    addFile(QStringLiteral("a/2.txt"), "second");
    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    EXPECT_TRUE(waitFor(uploaded, 120000)) << "the kept log never went up";
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(kept); })) << "the log stays kept after its upload";
    EXPECT_EQ(trace("DaemonTrace.log").count(ended), 1);
    stopDaemon();
}
