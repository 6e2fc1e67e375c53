// A backup's engines run as the profile's user and write their output and
// error files in her work folder of the run (inside root's account folder,
// hers and written with her rights), and the daemon reads them back while
// they run and at their end. She may grow such a file in place to any size
// she likes: a sparse file says it holds 64 GiB and costs her nothing. The
// daemon reads what is there a piece at a time and the error text only up
// to its bound, so the run ends, the refusal is in the trace and the daemon
// stays up and small. Before, each read took all the file said into memory
// at once: the daemon ended (out of memory), for every user of the machine.
#include "tests/e2e/HostileUser/PlantedFiles.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kSaidBytes = qint64(64) << 30;

class HostileEngineFiles : public DaemonRoadFixture
{
protected:
    QString standInState() const { return storage() + QStringLiteral("/.standin-state"); }

    // The held engine's file of its list (named by pattern) in the classic
    // backup's work folder; the engine makes both as it starts.
    QString engineFile(const QString &pattern) const
    {
        QDirIterator folders(root.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const QDir folder(folders.next());
            if (!folder.path().endsWith(QLatin1String("/Operation/Backup")))
                continue;
            const QStringList files = folder.entryList({pattern}, QDir::Files);
            return files.isEmpty() ? QString() : folder.filePath(files.constFirst());
        }
        return {};
    }
};

struct Growing
{
    const char *what;
    const char *pattern;
};

const Growing kGrowings[] = {{"the output", "OutData_*.txt"}, {"the error file", "ErrorData_*.txt"}};

} // namespace

TEST_F(HostileEngineFiles, AnEngineFileSheGrowsHugeHoldsNeitherTheRunNorTheDaemonsMemory)
{
    addFile(QStringLiteral("a/one.txt"), "first");
    signIn();
    int run = 0;
    for (const Growing &growing : kGrowings) {
        SCOPED_TRACE(growing.what);
        // A file new to each backup, so that its engine has a list.
        addFile(QStringLiteral("a/new-%1.txt").arg(++run), "new");
        giveTree(data());
        // The engine stops after its first file until let go.
        for (const char *name : {"state.json", "held", "release"})
            QFile::remove(standInState() + QLatin1Char('/') + QLatin1String(name));
        injectFaults(R"([{"op": "upload", "file": 1, "hold": true, "times": 1}])");
        startDaemon();
        sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState() + QStringLiteral("/held")); }, 60000))
            << "no engine reached its first file\n" << trace("InteractiveTrace.log").right(3000).toStdString();
        const QString file = engineFile(QString::fromLatin1(growing.pattern));
        ASSERT_FALSE(file.isEmpty()) << "the held engine has no such file";
        // Her work folder in root's account folder: the engines write there
        // with her rights, so she may too.
        struct stat folder {};
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).path()).constData(), &folder), 0) << qPrintable(file);
        ASSERT_EQ(folder.st_uid, kAliceUid) << qPrintable(file);
        // Grown in place: the daemon may hold it open already.
        ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), kSaidBytes), 0) << qPrintable(file);
        TestFiles::write(standInState() + QStringLiteral("/release"), "");

        const QList<QVariantMap> session = readClassicSession(120000);
        const QString end = session.isEmpty() ? QString() : session.last().value(QStringLiteral("State")).toString();
        // A refused file is an error of the run, never a success.
        EXPECT_EQ(end, QLatin1String("FailWithError")) << "the session never ended, or ended so: " << qPrintable(end);
        // The daemon answers a request on a connection of its own: its
        // process state alone is not known until its end is reaped.
        ChannelClient monitor;
        connectMonitor(monitor);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("The tool's file %1 is ").arg(file)); }))
            << trace("InteractiveTrace.log").right(3000).toStdString();
        // Unread /proc gives -1, which would pass the bound below.
        const qint64 peakKilobytes = PlantedFiles::statusKilobytes(daemon.processId(), "VmHWM");
        ASSERT_GT(peakKilobytes, 0) << "the daemon's peak resident size was not read";
        EXPECT_LT(peakKilobytes * 1024, qint64(1) << 30) << "the daemon read what she said";
        stopDaemon();
    }
}
