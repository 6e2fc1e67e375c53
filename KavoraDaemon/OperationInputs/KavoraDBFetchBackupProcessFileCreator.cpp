/*
 * Turns the rows of the backup-set database into numbered upload lists and, for deduplicating
 * accounts, into entries for link lists. One loop fetches the page after mRowOffset, buffers its
 * records in mBackupArray and mServerDBLinkArray, and writes a block whenever a buffer is full. An
 * empty page flushes or holds the rest, then waits for the walk or, once the walk is over, leads
 * to the end of the loop. Each block is spread over four lists by byte total.
 */
#include "KavoraDaemon/OperationInputs/KavoraDBFetchBackupProcessFileCreator.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QThread>

namespace {

const QString kOnlineSet = QStringLiteral("Online");
const QString kPathKey = QStringLiteral("FILE_PATH");
const QString kSizeKey = QStringLiteral("FILE_SIZE");

constexpr int kPauseCheckMsecs = 500;

} // namespace

void KavoraDBFetchBackupProcessFileCreator::startProcessFileCreation()
{
    writeTraceWithString(QStringLiteral("Start process file creation for DB Fetch type backup Process"), true);
    fetchRecordsFromDBAndCreateFileList();
}

// The flag cuts short the pause wait, the mirror matching and the list writing. The page loop
// itself ends through shouldExitBackup, which looks at the operation's state and not at this flag.
void KavoraDBFetchBackupProcessFileCreator::stopProcessFileCreation()
{
    mShouldStopProcessFilesCreation = true;
    // A loop waiting for the walk's rows looks at the stop now.
    if (mDatabase)
        mDatabase->rowArrivals().wake();
    writeTraceWithString(QStringLiteral("Stop process file creation for DB fetch backup"), true);
}

bool KavoraDBFetchBackupProcessFileCreator::shouldExitBackup() const
{
    const auto operation = operationData();
    if (!operation)
        return true;
    const int state = operation->operationCurrentState();
    if (state != KavoraOperationDataModel::Stopped && state != KavoraOperationDataModel::Failed
        && state != KavoraOperationDataModel::Completed && operation->operationErrorCode() == 0)
        return false;
    writeTraceWithString(QStringLiteral("should Exit Backup OperationCurrentState = %1 |mErrorCode = %2 ")
                             .arg(state)
                             .arg(operation->operationErrorCode()),
                         true);
    return true;
}

bool KavoraDBFetchBackupProcessFileCreator::isStorageAccount() const
{
    const auto operation = operationData();
    return operation && operation->serverType() == 0;
}

// Reads as unfinished when there is no operation. With no check set the walk counts as finished,
// so a run over an already filled database ends after its empty pages instead of waiting.
bool KavoraDBFetchBackupProcessFileCreator::isEnumerationChecksumComplete() const
{
    const auto operation = operationData();
    if (!operation || (operation->serverType() != 0 && operation->serverType() != 1))
        return false;
    return !mIsEnumerationChecksumComplete || mIsEnumerationChecksumComplete();
}

void KavoraDBFetchBackupProcessFileCreator::waitWhilePaused() const
{
    while (!mShouldStopProcessFilesCreation) {
        const auto operation = operationData();
        if (!operation || operation->operationCurrentState() != KavoraOperationDataModel::Paused)
            return;
        QThread::msleep(kPauseCheckMsecs);
    }
}

QVariantMap KavoraDBFetchBackupProcessFileCreator::fetchFileListFromDBWithOffSet(quint64 offset)
{
    const auto operation = operationData();
    if (!mDatabase || !operation)
        return {};
    if (operation->serverType() == 0)
        return mDatabase->fetchEnumeratedFilesFromDBwithOffSet(offset, profileName(), kOnlineSet);
    if (operation->serverType() != 1)
        return {};
    return mDatabase->fetchRecordsFromMasterDB(offset, profileName(), kOnlineSet, operation->operationDetailedType(),
                                               operation->operationStartType(), mNonSyncFileCount != 0);
}

// Every pending record of the page is uploaded: the unique content ids, the
// later files sharing one, and those that cannot be linked.
QVariantList KavoraDBFetchBackupProcessFileCreator::recordsToBackUp(const QVariantMap &page)
{
    if (isStorageAccount())
        return page.value(QStringLiteral("AllFiles")).toList();
    // Both flows return at most one record per content id of the page and may add to
    // mServerDBLinkArray on the way, so this call has an effect beyond its result.
    if (mDeduplicating) {
        const QVariantMap unique = page.value(QStringLiteral("uniqueRecords")).toMap();
        const QVariantMap duplicates = page.value(QStringLiteral("duplicaterecords")).toMap();
        QVariantList records = mIsBackupInitiatedWhenEnumInProgress
                                   ? getBackupRecordsWhenEnumInProgressFlow(unique, duplicates)
                                   : getBackupRecordsWhenEnumCompletedFlow(unique, duplicates);
        return records + page.value(QStringLiteral("recordsWithNAChecksum")).toList();
    }
    // A content id maps to one record in the first table and to a list of records in the second,
    // so the lists are flattened: {a: r1} and {a: [r2, r3]} give r1, r2, r3.
    QVariantList records;
    const QVariantMap unique = page.value(QStringLiteral("uniqueRecords")).toMap();
    for (auto it = unique.cbegin(); it != unique.cend(); ++it)
        records.append(it.value());
    const QVariantMap duplicates = page.value(QStringLiteral("duplicaterecords")).toMap();
    for (auto it = duplicates.cbegin(); it != duplicates.cend(); ++it)
        records.append(it.value().toList());
    records.append(page.value(QStringLiteral("recordsWithNAChecksum")).toList());
    return records;
}

// Returns whether the page held rows.
bool KavoraDBFetchBackupProcessFileCreator::processPage(const QVariantMap &page)
{
    const quint64 rows = page.value(QStringLiteral("TOTAL_FILE_COUNT")).toULongLong();
    setTotalFilesFetchFromDB(totalFilesFetchFromDB() + rows);
    if (rows == 0)
        return false;
    // Moves only for a page that held rows; after an empty page the next fetch starts again from
    // the same row and finds what the walk has added since.
    mRowOffset = page.value(QStringLiteral("ROW_ID")).toULongLong();
    mTotalFilesConsidered += rows;
    mTotalFileSizeConsidered += page.value(QStringLiteral("TOTAL_FILE_SIZE")).toULongLong();
    const QVariantList backedUp = page.value(QStringLiteral("SYNC_TOTAL_FILE_COUNT")).toList();
    if (!backedUp.isEmpty() && delegate())
        delegate()->showProgressUIForRecords(backedUp, cummulativeStatics());
    mBackupArray.append(recordsToBackUp(page));
    return true;
}

void KavoraDBFetchBackupProcessFileCreator::fetchSyncStatusForMissingFiles()
{
    const QStringList missing = missingFileBackupsetContent();
    if (missing.isEmpty() || !mDatabase)
        return;
    setMissingSyncFileBackupsetContentDetails(mDatabase->getSyncStatusForMissingFilePaths(missing, profileName(), kOnlineSet));
    writeTraceWithString(QStringLiteral("Fetching sync status of missing files %1").arg(missing.join(QLatin1String(", "))),
                         true);
}

void KavoraDBFetchBackupProcessFileCreator::removeMissingBackupsetFilesFromDB()
{
    const QStringList missing = missingFileBackupsetContent();
    if (missing.isEmpty() || !mDatabase)
        return;
    writeTraceWithString(QStringLiteral("Removing missing files records from DB %1").arg(missing.join(QLatin1String(", "))),
                         true);
    if (!mDatabase->deleteMissingFilePathsBeforeBackup(missing, profileName(), kOnlineSet))
        writeTraceWithString(QStringLiteral("Failed to remove missing files from DB"), true);
}

// Goes through the rows by row id until a page brings no ids or a stop comes. Pages of 1000, 1000
// and 250 ids give 2250; if the second update failed, the result would be 1250. The offset moves
// on either way, so a failing page is passed over and not fetched forever.
quint64 KavoraDBFetchBackupProcessFileCreator::matchFilesTheAccountHolds()
{
    if (!mDatabase || mAccountMirrorPath.isEmpty())
        return 0;
    quint64 offset = 0;
    quint64 matched = 0;
    while (!mShouldStopProcessFilesCreation) {
        const QVariantMap page =
            mDatabase->fetchConsideredFilesFromDBwithOffSetForDedup(offset, profileName(), mAccountMirrorPath);
        const QVariantList ids = page.value(QStringLiteral("Dedup_Sync_Row_Ids")).toList();
        if (ids.isEmpty())
            break;
        offset = page.value(QStringLiteral("ROW_ID")).toULongLong();
        if (mDatabase->updateMasterDB(profileName(), kOnlineSet, ids))
            matched += quint64(ids.size());
    }
    if (matched != 0)
        writeTraceWithString(QStringLiteral("Files the account already holds, marked backed up: %1").arg(matched), true);
    return matched;
}

void KavoraDBFetchBackupProcessFileCreator::fetchRecordsFromDBAndCreateFileList()
{
    // Ready before the walk's first rows are looked for.
    if (mDatabase)
        mDatabase->preparePageReads();
    setTotalFilesFetchFromDB(0);
    // Done before the first page is read, so files matched here already carry their backed-up
    // status when their rows come up.
    if (!isStorageAccount())
        matchFilesTheAccountHolds();
    // Decided once: the flow chosen here serves every page of the run, even if the walk ends while
    // pages are still being read.
    mIsBackupInitiatedWhenEnumInProgress = !isEnumerationChecksumComplete();
    if (mDeduplicating) {
        if (operationData())
            operationData()->setLinkEngineFileCreationState(0);
        // Link lists are numbered from 0 in each run, so the folder is emptied along with the
        // counter; a list left by an earlier run could otherwise pass for one of this run.
        mLinkFileCreationIndex = 0;
        mFetchInProgressOffSet = 0;
        createLinkOpFolder();
        // The table and the marks belong to one run: what a run that ended
        // early left there would hold files back as already scheduled or
        // listed, or as failed, and no pass would take them.
        if (mDatabase) {
            mDatabase->deleteAllHashValuesFromTrChecksumTable();
            mDatabase->resetBackupStatusOfFailedFiles();
            mDatabase->resetLinkConsideredForNonBackedUpFiles();
        }
    }
    bool sawCompleteEmptyPage = false;
    bool rowsKeepComing = false;
    while (true) {
        if (shouldExitBackup() || !delegate()) {
            mBackupArray.clear();
            mServerDBLinkArray.clear();
            return;
        }
        waitWhilePaused();
        // Taken before the fetch: rows committed between the fetch and the wait then count as new,
        // and the loop does not sleep past them.
        const KVRowArrivals::Mark beforeFetch = rowArrivalsMark();
        if (processPage(fetchFileListFromDBWithOffSet(mRowOffset))) {
            // Only full blocks leave here, uploads before links. With 3900 records held and 4000
            // more from the page, 4000 of the 7900 go out and 3900 stay for the next page. Each
            // turn takes a block off one buffer, so the loop ends.
            while (mBackupArray.size() >= kPageRows || mServerDBLinkArray.size() >= kLinkLinesPerList) {
                if (shouldExitBackup()) {
                    mBackupArray.clear();
                    mServerDBLinkArray.clear();
                    return;
                }
                if (mBackupArray.size() >= kPageRows)
                    startBackupForThresholdArray();
                else
                    writeLinkListFrom(mServerDBLinkArray);
            }
            continue;
        }
        // Read after the fetch, so the walk may have committed its last rows and ended in between.
        // One empty page is therefore not enough: the next fetch starts after the walk's end and
        // picks those rows up.
        const bool walkDone = isEnumerationChecksumComplete();
        // While the walk's commits keep waking the loop, the records short of
        // a page wait for the rows that fill it: split now, they would make
        // lists of fewer than kLinesPerList lines, and more tool runs.
        if (!mBackupArray.isEmpty() && (walkDone || !rowsKeepComing))
            splitFileListWithFilesArrayForDedupUser(std::exchange(mBackupArray, {}));
        // The block loop above leaves fewer than kLinkLinesPerList entries, so a single list
        // empties the buffer.
        if (!mServerDBLinkArray.isEmpty())
            writeLinkListFrom(mServerDBLinkArray);
        if (walkDone) {
            if (sawCompleteEmptyPage)
                break;
            sawCompleteEmptyPage = true;
        } else {
            // mFetchInProgressOffSet trails mRowOffset while paged rows still have to be looked at
            // for links; once the two are equal, idle engines set off no further query until new
            // rows are paged.
            if (mDeduplicating && mFetchInProgressOffSet < mRowOffset && delegate() && delegate()->allEnginesLaunchedAnWaiting())
                fetchMissedRecordsForLinkInPreviousBatch();
            rowsKeepComing = waitForRowsOfAPage(beforeFetch);
        }
    }
    writeTraceWithString(QStringLiteral("File list creation is complete at this part"), true);
    if (operationData() && operationData()->operationErrorCode() == 0) {
        splitFileListWithFilesArrayForDedupUser(std::exchange(mBackupArray, {}));
        while (!mServerDBLinkArray.isEmpty() && !mShouldStopProcessFilesCreation)
            writeLinkListFrom(mServerDBLinkArray);
        writeTraceWithString(QStringLiteral("================Backup Files Count %1 Server Link file count:%2 ================")
                                 .arg(totalFilesWriteIntoInputFile())
                                 .arg(mTotalServerLinkFilesWriteIntoInputFile),
                             true);
        writeTraceWithString(QStringLiteral("----------- Fetching files and creating file list completed.Fetch Flow "
                                            "type:%1 didNonSyncSet:%2 -----------")
                                 .arg(int(mIsBackupInitiatedWhenEnumInProgress))
                                 .arg(int(mNonSyncFileCount != 0)),
                             true);
        if (!isStorageAccount())
            reportFilesWithoutChecksum();
        if (delegate())
            delegate()->didCompleteFileListCreationWithDetails(QVariant());
    }
    mBackupArray.clear();
    mServerDBLinkArray.clear();
}

KVRowArrivals::Mark KavoraDBFetchBackupProcessFileCreator::rowArrivalsMark() const
{
    return mDatabase ? mDatabase->rowArrivals().mark() : KVRowArrivals::Mark();
}

// The walk is in this daemon: its commit of the rows that complete a page,
// its end and a stop wake the loop. The time limit only keeps a missed wake
// from holding the loop, and lets the rows of a slow walk go out as they are.
bool KavoraDBFetchBackupProcessFileCreator::waitForRowsOfAPage(const KVRowArrivals::Mark &beforeFetch)
{
    if (!mDatabase) {
        QThread::msleep(mEmptyPageWaitMsecs);
        return false;
    }
    // The page loop leaves fewer than kPageRows records held.
    const quint64 missing = quint64(kPageRows - mBackupArray.size());
    // With 3900 records held the wait is for 100 rows, with none held for 4000. A full buffer must
    // not get here, because a negative difference would turn into a huge unsigned count.
    return mDatabase->rowArrivals().waitForRows(beforeFetch, missing, std::chrono::milliseconds(mEmptyPageWaitMsecs));
}

// Enumeration and checksumming are over: a file still without a content id
// cannot be listed, and is reported by name rather than dropped.
void KavoraDBFetchBackupProcessFileCreator::reportFilesWithoutChecksum()
{
    if (!mDatabase || !delegate())
        return;
    const QStringList missing = mDatabase->fetchFilesWithoutChecksum(profileName(), kOnlineSet);
    setTotalFilesWithConsideredValue0(quint64(missing.size()));
    for (const QString &path : missing) {
        // Names with a line break are on the newline-name list, which the
        // completion counts and logs as failed already.
        if (!path.contains(QLatin1Char('\n')))
            delegate()->didFailToConsiderFile(path, QStringLiteral("no content id could be made for it"));
    }
}

void KavoraDBFetchBackupProcessFileCreator::startBackupForThresholdArray()
{
    if (mBackupArray.isEmpty())
        return;
    const QVariantList first = mBackupArray.mid(0, kPageRows);
    mBackupArray.remove(0, first.size());
    splitFileListWithFilesArrayForDedupUser(first);
}

// All values go in through one arg call, which replaces the markers in a single pass, so a path
// such as /data/a%20b.txt keeps its percent sign and digits. A size of 1536 becomes
// 00000000000000001536, and a date that converts to nothing is written as twenty zeros.
QString KavoraDBFetchBackupProcessFileCreator::createFilePathWithChecksumValue(const QVariantMap &record)
{
    const QString lmd =
        TRUtility::convertDateFormatToUnixWithIntegerType(record.value(QStringLiteral("CHECKSUM_FILELMD")).toString());
    return QStringLiteral("%1:%2$%3$%4$%5$%6$%7")
        .arg(record.value(kPathKey).toString(), record.value(QStringLiteral("CHECKSUM_VALUE")).toString(),
             TRUtility::appendZeroesToString(lmd.isEmpty() ? QStringLiteral("0") : lmd),
             TRUtility::appendZeroesToString(QString::number(record.value(kSizeKey).toULongLong())),
             record.value(QStringLiteral("CHECKSUM_FILESEEKID")).toString(),
             record.value(QStringLiteral("CHECKSUM_FOLDERSEEKID")).toString(),
             record.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")).toString());
}

// A written list keeps a byte total of 0 and still takes part in the
// comparisons; ties go to the lower-numbered list.
int KavoraDBFetchBackupProcessFileCreator::chooseList(const std::array<bool, kListCount> &open,
                                                      const std::array<quint64, kListCount> &sizes)
{
    // With all lists open and totals of 500, 300, 200 and 100, lists 0 and 1 fail their tests and
    // the last comparison picks list 3. A closed list weighs in with its 0: for totals of 500, 0,
    // 700 and 600 with list 1 closed, list 0 fails against that 0 and the answer is list 3 again.
    const bool c1 = open[0], c2 = open[1], c3 = open[2], c4 = open[3];
    const quint64 s1 = sizes[0], s2 = sizes[1], s3 = sizes[2], s4 = sizes[3];
    const auto thirdOrFourth = [s3, s4, c4] { return (s4 < s3 && c4) ? 3 : 2; };
    if (c1 && s1 <= s2 && s1 <= s3 && s1 <= s4)
        return 0;
    // The closed lists' totals of 0 make the test above fail as soon as list 0 holds any bytes.
    // Without this case the answer would be -1, and a new round would begin with list 0 partly
    // filled.
    if (c1 && !c2 && !c3 && !c4)
        return 0;
    if (c2) {
        if (s2 <= s3 && s2 <= s4)
            return 1;
        // List 1 takes the record when both later lists are closed, whatever its total, since
        // their 0 would fail it in the test above.
        if (!c3 && !c4)
            return 1;
        if (!c3)
            return 3;
        return thirdOrFourth();
    }
    if (c3)
        return thirdOrFourth();
    return c4 ? 3 : -1;
}

void KavoraDBFetchBackupProcessFileCreator::writeList(QStringList &lines)
{
    writeFileForEngineWithFileList(lines, mProcessFilesCreatedCount, QLatin1String(kEngineListName));
    ++mProcessFilesCreatedCount;
    lines.clear();
}

// The lists live for one call, and what is left at the end is written as short lists, so the page
// loop hands in 4000 records where it can. Files of equal, nonzero size go round the lists in
// turn: 4000 of them give exactly four lists of 1000 lines. The mutex has to be recursive because
// splitFileListWithFilesArrayForDedupUser already holds it when it calls in.
void KavoraDBFetchBackupProcessFileCreator::splitFileListWithFilesArray(const QVariantList &records)
{
    // The fetch, the post-upload pass and the retries of failed links all
    // write upload lists: one at a time keeps their numbering in step.
    std::lock_guard<std::recursive_mutex> lock(mLockBackupFileWrite);
    std::array<QStringList, kListCount> lists;
    std::array<quint64, kListCount> sizes{};
    std::array<bool, kListCount> open{true, true, true, true};
    const bool plainPaths = isStorageAccount();
    for (const QVariant &item : records) {
        if (mShouldStopProcessFilesCreation)
            return;
        const QVariantMap record = item.toMap();
        const QString path = record.value(kPathKey).toString();
        if (plainPaths) {
            // The walk that wrote these rows put such names on the newline
            // list, which the completion reports as failed.
            if (path.contains(QLatin1Char('\n'))) {
                writeTraceWithString(QStringLiteral("==== Adding newline files in plist for Online backup ====="), true);
                continue;
            }
        } else if (record.value(QStringLiteral("BACKUP_STATUS")).toInt() == 0) {
            // A status of 0 marks a file that is already in sync, so it is counted and gets no
            // line. A record without the field reads as 0 too.
            if (delegate())
                delegate()->updateSyncFilesCount(record);
            continue;
        } else if (record.value(QStringLiteral("CHECKSUM_VALUE")).toString().isEmpty()) {
            // Passed over without a report here: reportFilesWithoutChecksum names the files that
            // still lack a content id once the walk is over.
            continue;
        } else if (path.contains(QLatin1Char('\n'))) {
            // One record is one line, so a path with a line break would be read as two entries.
            if (delegate())
                delegate()->didFailToConsiderFile(path, QStringLiteral("its name holds a line break"));
            continue;
        }
        int chosen = chooseList(open, sizes);
        if (chosen < 0) {
            // Every list was written: a new round of four begins, so that no
            // record is left out.
            open.fill(true);
            // Every total is 0 at this point, because writing a list resets it, so the tie rule
            // would name the first list as well.
            chosen = 0;
        }
        lists[chosen].append(plainPaths ? path : createFilePathWithChecksumValue(record));
        sizes[chosen] += record.value(kSizeKey).toULongLong();
        for (int list = 0; list < kListCount; ++list) {
            if (lists[list].size() >= kLinesPerList) {
                writeList(lists[list]);
                sizes[list] = 0;
                open[list] = false;
            }
        }
    }
    for (QStringList &lines : lists) {
        if (mShouldStopProcessFilesCreation)
            return;
        if (!lines.isEmpty())
            writeList(lines);
    }
}
