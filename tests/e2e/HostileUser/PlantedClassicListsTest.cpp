// A classic restore's lists wait in the run's operation folder, which the
// profile's user owns, until an engine is free to take the next one. While
// the first ones run she may put anything at the name of a list still to be
// taken: a pipe she never writes to must not hold the daemon's thread (the
// session would never end and the daemon answer nothing more), and a file
// past a work list's bound is refused, not read into root's memory.
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"
#include "Platform/InputBounds.h"
#include "tests/e2e/HostileUser/PlantedFiles.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/Polling.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

class HostileClassicList : public DaemonRoadFixture
{
public:
    // What she puts at the name of the third list, each her own.
    void plantPipe(const QString &list) const { PlantedFiles::plantPipe(list, kAlice); }

    void plantLinkToPipe(const QString &list) const
    {
        PlantedFiles::plantLinkToPipe(list, QFileInfo(list).path() + QStringLiteral("/pipe"), kAlice);
    }

    // One byte past the bound.
    void plantHugeFile(const QString &list) const
    {
        PlantedFiles::plantSparseFile(list, InputBounds::kMaxWorkListBytes + 1, kAlice);
    }

protected:
    static constexpr PlantedFiles::Owner kAlice{kAliceUid, kAliceUid};

    // The classic restore's operation folder, once a run has made it.
    QString restoreFolder() const
    {
        QDirIterator folders(root.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const QString folder = folders.next();
            if (folder.endsWith(QLatin1String("/Operation/Restore")) && QFileInfo::exists(folder + QStringLiteral("/File_2")))
                return folder;
        }
        return {};
    }

    QString standInState() const { return storage() + QStringLiteral("/.standin-state"); }

    // Lets a reader held on the pipe go, so that the daemon can end.
    void letReaderGo(const QString &list) const
    {
        for (const QString &name : {list, QFileInfo(list).path() + QStringLiteral("/pipe")}) {
            const int writer = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
    }
};

struct Planting
{
    const char *what;
    void (HostileClassicList::*plant)(const QString &) const;
    // Why the list is not taken, as the trace says it.
    QString reason;
};

const Planting kPlantings[] = {
    {"a pipe", &HostileClassicList::plantPipe, QString::fromLocal8Bit(std::strerror(EPERM))},
    {"a link to a pipe", &HostileClassicList::plantLinkToPipe, QString::fromLocal8Bit(std::strerror(ELOOP))},
    {"a file past the bound", &HostileClassicList::plantHugeFile, InputBounds::tooLarge(InputBounds::kMaxWorkListBytes)},
};

} // namespace

TEST_F(HostileClassicList, WhatSheSwapsInForAListStillToBeTakenIsRefusedWithoutHoldingTheDaemon)
{
    const QStringList files = {addFile(QStringLiteral("a/one.txt"), "first"), addFile(QStringLiteral("a/two.txt"), "second")};
    signIn();
    startDaemon();
    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    ASSERT_EQ(readClassicSession().last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"));
    const auto accountPath = [&](const QString &file) {
        return stored(file.mid(root.path().size())).mid((storage() + QStringLiteral("/acc/home")).size());
    };
    // The two backed-up files head the two engines' lists; names the
    // account does not hold fill them, so that a third list waits: the
    // entries go to the two engines' lists in turn, each written once it
    // holds a list's worth, so two lists' worth beside the two files leaves
    // two entries over for a third and a fourth.
    QVariantList entries;
    for (const QString &file : files)
        entries << QVariantMap{{QStringLiteral("FileName"), accountPath(file)}, {QStringLiteral("FileType"), QStringLiteral("File")}};
    const QString missing = QFileInfo(accountPath(files.first())).path() + QStringLiteral("/gone %1.txt");
    for (int i = 0; i < 2 * StovaOperationManager::kDefaultListSize; ++i)
        entries << QVariantMap{{QStringLiteral("FileName"), missing.arg(i)}, {QStringLiteral("FileType"), QStringLiteral("File")}};

    for (const Planting &planting : kPlantings) {
        SCOPED_TRACE(planting.what);
        // Each engine stops after its first file until let go.
        QFile::remove(standInState() + QStringLiteral("/state.json"));
        QFile::remove(standInState() + QStringLiteral("/held"));
        QFile::remove(standInState() + QStringLiteral("/release"));
        injectFaults(R"([{"op": "restore", "file": 1, "hold": true, "times": 2}])");
        const QString into = home() + QStringLiteral("/Restored");
        QDir(into).removeRecursively();
        sendClassic(QStringLiteral("IntRestore"), QStringLiteral("Start"),
                    {{QStringLiteral("dragDrop"),
                      QVariantMap{{QStringLiteral("restoreLocation"), into}, {QStringLiteral("restoreFilesSize"), entries}}}});
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(standInState() + QStringLiteral("/held")); }, 60000))
            << "no engine reached its first file";
        const QString folder = restoreFolder();
        ASSERT_FALSE(folder.isEmpty()) << "the restore wrote no third list";
        const QString list = folder + QStringLiteral("/File_2");
        (this->*planting.plant)(list);
        if (HasFatalFailure())
            return;
        TestFiles::write(standInState() + QStringLiteral("/release"), "");

        // The run ends (as failed: a list of it was not restored), and the
        // refusal is in the trace.
        const QList<QVariantMap> session = readClassicSession(60000);
        const QString end = session.isEmpty() ? QString() : session.last().value(QStringLiteral("State")).toString();
        const bool ended = end == QLatin1String("FailWithError") || end == QLatin1String("Success");
        EXPECT_TRUE(ended) << "the session never ended: the daemon waits on what she put there";
        EXPECT_EQ(end, QStringLiteral("FailWithError")) << "a list not taken cannot end the run well";
        if (!ended)
            letReaderGo(list);
        EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QStringLiteral("File_2 is not taken: ") + planting.reason); }))
            << trace("InteractiveTrace.log").right(2000).toStdString();
        if (!ended)
            return;
    }
}
