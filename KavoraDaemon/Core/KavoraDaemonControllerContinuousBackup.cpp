#include "KavoraDaemonController.h"

#include "DataBaseController.h"
#include "DedupFileEnumeration.h"
#include "KVChangeJournal.h"
#include "KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemonControllerCoreOperations.h"
#include "KavoraStovaCDPBackupController.h"
#include "TRBackupProgressLogger.h"
#include "UserDS.h"

#include <QFileInfo>

namespace {

const QString kOnlineSet = QStringLiteral("Online");

// Detailed types of backups that are not online backups: network drive,
// local and Wi-Fi.
bool isOtherThanOnlineBackup(int detailedType)
{
    return detailedType == 1 || detailedType == 8 || detailedType == 9;
}

// The journal code of a change record: a rename in place (same folder, new
// name) or a move to another folder.
int journalCodeForRecord(const QString &type, const QVariantMap &details)
{
    if (type == QLatin1String("Rename")) {
        const QFileInfo from(details.value(QStringLiteral("filePath")).toString());
        const QFileInfo to(details.value(QStringLiteral("newPath")).toString());
        return from.fileName() != to.fileName() && from.path() == to.path() ? KVChangeJournal::Rename
                                                                            : KVChangeJournal::ParentRename;
    }
    return KVChangeJournal::codeForTypeName(type);
}

// The daemon's side of continuous backup.
class ContinuousBackupDelegate : public KavoraStovaCDPBackupControllerDelegate
{
public:
    int typeOfUser(const QString &user) override { return UserDS::userDsObject()->typeOfUser(user); }

    bool isBackupRunning(const QString &user, const QString &profile, bool onlineOnly) override
    {
        const QVariantMap running =
            KavoraCoreOperationsCoordinator::sharedCoordinator()->currentOperationDetailsForUser(user, 0, profile);
        if (running.isEmpty())
            return false;
        return !onlineOnly || !isOtherThanOnlineBackup(running.value(QStringLiteral("operationDetailedType")).toInt());
    }

    void startCDPBackupOperationWithDetails(const QVariantMap &details) override
    {
        KavoraDaemonControllerCoreOperations::shared()->startCDPBackupOperationWithDetails(details);
    }

    // Changes go straight into the file rows, or into the change journal
    // while a backup or an enumeration works on them; the journal is
    // replayed first once they are done, so that the order holds.
    void updateCDPForDedupAccount(const QVariantMap &record, const QString &user, const QString &profile) override
    {
        const QString type = record.value(QStringLiteral("Type")).toString();
        QVariantMap details = record.value(QStringLiteral("data")).toMap();
        if (type == QLatin1String("FolderMove")) {
            if (auto *daemon = KavoraDaemonController::sharedObj())
                daemon->enumerateFoldersMovedIn(user, profile, {details.value(QStringLiteral("newPath")).toString()});
            return;
        }
        const int code = journalCodeForRecord(type, details);
        if (code < 0)
            return;
        UserDS *registry = UserDS::userDsObject();
        auto database = registry->dbControllerForUser(user, profile);
        if (!database)
            return;
        const bool journal = isBackupRunning(user, profile, true)
                             || registry->isEnumerationInProgressForUser(user, profile, kOnlineSet);
        if (journal) {
            details.insert(QStringLiteral("Type"), KVChangeJournal::typeName(code));
            database->updateCDPChangesDuringBackupWithDetails(QVariantList{details}, profile, kOnlineSet);
            return;
        }
        replayJournal(user, profile);
        database->mergeCdpChangesIntoMainDbForFileDetails(
            QVariantList{QVariantMap{{QStringLiteral("type"), code}, {QStringLiteral("data"), details}}}, profile, kOnlineSet);
    }

    void replayChangeJournal(const QString &user, const QString &profile) override
    {
        if (!UserDS::userDsObject()->isEnumerationInProgressForUser(user, profile, kOnlineSet))
            replayJournal(user, profile);
    }

    static void replayJournal(const QString &user, const QString &profile)
    {
        auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        const auto cdp = KavoraDaemonController::sharedObj()
                             ? KavoraDaemonController::sharedObj()->stovaCDPBackupController()
                             : nullptr;
        if (!database || !database->checkCDPChangesAvailablity(profile, kOnlineSet))
            return;
        database->replayCdpChangesForProfileName(profile, kOnlineSet, [cdp](const QString &path) {
            return cdp && cdp->isPathExcluded(path);
        });
    }
};

} // namespace

KavoraStovaCDPBackupControllerDelegate *KavoraDaemonController::continuousBackupDelegate()
{
    static ContinuousBackupDelegate delegate;
    return &delegate;
}

void KavoraDaemonController::enumerateFoldersMovedIn(const QString &user, const QString &profile,
                                                     const QStringList &folders)
{
    auto enumerator = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, kOnlineSet);
    if (!enumerator)
        enumerator = createFileEnumerationObject(user, profile, kOnlineSet);
    TRBackupProgressLogger::progressLogger()->logDedupTrace(QStringLiteral("Starting reenumeration of folders moved %1 during cdp: %2\n").arg(folders.join(QLatin1Char(',')), user), true);
    // One run of the profile at a time: this walk waits for the running one.
    runEnumeration(enumerator, folders);
}

void KavoraDaemonController::replayContinuousBackupJournal(const QString &user, const QString &profile)
{
    const int type = UserDS::userDsObject()->typeOfUser(user);
    if (type == 1 || type == 2)
        ContinuousBackupDelegate::replayJournal(user, profile);
}
