// A restore's lists lie in the profile's operation folder, which its user
// owns: between the daemon's writing of a list and its reading (read ahead
// while the engines before it work, and again when the engine's arguments
// take its root line off) she may put anything at its name. A pipe she
// never writes to must not hold root's thread, and a file past a work
// list's bound is refused, not read into root's memory and written back.
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "Platform/InputBounds.h"
#include "tests/e2e/HostileUser/PlantedFiles.h"
#include "tests/KavoraDaemon/OperationInputs/Restore/RestoreTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class Unheard : public KavoraCoreOperationManagerProtocols
{
public:
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &) override {}
    void operationDidReceiveProgress(const QVariantMap &) override {}
    void operationDidFinishFile(const KavoraCoreOperationProgressModel &) override {}
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &) override {}
    void operationDidStartRetry() override {}
    void operationDidCompleteWithStatus(int, const QVariantMap &) override {}
};

class HostileRestoreList : public ::testing::Test
{
protected:
    HostileRestoreList()
    {
        operation->setOperationType(2);
        operation->setOperationDetailedType(2);
        operation->setOperationNameForTrace(QStringLiteral("OnlineRestore"));
        operation->setRestoreDestinationPath(root.makeUserFolder(root.home() + QStringLiteral("/restored")));
        operation->setDestinationForEngine(QStringLiteral("/"));
        manager->setControllerDelegate(&controller);
        manager->setUserObject(user);
        manager->setProfile(QStringLiteral("alice"));
        manager->setOperationData(operation);
        folder = root.makeUserFolder(root.home() + QStringLiteral("/ops")) + QLatin1Char('/');
        manager->setUpEnginePool(folder, KavoraRestoreManager::restoreArgumentTable(*user, *operation, QString(), folder));
        list = folder + QStringLiteral("File_0");
    }

public:
    // What she puts at the list's name, each her own.
    // A pipe (the list she replaced).
    void plantPipe() const { PlantedFiles::plantPipe(list, alice()); }

    // Her link at the list's name to a pipe of hers beside it.
    void plantLinkToPipe() const { PlantedFiles::plantLinkToPipe(list, root.home() + QStringLiteral("/pipe"), alice()); }

    // A file of hers one byte past the bound.
    void plantHugeFile() const { PlantedFiles::plantSparseFile(list, InputBounds::kMaxWorkListBytes + 1, alice()); }

protected:
    PlantedFiles::Owner alice() const { return {root.uid(), root.gid()}; }

    // Runs work on a thread of its own and answers whether it ended. A
    // reader held on a pipe is let go (a writer opens and closes it), so
    // that the thread ends either way.
    bool endsByItself(const std::function<void()> &work) const
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const bool ended = spinUntil([&] { return done.load(); }, 20000);
        while (!done) {
            const int writer = ::open(QFile::encodeName(list).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            spinUntil([&] { return done.load(); }, 100);
        }
        worker.join();
        return ended;
    }

    RestoreTestRoot root;
    std::shared_ptr<KavoraOperationDataModel> operation = std::make_shared<KavoraOperationDataModel>();
    std::shared_ptr<KavoraUserData> user = root.userData();
    Unheard controller;
    std::shared_ptr<KavoraRestoreManager> manager = std::make_shared<KavoraRestoreManager>();
    QString folder;
    QString list;
};

struct Planting
{
    const char *what;
    void (HostileRestoreList::*plant)() const;
};

const Planting kPlantings[] = {
    {"a pipe", &HostileRestoreList::plantPipe},
    {"a link to a pipe", &HostileRestoreList::plantLinkToPipe},
    {"a file past the bound", &HostileRestoreList::plantHugeFile},
};

} // namespace

TEST_F(HostileRestoreList, WhatSheSwapsInForAListIsRefusedWithoutHoldingRootsThread)
{
    // A list as the daemon wrote it is read ahead, and its root line comes
    // off for the engine's arguments.
    root.writeUserFile(list, "/mac/Data\n/tree//a.txt\n");
    ASSERT_TRUE(manager->engineMayPrepareInputList(0));
    manager->enginesController().argumentsWithInputFileIndex(0);
    EXPECT_EQ(readFileBytes(list), QByteArray("/tree//a.txt\n"));
    for (const Planting &planting : kPlantings) {
        SCOPED_TRACE(planting.what);
        const qint64 index = 1 + (&planting - kPlantings);
        list = manager->enginesController().inputFilePath(index);
        root.writeUserFile(list, "/mac/Data\n/tree//a.txt\n");
        (this->*planting.plant)();
        if (HasFatalFailure())
            return;
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(list).constData(), &before), 0);
        bool read = true;
        EXPECT_TRUE(endsByItself([&] { read = manager->engineMayPrepareInputList(index); }))
            << "the list's read ahead waits on what she put there";
        EXPECT_FALSE(read);
        EXPECT_TRUE(endsByItself([&] { manager->enginesController().argumentsWithInputFileIndex(index); }))
            << "the arguments' reading of the list waits on what she put there";
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(list).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "what she put there was replaced by what root read of it";
        EXPECT_EQ(after.st_size, before.st_size);
        QFile::remove(list);
        QFile::remove(root.home() + QStringLiteral("/pipe"));
    }
}
