#include "KavoraDaemon/Core/KavoraDaemonController.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/DedupFileEnumeration.h"
#include "KavoraDaemon/FileDatabase/KVChangeJournal.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationsCoordinator.h"
#include "KavoraDaemon/CoreOperation/KavoraDaemonControllerCoreOperations.h"
#include "KavoraDaemon/Enumeration/KavoraStovaCDPBackupController.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "KavoraDaemon/Core/UserDS.h"

#include <QFileInfo>

namespace {

const QString kOnlineSet = QStringLiteral("Online");

// Detailed types of backups that are not online backups: network drive,
// local and Wi-Fi.
bool isOtherThanOnlineBackup(int detailedType)
{
    return detailedType == 1 || detailedType == 8 || detailedType == 9;
}

// A backup (core-operation type 0) of the user runs on the profile; with
// onlineOnly, network-drive, local and Wi-Fi backups do not count.
bool backupRuns(const QString &user, const QString &profile, bool onlineOnly)
{
    const QVariantMap running =
        KavoraCoreOperationsCoordinator::sharedCoordinator()->currentOperationDetailsForUser(user, 0, profile);
    if (running.isEmpty())
        return false;
    return !onlineOnly || !isOtherThanOnlineBackup(running.value(QStringLiteral("operationDetailedType")).toInt());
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
        return backupRuns(user, profile, onlineOnly);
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
        if (type == QLatin1String("Rename") || type == QLatin1String("FolderMove"))
            followFolderRename(user, profile, details);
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
        if (rowsAreBusy(user, profile)) {
            details.insert(QStringLiteral("Type"), KVChangeJournal::typeName(code));
            database->updateCDPChangesDuringBackupWithDetails(QVariantList{details}, profile, kOnlineSet);
            return;
        }
        replayJournal(user, profile);
        const QVariantList typed{QVariantMap{{QStringLiteral("type"), code}, {QStringLiteral("data"), details}}};
        // An account deduplicated by its own setting checksums its changes
        // before they are merged; the others merge them as they are.
        if (registry->typeOfUser(user) == UserDS::DedupBySetting) {
            enumeratorFor(user, profile)->queueCheckSumForCDPChanges(typed, false);
        } else {
            database->mergeCdpChangesIntoMainDbForFileDetails(typed, profile, kOnlineSet);
            const auto enumerator = enumeratorFor(user, profile);
            enumerator->setShouldStartChecksumCalculationAfterCDP();
            const bool renamed = code == KVChangeJournal::Rename || code == KVChangeJournal::ParentRename;
            if (renamed && details.value(QStringLiteral("isFolder")).toBool())
                enumerator->queueExclusionRefreshForRenamedFolders({details.value(QStringLiteral("newPath")).toString()});
        }
    }

    // A backup reads the rows, or a walk and its checksum runs still write
    // them: a change merged now could be overwritten by what they read
    // before it, so it waits in the journal until they end.
    static bool rowsAreBusy(const QString &user, const QString &profile)
    {
        if (backupRuns(user, profile, true))
            return true;
        const auto enumerator = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, kOnlineSet);
        return enumerator && enumerator->isWritingRows();
    }

    void runChecksumPassForMergedChanges(const QString &user, const QString &profile) override
    {
        if (const auto enumerator = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, kOnlineSet))
            enumerator->runChecksumPassForMergedChanges();
    }

    // Folders that came in and wait for their walk take the new name; those
    // being walked are walked again under it.
    static void followFolderRename(const QString &user, const QString &profile, const QVariantMap &details)
    {
        const QStringList again = enumeratorFor(user, profile)->followFolderRename(
            details.value(QStringLiteral("filePath")).toString(), details.value(QStringLiteral("newPath")).toString());
        if (!again.isEmpty())
            KavoraDaemonController::sharedObj()->enumerateFoldersMovedIn(user, profile, again);
    }

    void initiateCDPTimerBackup(const QString &user, const QString &profile) override
    {
        if (auto *daemon = KavoraDaemonController::sharedObj())
            daemon->initiateCDPBackup(user, profile, true);
    }

    void replayChangeJournal(const QString &user, const QString &profile) override
    {
        if (!rowsAreBusy(user, profile))
            replayJournal(user, profile);
    }

    static void replayJournal(const QString &user, const QString &profile)
    {
        auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        const auto cdp = KavoraDaemonController::sharedObj()
                             ? KavoraDaemonController::sharedObj()->stovaCDPBackupController()
                             : nullptr;
        if (!database)
            return;
        const auto isExcluded = [cdp](const QString &path) { return cdp && cdp->isPathExcluded(path); };
        if (UserDS::userDsObject()->typeOfUser(user) != UserDS::DedupBySetting) {
            // The journal itself says whether there is anything to replay
            // (rows marked for continuous backup are type 1's, not these).
            const QVariantList journal = database->cdpJournalChangesInRecordedOrder(profile, kOnlineSet, isExcluded);
            if (journal.isEmpty())
                return;
            // A folder's rows move with it under the folder's exclusion; the
            // files below take their own once the replay is in.
            QStringList renamedFolders;
            for (const QVariant &item : journal) {
                const int code = item.toMap().value(QStringLiteral("type")).toInt();
                const QVariantMap data = item.toMap().value(QStringLiteral("data")).toMap();
                if ((code == KVChangeJournal::Rename || code == KVChangeJournal::ParentRename)
                    && data.value(QStringLiteral("isFolder")).toBool())
                    renamedFolders.append(data.value(QStringLiteral("newPath")).toString());
            }
            if (!database->replayCdpChangesForProfileName(profile, kOnlineSet, isExcluded))
                return;
            const auto enumerator = enumeratorFor(user, profile);
            enumerator->setShouldStartChecksumCalculationAfterCDP();
            enumerator->queueExclusionRefreshForRenamedFolders(renamedFolders);
            return;
        }
        const QVariantList records = database->cdpJournalChangesInRecordedOrder(profile, kOnlineSet, isExcluded);
        if (records.isEmpty())
            return;
        TRBackupProgressLogger::progressLogger()->logDedupTrace(
            QStringLiteral("Perform CDP Operation On Enumeration/Backup Completion for user: %1\n").arg(user), true);
        enumeratorFor(user, profile)->queueCheckSumForCDPChanges(records, true);
        database->removeCdpAllTempRecordsForProfileName(profile, kOnlineSet);
    }

    static std::shared_ptr<DedupFileEnumeration> enumeratorFor(const QString &user, const QString &profile)
    {
        auto enumerator = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, kOnlineSet);
        if (!enumerator)
            enumerator = KavoraDaemonController::sharedObj()->createFileEnumerationObject(user, profile, kOnlineSet);
        return enumerator;
    }
};

} // namespace

KavoraStovaCDPBackupControllerDelegate *KavoraDaemonController::continuousBackupDelegate()
{
    static ContinuousBackupDelegate delegate;
    return &delegate;
}

void KavoraDaemonController::initiateCDPBackup(const QString &user, const QString &profile, bool isFromTimer)
{
    const auto trace = [](const QString &text) { TRBackupProgressLogger::progressLogger()->logDedupTrace(text, false); };
    const QVariantMap settings = PropertyList::readFile(TRLocalizedPath(QStringLiteral("CDPFilePath"), {user})).toMap();
    if (settings.value(QStringLiteral("Enabled")).toString() != QLatin1String("1")
        || settings.value(QStringLiteral("Username")).toString() != user)
        return;
    trace(QStringLiteral("CDP_> 1. CDP_ENABLED_IN_SETTINGS = [1]"));
    const int frequency = settings.value(QStringLiteral("Frequency")).toInt();
    const bool realTime = frequency == 1;
    const auto cdp = stovaCDPBackupController();
    if (!isFromTimer && !realTime) {
        // The timer starts the backup of the marked rows.
        trace(QStringLiteral("CDP_> 5. isCalledFromTimer = [0] CDP_REAL_TIME = [0]"));
        return;
    }
    if (!isFromTimer) {
        trace(QStringLiteral("CDP_> 4. isCalledFromTimer = [0] CDP_REAL_TIME = [1]"));
    } else if (realTime) {
        trace(QStringLiteral("CDP_> 2. isCalledFromTimer = [1] CDP_REAL_TIME = [1]"));
        return;
    } else {
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        // Changed items that cannot be backed up are reported by a backup too.
        const bool available = (database && database->checkCDPChangesAvailablity(profile, kOnlineSet))
                               || (cdp && !cdp->pendingFailures().isEmpty());
        trace(QStringLiteral("CDP_> 3. isCalledFromTimer = [1] CDP_REAL_TIME = [0] DURATION = [%1] isCDPAvailable = [%2]")
                  .arg(frequency)
                  .arg(int(available)));
        if (!available)
            return;
        // Rows whose changes are still being checksummed would go with old
        // seek ids or none: the next tick takes them.
        const auto enumerator = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, kOnlineSet);
        if (enumerator && (enumerator->isCdpChecksumIsInProgress() || enumerator->checkCDPEnumerationInProgress())) {
            trace(QStringLiteral("CDP_> Changes are being checksummed: the continuous backup waits for the next tick"));
            return;
        }
    }
    const bool running = continuousBackupDelegate()->isBackupRunning(user, profile, true);
    trace(QStringLiteral("CDP_> In [KavoraDaemonController initiateCDPBackup:] isBackupRunning = [%1]").arg(int(running)));
    if (running || !cdp)
        return;
    TRBackupProgressLogger::progressLogger()->logDedupTrace(
        QStringLiteral("CDP_> Initiating CDP backup from [KavoraDaemonController initiateCDPBackup:]"), true);
    cdp->startDedupCDPBackup();
}

void KavoraDaemonController::enumerateFoldersMovedIn(const QString &user, const QString &profile,
                                                     const QStringList &folders)
{
    auto enumerator = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, kOnlineSet);
    if (!enumerator)
        enumerator = createFileEnumerationObject(user, profile, kOnlineSet);
    TRBackupProgressLogger::progressLogger()->logDedupTrace(QStringLiteral("Starting reenumeration of folders moved %1 during cdp: %2\n").arg(folders.join(QLatin1Char(',')), user), true);
    // One run of the profile at a time: the walk waits for the running one,
    // and one waiting walk takes every folder that came in meanwhile.
    if (enumerator->addMovedFolders(folders))
        runEnumeration(enumerator, folders, true);
}

void KavoraDaemonController::replayContinuousBackupJournal(const QString &user, const QString &profile)
{
    const int type = UserDS::userDsObject()->typeOfUser(user);
    if ((type == 1 || type == 2) && !ContinuousBackupDelegate::rowsAreBusy(user, profile))
        ContinuousBackupDelegate::replayJournal(user, profile);
}
