// A root daemon works in a profile's folders only with the profile's
// user's file rights. When it cannot take them (the user is not on this
// computer, or was removed since the profile was made), it must not do the
// work as root instead: as root, the run would read and write whatever
// stands at the names, the user's reach or not. The run is refused with
// its reason, and a read gives nothing.
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationManagerProtocols.h"
#include "KavoraDaemon/CoreOperation/KavoraRestoreManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/KavoraDaemon/OperationInputs/Restore/RestoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the end the manager reports.
class EndHeard : public KavoraCoreOperationManagerProtocols
{
public:
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &) override {}
    void operationDidReceiveProgress(const QVariantMap &) override {}
    void operationDidFinishFile(const KavoraCoreOperationProgressModel &) override {}
    void operationDidReceiveErrorFileData(const KavoraOperationErrorDataModel &) override {}
    void operationDidStartRetry() override {}
    void operationDidCompleteWithStatus(int status, const QVariantMap &data) override
    {
        ++ends;
        endStatus = status;
        endData = data;
    }

    int ends = 0;
    int endStatus = -1;
    QVariantMap endData;
};

// Whose rights the profile names.
struct Profile
{
    const char *what;
    QString name;
    // The rooted user database no longer holds alice.
    bool aliceRemoved;
};

const Profile kProfiles[] = {
    {"a user this computer never had", QStringLiteral("ghost"), false},
    {"a user removed since the profile was made", QStringLiteral("alice"), true},
};

QString interactiveTrace()
{
    QFile file(TRLocalizedString(QStringLiteral("InteractiveTraceFilePath")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ProfileRights, WithoutTheProfilesUserNothingIsDoneAsRootAndTheRunIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a root daemon takes a user's rights";
    RestoreTestRoot root;
    QDir().mkpath(QFileInfo(TRLocalizedString(QStringLiteral("InteractiveTraceFilePath"))).path());
    // The cases go in the order of the table: alice is removed for the last.
    for (const Profile &profile : kProfiles) {
        SCOPED_TRACE(profile.what);
        const auto operation = std::make_shared<KavoraOperationDataModel>();
        operation->setOperationType(KavoraOperationDataModel::OnlineRestore);
        operation->setOperationDetailedType(2);
        operation->setOperationNameForTrace(QStringLiteral("OnlineRestore"));
        operation->setRestoreDestinationPath(root.makeUserFolder(root.home() + QStringLiteral("/restored")));
        operation->setDestinationForEngine(QStringLiteral("/"));
        const auto user = root.userData();
        EndHeard controller;
        const auto manager = std::make_shared<KavoraRestoreManager>();
        manager->setControllerDelegate(&controller);
        manager->setUserObject(user);
        manager->setProfile(profile.name);
        manager->setOperationData(operation);
        // A list only root may read, in a folder only root may enter: read
        // as root, it would feed the restore.
        const QString folder = root.path(QStringLiteral("root-only/%1/").arg(profile.name));
        QDir().mkpath(folder);
        ASSERT_EQ(::chmod(QFile::encodeName(root.path(QStringLiteral("root-only"))).constData(), 0700), 0);
        QFile list(folder + QStringLiteral("File_0"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("/mac/Data\n/tree//a.txt\n");
        list.close();
        ASSERT_EQ(::chmod(QFile::encodeName(list.fileName()).constData(), 0600), 0);
        manager->setUpEnginePool(folder, KavoraRestoreManager::restoreArgumentTable(*user, *operation, QString(), folder));
        if (profile.aliceRemoved) {
            QFile passwd(root.path(QStringLiteral("etc/passwd")));
            ASSERT_TRUE(passwd.open(QIODevice::WriteOnly | QIODevice::Truncate));
            passwd.write("bob:x:4343:4343:Bob:/home/bob:/bin/sh\n");
        }

        EXPECT_FALSE(manager->engineMayPrepareInputList(0)) << "root read the list for a user it could not act as";
        EXPECT_FALSE(manager->shouldContinueOperation()) << "the run went on without its user's rights";
        EXPECT_EQ(operation->operationCurrentState(), int(KavoraOperationDataModel::Failed));
        EXPECT_EQ(manager->errorDataModel().errorDescription, KavoraCoreOperationManager::kProfileRightsRefused);
        const QString trace = interactiveTrace();
        EXPECT_TRUE(trace.contains(QStringLiteral("[OnlineRestore] Nothing is done in the profile's folders: The profile's user \"%1\" is unknown")
                                       .arg(profile.name)))
            << trace.right(2000).toStdString();
        EXPECT_TRUE(trace.contains(QStringLiteral("The operation is refused: The profile's user \"%1\" is unknown").arg(profile.name)))
            << trace.right(2000).toStdString();

        // A whole run for the profile ends, as failed with the reason, and
        // makes no operation folder as root.
        const auto run = std::make_shared<KavoraRestoreManager>();
        const auto record = std::make_shared<KavoraOperationDataModel>();
        record->setOperationType(KavoraOperationDataModel::OnlineRestore);
        record->setOperationDetailedType(2);
        record->setOperationNameForTrace(QStringLiteral("OnlineRestore"));
        record->setRestoreDestinationPath(operation->restoreDestinationPath());
        EndHeard ended;
        run->setControllerDelegate(&ended);
        run->setUserObject(user);
        run->setOperationData(record);
        run->startOperationExecutionWithDetails({{QStringLiteral("profileName"), profile.name}});
        EXPECT_EQ(ended.ends, 1);
        EXPECT_EQ(ended.endStatus, 2);
        EXPECT_EQ(ended.endData.value(QStringLiteral("errorData")).value<KavoraOperationErrorDataModel>().errorDescription,
                  KavoraCoreOperationManager::kProfileRightsRefused);
        ASSERT_FALSE(run->pathForOperationFolder().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(run->pathForOperationFolder())) << qPrintable(run->pathForOperationFolder());
    }
}
