/*
 * Asks the account which files and folders changed since the last stored index and brings the
 * local backup statuses in line with the answer. perform() drives it: arguments() builds the
 * tool's command line, parse() turns the output into an Answer, and apply() writes that to the
 * file database, the server mirrors and the stored index. Two outcomes fall back to resetting the
 * status of all files: an answer that asks for it, and a run in which every attempt failed. The
 * DNS flag set by one attempt changes the server address the following attempts use.
 */
#include "KavoraDaemon/CoreOperation/KavoraDBFetchSyncCheck.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Enumeration/KVAccountToolRun.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/ProfileText.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVToolProxy.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>

namespace {

// Output lines below this length are skipped before they reach the parser: 30 characters are
// dropped, 31 are parsed.
constexpr int kShortestAnswerLine = 31;
const QString kSyncCheckSet = QStringLiteral("Online");

// Recreate times are nanoseconds since 1970; the same second is the same time.
bool sameSecond(const QString &a, const QString &b)
{
    // Text that is not a number, including an empty string, never counts as the same time, so the
    // caller resets. Example: 1700000000123456789 and 1700000000987654321 both divide down to
    // 1700000000 and match.
    bool aNumber = false;
    bool bNumber = false;
    const qint64 first = a.trimmed().toLongLong(&aNumber);
    const qint64 second = b.trimmed().toLongLong(&bNumber);
    return aNumber && bNumber && first / 1000000000 == second / 1000000000;
}

} // namespace

const QString KavoraDBFetchSyncCheck::kRetryPort = QStringLiteral("--port=4437");

// The database may be null, in which case the status updates are left out; the mirrors are used
// without a check, so each entry must be non-null.
KavoraDBFetchSyncCheck::KavoraDBFetchSyncCheck(Settings settings, std::shared_ptr<DataBaseController> database,
                                               std::vector<std::shared_ptr<KVServerDatabaseController>> mirrors)
    : mSettings(std::move(settings)), mDatabase(std::move(database)), mMirrors(std::move(mirrors))
{
}

void KavoraDBFetchSyncCheck::trace(const QString &text) const
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

QStringList KavoraDBFetchSyncCheck::arguments(int attempt, const QString &outputFile, const QString &errorFile) const
{
    // The address replaces the name only after an attempt failed to resolve the host, and only
    // when the login details carry one.
    const QString server = mIsDNSRetryError && !mSettings.login.value(QStringLiteral("serverIP")).toString().isEmpty()
                               ? mSettings.login.value(QStringLiteral("serverIP")).toString()
                               : mSettings.login.value(QStringLiteral("serverName")).toString();
    // The order matters to perform(): it takes the remote path off the end, and traces the entries
    // at 3 (file index) and 9 (port) by position. A new argument must keep those places or move
    // them there too.
    return {QStringLiteral("--encode"),
            QStringLiteral("--xml-output"),
            QStringLiteral("--search"),
            QStringLiteral("--file-index64=%1").arg(TRUtility::getFileIndexForDedupUser(mSettings.userName)),
            QStringLiteral("--app-index64"),
            QStringLiteral("--device-id=%1").arg(mSettings.deviceId),
            QStringLiteral("--o=") + outputFile,
            QStringLiteral("--e=") + errorFile,
            KVToolProxy::addressOnlyArgument(),
            attempt == 0 ? mSettings.portArgument : kRetryPort,
            QStringLiteral("%1@%2::home/").arg(mSettings.userName.toLower(), server)};
}

// Collects the changed names and decides whether they can be relied on. resetAll is never cleared
// again once a line has set it, and the last index seen wins.
KavoraDBFetchSyncCheck::Answer KavoraDBFetchSyncCheck::parse(const QString &output, const QString &storedRecreateTime)
{
    Answer answer;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.size() < kShortestAnswerLine)
            continue;
        TRSYNCParserDictionaryData parsed;
        if (TRSYNCParser::ParseLineStr(line, &parsed, 0) != 0)
            continue;
        const QVariantMap item = parsed.dataDictionary;
        const QString index = item.value(QStringLiteral("index")).toString();
        // An index of -1 calls for a full reset, so reading stops: apply() does not use the names
        // gathered so far in that case.
        if (!index.isEmpty() && index.toLongLong() == -1) {
            answer.resetAll = true;
            break;
        }
        const QString type = item.value(QStringLiteral("restype")).toString();
        const QString name = item.value(QStringLiteral("fname")).toString();
        if (type == QLatin1String("F")) {
            answer.files.append(name);
            QVariantMap entry{{QStringLiteral("fileName"), name}};
            if (const QString seekId = item.value(QStringLiteral("fullpath_seekid")).toString(); !seekId.isEmpty())
                entry.insert(QStringLiteral("fullPathSeekID"), seekId);
            // files and fileEntries grow together; the entry carries a seek id only when the line
            // had one, which the mirrors need later.
            answer.fileEntries.append(entry);
        }
        else if (type == QLatin1String("D"))
            answer.folders.append(name);
        // Only a line that carries a recreate time can supply the index; an index on any other
        // line is ignored unless it is -1.
        const QString recreateTime = item.value(QStringLiteral("last_recreate_time")).toString();
        if (recreateTime.isEmpty())
            continue;
        answer.recreateTime = recreateTime;
        // With no stored time there is nothing to compare with, so a first check ends in a reset.
        // apply() then stores the time, and a later answer from the same second can be applied
        // name by name.
        if (storedRecreateTime.isEmpty() || !sameSecond(storedRecreateTime, recreateTime))
            answer.resetAll = true;
        if (!index.isEmpty())
            answer.index = index;
    }
    return answer;
}

bool KavoraDBFetchSyncCheck::checksumRunGoesOn() const
{
    // An unset callback counts as no run going on.
    return mSettings.isChecksumCreationComplete && !mSettings.isChecksumCreationComplete();
}

void KavoraDBFetchSyncCheck::resetAllFiles(const QString &reason)
{
    // While the checksum run is unfinished the cache database is reset as well as the main one, so
    // both hold the same statuses.
    if (mDatabase && checksumRunGoesOn())
        mDatabase->resetBackupStatusForAllFilesInCacheDBTrfileForProfile(mSettings.profileName, kSyncCheckSet);
    const bool reset = mDatabase && mDatabase->resetBackupStatusForAllFilesInTrfileForProfile(mSettings.profileName,
                                                                                              kSyncCheckSet);
    trace(QStringLiteral("PerformSyncCheck:Resetting all files (%1), done = %2").arg(reason).arg(int(reset)));
}

void KavoraDBFetchSyncCheck::apply(const Answer &answer)
{
    // The time is written only with a reset; otherwise the stored one already matches to the
    // second.
    if (!answer.recreateTime.isEmpty() && answer.resetAll) {
        const KVProfileAccess access = KVProfileAccess::forUser(mSettings.profileName);
        const KVProfileAccess::Scope scope(access);
        AtomicFile::write(mSettings.lastCreateTimePath, answer.recreateTime.toUtf8());
    }
    if (answer.resetAll) {
        resetAllFiles(QStringLiteral("the account's index was re-created or is unknown"));
        // Leaves before the index is stored, so the stored index stays as it was.
        return;
    }
    // Without an index the names are not applied either.
    if (answer.index.isEmpty())
        return;
    trace(QStringLiteral("PerformSyncCheck:Index received %1 fileNamesCount:%2 folderNames:%3")
              .arg(answer.index)
              .arg(answer.files.size())
              .arg(answer.folders.size()));
    // Stored under the user name as given, not lowercased, because arguments() reads it back with
    // the same spelling for the next check.
    TRUtility::setFileIndexForDedupUser(mSettings.userName, answer.index);
    if (!mDatabase)
        return;
    // Asked once, so files and folders are treated alike even if the checksum run ends in between.
    const bool markCopy = checksumRunGoesOn();
    if (!answer.files.isEmpty()) {
        if (markCopy)
            mDatabase->updateStatusinCacheDBForFilePaths(answer.files, mSettings.profileName, kSyncCheckSet, true);
        mDatabase->updateStatusinDBForFilePaths(answer.files, mSettings.profileName, kSyncCheckSet, true);
    }
    if (!answer.folders.isEmpty()) {
        if (markCopy)
            mDatabase->updateBackupStatusInCacheDBTrfileForFolderPaths(answer.folders, mSettings.profileName,
                                                                      kSyncCheckSet);
        mDatabase->updateBackupStatusInTrfileForFolderPaths(answer.folders, mSettings.profileName, kSyncCheckSet);
    }
    forgetInServerMirrors(answer);
}

// Whatever the account changed may no longer hold the content the mirrors
// remember for it: those rows go, and the next mirror download or upload
// brings back what is still there.
void KavoraDBFetchSyncCheck::forgetInServerMirrors(const Answer &answer)
{
    if (mMirrors.empty() || (answer.fileEntries.isEmpty() && answer.folders.isEmpty()))
        return;
    // Mirrors get only files with a seek id. Of three changed files with two ids, all three are
    // marked in the file database but two are passed here; folders go by path.
    QVariantList withSeekIds;
    for (const QVariant &entry : answer.fileEntries) {
        if (entry.toMap().contains(QStringLiteral("fullPathSeekID")))
            withSeekIds.append(entry);
    }
    for (const auto &mirror : mMirrors) {
        if (!withSeekIds.isEmpty())
            mirror->updateRecordsAccountDBForIndexingWithFiles(withSeekIds, mSettings.profileName, kSyncCheckSet);
        if (!answer.folders.isEmpty())
            mirror->updateRecordsInTrfolderAndTrfileForFolderPaths(answer.folders, mSettings.profileName, kSyncCheckSet);
    }
    trace(QStringLiteral("PerformSyncCheck:Did Finish updating Server DB"));
}

// Returns false only for a critical error, which is copied to the caller's record. True also
// covers a check that was skipped, stopped or failed, so it does not mean that statuses were
// updated.
bool KavoraDBFetchSyncCheck::perform(KavoraOperationErrorDataModel *critical, const std::function<bool()> &mayContinue)
{
    // Without the account's own login details the tool would sign in with
    // no password (the helper that read them traced it): no check is run.
    if (mSettings.deviceId.isEmpty() || mSettings.login.isEmpty())
        return true;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The first attempt runs without asking; a stop before a retry leaves the statuses
        // untouched.
        if (attempt > 0 && !mayContinue())
            return true;
        KVAccountToolRun run(mSettings.workFolder, mSettings.login, KVProfileAccess::forUser(mSettings.profileName));
        if (!run.prepare()) {
            trace(QStringLiteral("PerformSyncCheck:the work folder %1 cannot be made").arg(mSettings.workFolder));
            return true;
        }
        const QString output = run.workFolder() + QStringLiteral("indexCheck_OutData-0.txt");
        const QString errors = run.workFolder() + QStringLiteral("indexCheck_ErrorData-0.txt");
        QStringList arguments = this->arguments(attempt, output, errors);
        // The remote path must stay last, so it is taken off while the password and key arguments
        // are added.
        const QString remote = arguments.takeLast();
        arguments << run.passwordArgument();
        if (const QString key = run.privateKeyArgument(); !key.isEmpty())
            arguments << key;
        arguments << remote;
        // Only the index, port and remote path are traced, which keeps the password and key
        // arguments out of the log.
        trace(QStringLiteral("Running the sync check (attempt %1): %2 %3 %4")
                  .arg(attempt + 1)
                  .arg(arguments.at(3), arguments.at(9), remote));
        const KVAccountToolRun::Result result =
            run.run(TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")), arguments, output, errors);
        // Success means no error text at all; an answer that came with errors is not parsed.
        if (result.errors.isEmpty()) {
            // Her folder: a pipe there must not hold the check, nor a large
            // file fill the daemon's memory.
            const QString storedTime =
                ProfileText::read(KVProfileAccess::forUser(mSettings.profileName), mSettings.lastCreateTimePath);
            apply(parse(result.output, storedTime));
            return true;
        }
        trace(QStringLiteral("Error occurred during app index(sync check) command = %1").arg(result.errors));
        KavoraOperationErrorDataModel record;
        KavoraOperationErrorTexts::errorDescriptionForSyncCheckErrors(record, result.errors);
        if (record.FailureType == KavoraOperationErrorTexts::Critical) {
            *critical = record;
            return false;
        }
        // Remembered in the object, so the next arguments() call can use the server's address.
        if (result.errors.contains(QLatin1String("kvstova: getaddrinfo"), Qt::CaseInsensitive))
            mIsDNSRetryError = true;
        ++mFailedAttempts;
    }
    // Reached when every attempt failed without a critical error. What changed is unknown then, so
    // all files lose their status instead of some being wrongly taken as backed up.
    resetAllFiles(QStringLiteral("the sync check failed %1 times").arg(kAttempts));
    return true;
}
