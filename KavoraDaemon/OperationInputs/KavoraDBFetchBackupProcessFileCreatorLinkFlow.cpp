// The link side of KavoraDBFetchBackupProcessFileCreator: link lines and
// lists, the matching of a page's content ids against the account's copies,
// the post-upload pass and the upload lists of deduplicating accounts.
#include "KavoraDaemon/OperationInputs/KavoraDBFetchBackupProcessFileCreator.h"

#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"

#include <QDir>
#include <QFile>

namespace {

const QString kLinkSeparator = QStringLiteral(u"27\u03B1/\u00DF20");
const QString kSeekIdKey = QStringLiteral("CHECKSUM_FULLPATHSEEKID");

// 5001 is set when the post-upload pass begins, 5002 only when that pass may not go on. After a
// full pass the delegate is called and the state is not touched here.
constexpr int kLinkListsInProgress = 5001;
constexpr int kLinkListsComplete = 5002;

QStringList seekIdsOf(const QVariantList &records)
{
    QStringList ids;
    for (const QVariant &record : records) {
        const QString id = record.toMap().value(kSeekIdKey).toString();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

// Records of a content -> record table, or of a content -> list table.
QVariantList recordsOf(const QVariant &entry)
{
    // A content id missing from a table arrives as an invalid QVariant, whose toList is empty, so
    // linkMatched can take from both tables without asking which one holds the id.
    if (entry.typeId() == QMetaType::QVariantMap)
        return {entry};
    return entry.toList();
}

} // namespace

// The link thread uses this object's members, so it is joined before any of them goes; destroying
// a std::thread that is still joinable would end the process. A thread cannot join itself, hence
// the detach when the destructor runs on the link thread.
KavoraDBFetchBackupProcessFileCreator::~KavoraDBFetchBackupProcessFileCreator()
{
    mShouldStopProcessFilesCreation = true;
    if (mLinkThread.joinable()) {
        if (mLinkThread.get_id() == std::this_thread::get_id())
            mLinkThread.detach();
        else
            mLinkThread.join();
    }
}

bool KavoraDBFetchBackupProcessFileCreator::shouldExitBackupOperation() const
{
    const auto operation = operationData();
    if (!operation)
        return true;
    const int state = operation->operationCurrentState();
    return state == KavoraOperationDataModel::Stopped || state == KavoraOperationDataModel::Failed
           || state == KavoraOperationDataModel::Completed || operation->operationErrorCode() != 0;
}

// The presence of the REPO_NUMBER key, not its value, tells the two kinds of target apart. A copy
// at /a.txt with version 3 ends the line in /a.txt$3$NA$0; with repository number 2 it ends in
// /a.txt$3$2$1. A target path with a colon, the character that closes the path in an input line,
// is given as NA.
QString KavoraDBFetchBackupProcessFileCreator::linkLine(const QVariantMap &record, const QVariantMap &target)
{
    const QString targetPath = target.value(QStringLiteral("FILE_PATH")).toString();
    const bool inRepository = target.contains(QStringLiteral("REPO_NUMBER"));
    return QStringLiteral("%1%2%3$%4$%5$%6")
        .arg(createFilePathWithChecksumValue(record), kLinkSeparator,
             targetPath.contains(QLatin1Char(':')) ? QStringLiteral("NA") : targetPath,
             target.value(QStringLiteral("VERSION")).toString(),
             inRepository ? target.value(QStringLiteral("REPO_NUMBER")).toString() : QStringLiteral("NA"),
             inRepository ? QStringLiteral("1") : QStringLiteral("0"));
}

void KavoraDBFetchBackupProcessFileCreator::splitFileDict(const QVariantMap &record, const QVariantMap &target,
                                                          LinkEntries &into)
{
    // The record travels with its line because an unwritable link list sends its files to upload,
    // and the seek id because the link mark is set by it.
    into.append({linkLine(record, target), record.value(kSeekIdKey).toString(), record});
}

void KavoraDBFetchBackupProcessFileCreator::linkMatched(const QVariantMap &targets, QVariantMap &unique,
                                                        QVariantMap &duplicates, LinkEntries &into)
{
    // Taking the content id out of both tables while linking means that what is left in them has
    // no copy yet. With a target for a, unique {a: r1, b: r4} and duplicates {a: [r2, r3]} give
    // entries for r1, r2 and r3 and leave only b.
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const QVariantMap target = it.value().toMap();
        for (const QVariant &record : recordsOf(unique.take(it.key())) + recordsOf(duplicates.take(it.key()))) {
            if (mShouldStopProcessFilesCreation)
                return;
            splitFileDict(record.toMap(), target, into);
        }
    }
}

// ---------------------------------------------------------------- matching while paging

// The repository mirror first, then the account mirror.
void KavoraDBFetchBackupProcessFileCreator::linkContentTheAccountHolds(QVariantMap &unique, QVariantMap &duplicates)
{
    // Only the ids in unique are asked for; their duplicates follow because linkMatched takes from
    // both tables. An id that both mirrors hold is gone from unique before the second look-up, so
    // it is linked once, to the repository copy.
    if (mRepositoryLookup && !unique.isEmpty())
        linkMatched(mRepositoryLookup(unique.keys()), unique, duplicates, mServerDBLinkArray);
    if (mAccountLookup && !unique.isEmpty())
        linkMatched(mAccountLookup(unique.keys()), unique, duplicates, mServerDBLinkArray);
}

// Sorts the page's content ids by what is known of them. Say unique holds a, b, c and d: a is in a
// mirror and is linked; b was scheduled by an earlier page and is taken out to wait; c was already
// uploaded by this run and is linked to that copy; d is new, is entered as scheduled and is the
// one record returned.
QVariantList KavoraDBFetchBackupProcessFileCreator::getBackupRecordsWhenEnumInProgressFlow(QVariantMap unique,
                                                                                          QVariantMap duplicates)
{
    linkContentTheAccountHolds(unique, duplicates);
    if (mDatabase && !unique.isEmpty()) {
        const QVariantMap table = mDatabase->fetchMatchingFilesInChecksumTableForChecksums(unique.keys());
        const QVariantList scheduled = table.value(QStringLiteral("checksumTableNonBackedUpFiles")).toList();
        if (!scheduled.isEmpty())
            writeTraceWithString(QStringLiteral("LINK-FLOW:Fetch Stage recieved non backup files matching in "
                                                "trchecksumtable count:%1")
                                     .arg(scheduled.size()),
                                 true);
        // Another page's upload of the same content is scheduled: these
        // files are linked to it after the uploads.
        for (const QVariant &checksum : scheduled)
            unique.remove(checksum.toString());
        linkMatched(table.value(QStringLiteral("checksumTableBackedUpFiles")).toMap(), unique, duplicates,
                    mServerDBLinkArray);
    }
    // Entered before the next page is read, so a file with the same content there finds the id as
    // scheduled and is not uploaded a second time.
    if (mDatabase && !unique.isEmpty())
        mDatabase->insertBackupHashValuesIntoCheckSumTable(unique.keys());
    return unique.values();
}

// Differs from the flow above in its use of the checksum table: an id matched there is only taken
// out, and its files wait for the post-upload pass instead of being linked while paging.
QVariantList KavoraDBFetchBackupProcessFileCreator::getBackupRecordsWhenEnumCompletedFlow(QVariantMap unique,
                                                                                         QVariantMap duplicates)
{
    linkContentTheAccountHolds(unique, duplicates);
    if (mDatabase && !unique.isEmpty()) {
        for (const QString &checksum : mDatabase->fetchMatchedCheckSums(unique.keys()))
            unique.remove(checksum);
        if (!unique.isEmpty())
            mDatabase->insertBackupHashValuesIntoCheckSumTable(unique.keys());
    }
    return unique.values();
}

// ---------------------------------------------------------------- link lists

void KavoraDBFetchBackupProcessFileCreator::createLinkOpFolder()
{
    // An empty path would make QDir stand for the current directory, and the loop below would
    // delete the files there. Subfolders of the link folder are left alone.
    if (mLinkOperationPath.isEmpty())
        return;
    QDir folder(mLinkOperationPath);
    const QStringList left = folder.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : left)
        folder.remove(name);
}

// Takes its block off the buffer before writing, so both outcomes shrink it and loops that call
// until it is empty come to an end: 9000 entries go out as 4000, 4000 and 1000. The counter is
// picked by the buffer's address, so callers have to pass the member itself, not a copy.
void KavoraDBFetchBackupProcessFileCreator::writeLinkListFrom(LinkEntries &entries)
{
    if (entries.isEmpty())
        return;
    const LinkEntries list = entries.mid(0, kLinkLinesPerList);
    entries.remove(0, list.size());
    if (writeFilesForLink(list)) {
        (&entries == &mServerDBLinkArray ? mTotalServerLinkFilesWriteIntoInputFile : mTotalLinkFilesWriteIntoInputFile) +=
            quint64(list.size());
        return;
    }
    // A list that cannot be written links nothing: its files are uploaded.
    QVariantList records;
    for (const LinkEntry &entry : list)
        records.append(entry.record);
    splitFileListWithFilesArrayForDedupUser(records);
}

bool KavoraDBFetchBackupProcessFileCreator::writeFilesForLink(const LinkEntries &entries)
{
    // Reported as success so that a stop does not set off the fallback, which would turn these
    // links into uploads.
    if (mShouldStopProcessFilesCreation)
        return true;
    const QString name = QLatin1String(kEngineListName);
    writeTraceWithString(QStringLiteral("LINK-FLOW:%1_%2 Write Link files number of inputFile %3")
                             .arg(name)
                             .arg(mLinkFileCreationIndex)
                             .arg(entries.size()),
                         true);
    QStringList lines;
    QStringList seekIds;
    for (const LinkEntry &entry : entries) {
        lines.append(entry.line);
        if (!entry.seekId.isEmpty())
            seekIds.append(entry.seekId);
    }
    // The index is raised only after a list is written, so a failed write leaves no gap in the
    // numbers.
    const QString path = listFilePath(mLinkOperationPath, name, mLinkFileCreationIndex);
    QString error;
    if (mLinkOperationPath.isEmpty() || !writeWorkingFile(path, lines.join(QLatin1Char('\n')).toUtf8(), &error)) {
        writeTraceWithString(QStringLiteral("LINK-FLOW:Error occured while creating file list: %1 error:%2").arg(path, error),
                             true);
        return false;
    }
    // Marked only now that the list exists: a file marked without a list
    // would be neither linked nor listed again.
    if (mDatabase)
        mDatabase->updateLinkConsideredForSeekIds(seekIds, 1);
    const auto operation = operationData();
    const bool withStatistics = operation && operation->engineFileCreationState() != 4002;
    if (delegate())
        delegate()->didCreateLinkFileWithIndex(mLinkFileCreationIndex, withStatistics ? QVariant(cummulativeStatics()) : QVariant(),
                                               name);
    ++mLinkFileCreationIndex;
    return true;
}

// ---------------------------------------------------------------- upload lists

void KavoraDBFetchBackupProcessFileCreator::splitFileListWithFilesArrayForDedupUser(const QVariantList &records)
{
    // Held over both steps, so the marks of one split are set before another thread can start the
    // next.
    std::lock_guard<std::recursive_mutex> lock(mLockBackupFileWrite);
    splitFileListWithFilesArray(records);
    if (mDeduplicating && mDatabase)
        mDatabase->updateLinkConsideredForSeekIds(seekIdsOf(records), -1);
}

// ---------------------------------------------------------------- after the uploads

void KavoraDBFetchBackupProcessFileCreator::startLinkFileGeneration()
{
    // Assigning to a std::thread that is still joinable would end the process, so an earlier pass
    // is waited for first and the caller blocks until it is done. The link thread must not call
    // this, as it would be joining itself.
    if (mLinkThread.joinable())
        mLinkThread.join();
    mLinkThread = std::thread([this] { fetchRecordsForLinkAfterBackupCompletion(); });
}

QVariantList KavoraDBFetchBackupProcessFileCreator::getPendingLinkRecords(QVariantMap duplicates,
                                                                          bool shouldAddIntoServerDBMatch)
{
    // The two passes have a buffer each: the catch-up fills the one the page loop writes from, the
    // post-upload thread the other, and writeLinkListFrom counts them apart.
    LinkEntries &into = shouldAddIntoServerDBMatch ? mServerDBLinkArray : mBackupAssoiciatedLinkArray;
    QVariantMap none;
    if (mAccountLookup && !duplicates.isEmpty()) {
        const QVariantMap matches = mAccountLookup(duplicates.keys());
        if (!matches.isEmpty())
            writeTraceWithString(QStringLiteral("LINK-FLOW:Post backup Account db match found count:%1").arg(matches.size()),
                                 true);
        // Takes the linked ids out of duplicates, so the checksum table below is asked only for
        // the rest. With a: [1, 2], b: [3] and c: [4, 5], a in the mirror and b in the table,
        // files 1 to 3 are linked and 4 and 5 are returned.
        linkMatched(matches, none, duplicates, into);
    }
    if (mDatabase && !duplicates.isEmpty()) {
        const QVariantMap matches = mDatabase->fetchMatchingBackedUpFilesInChecksumTableForChecksums(duplicates.keys())
                                        .value(QStringLiteral("checksumTableBackedUpFiles"))
                                        .toMap();
        if (!matches.isEmpty())
            writeTraceWithString(QStringLiteral("LINK-FLOW:Post backup trchecksum table match %1").arg(matches.size()), true);
        linkMatched(matches, none, duplicates, into);
    }
    QVariantList left;
    for (const QVariant &records : std::as_const(duplicates))
        left += records.toList();
    return left;
}

// Runs once every upload of the run has been recorded (the manager starts it
// when the engines are idle), so one pass over the waiting files settles
// each: linked to a confirmed copy, or, when no copy of its content made it
// to the account, uploaded itself.
void KavoraDBFetchBackupProcessFileCreator::fetchRecordsForLinkAfterBackupCompletion()
{
    const auto operation = operationData();
    if (!operation || !mDatabase)
        return;
    writeTraceWithString(QStringLiteral("LINK-FLOW:Staring Link File generation"), true);
    operation->setLinkEngineFileCreationState(kLinkListsInProgress);
    // Comes before the first look-up: an upload that is recorded but not yet written to the mirror
    // could look like content without a copy there.
    if (mSettleMirrorUpdates)
        mSettleMirrorUpdates();
    quint64 offset = 0;
    QVariantList uncopied;
    bool mayGoOn = true;
    while (true) {
        if (mShouldStopProcessFilesCreation || shouldExitBackupOperation() || !delegate()) {
            writeTraceWithString(QStringLiteral("LINK-FLOW:Should not continue the file list operation %1").arg(0), true);
            mayGoOn = false;
            break;
        }
        const QVariantMap page = mDatabase->fetchPendingRecordsFromMasterDB(
            offset, 0, profileName(), operation->operationDetailedType(), operation->operationStartType());
        const quint64 rows = page.value(QStringLiteral("TOTAL_FILE_COUNT")).toULongLong();
        if (rows == 0)
            break;
        uncopied += getPendingLinkRecords(page.value(QStringLiteral("duplicaterecords")).toMap(), false);
        offset = page.value(QStringLiteral("ROW_ID")).toULongLong();
        while (mBackupAssoiciatedLinkArray.size() >= kLinkLinesPerList)
            writeLinkListFrom(mBackupAssoiciatedLinkArray);
        writeTraceWithString(QStringLiteral("LINK-FLOW:Post backup pending hashvalues count %1 fetchedRecordsCount: %2 "
                                            "nextOffset:%3")
                                 .arg(uncopied.size())
                                 .arg(rows)
                                 .arg(offset),
                             true);
    }
    if (mayGoOn) {
        while (!mBackupAssoiciatedLinkArray.isEmpty())
            writeLinkListFrom(mBackupAssoiciatedLinkArray);
        // Each file left over gets its own upload line, also when several share a content id:
        // three files of one uncopied content make three lines.
        if (!uncopied.isEmpty()) {
            writeTraceWithString(QStringLiteral("LINK-FLOW:No copy on the account for %1 files, uploading them").arg(uncopied.size()),
                                 true);
            splitFileListWithFilesArrayForDedupUser(uncopied);
        }
        writeTraceWithString(QStringLiteral("LINK-FLOW:Link File list creation is complete at this part"), true);
    }
    // After an early end this drops entries that no list carries; they were not marked as linked,
    // since the mark follows the writing.
    mBackupAssoiciatedLinkArray.clear();
    writeTraceWithString(QStringLiteral("================Backup Associated link Files Count %1 Should continue state :%2 "
                                        "================")
                             .arg(mTotalLinkFilesWriteIntoInputFile)
                             .arg(int(mayGoOn)),
                         true);
    if (mayGoOn && delegate())
        delegate()->didCompleteLinkFileCration();
    else
        operation->setLinkEngineFileCreationState(kLinkListsComplete);
}

// Every upload listed so far is recorded, so the waiting files of the rows
// paged so far whose content this run sent (or the account holds) are linked
// now. Files still without a copy are passed over here and settled by the
// post-upload pass.
void KavoraDBFetchBackupProcessFileCreator::fetchMissedRecordsForLinkInPreviousBatch()
{
    const auto operation = operationData();
    if (!operation || !mDatabase || mShouldStopProcessFilesCreation || shouldExitBackupOperation())
        return;
    // Every row paged so far is settled: none waits for a copy.
    if (delegate() && delegate()->didFinishEveryConsideredFile(mTotalFilesConsidered)) {
        mFetchInProgressOffSet = mRowOffset;
        return;
    }
    if (mSettleMirrorUpdates)
        mSettleMirrorUpdates();
    // Bounded by mRowOffset, because rows after it have not been sorted by the page loop yet and
    // must be neither linked nor passed over here.
    const QVariantMap page = mDatabase->fetchPendingRecordsFromMasterDB(
        mFetchInProgressOffSet, mRowOffset, profileName(), operation->operationDetailedType(), operation->operationStartType());
    const quint64 fetched = page.value(QStringLiteral("TOTAL_FILE_COUNT")).toULongLong();
    const qsizetype left = getPendingLinkRecords(page.value(QStringLiteral("duplicaterecords")).toMap(), true).size();
    // A page of 4000 rows that all found a copy may have more rows after it.
    mFetchInProgressOffSet = fetched != 0 && left == 0 ? page.value(QStringLiteral("ROW_ID")).toULongLong() : mRowOffset;
    // With mRowOffset at 12000, a page that ends at row 4100 with every file linked sets the
    // offset to 4100, and the next idle wait goes on from there. If one file stayed without a
    // copy, or no row came, the offset jumps to 12000.
    writeTraceWithString(QStringLiteral("LINK-FLOW:FETCH_IN_PROGRESS:Pending hashvalues count %1 fetchedRecordsCount: %2 "
                                        "fetchInProgressOffSet: %3")
                             .arg(left)
                             .arg(fetched)
                             .arg(mFetchInProgressOffSet),
                         true);
    // The page loop empties this buffer shortly before it calls, and one page adds at most 4000
    // entries, so a single list is enough.
    if (fetched != 0 && !mServerDBLinkArray.isEmpty())
        writeLinkListFrom(mServerDBLinkArray);
}

// Without a delegate the page loop and the post-upload pass both leave at their next check, and
// neither makes its completion call.
void KavoraDBFetchBackupProcessFileCreator::clearDelegateReferenceOnComplteOperation()
{
    setDelegate(nullptr);
}

// ---------------------------------------------------------------- failed uploads

QStringList KavoraDBFetchBackupProcessFileCreator::didCompleteBackupWithFailedFilesWithChecksums(
    const QStringList &checksums, const QSet<QString> &failedSeekIds)
{
    const auto operation = operationData();
    if (!mDatabase || !operation || checksums.isEmpty())
        return {};
    // The failed files leave this run's pending rows; the run's end makes
    // them pending again for the next backup.
    mDatabase->updateMasterDBBackupStatusForFailedBackup(profileName(), checksums, failedSeekIds);
    const QVariantMap matches = mDatabase->fetchSecondMatchinFileFromMainDBWithChecksums(
        checksums, failedSeekIds, profileName(), operation->operationStartType());
    writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW: Associated Backup items count %1").arg(matches.size()), true);
    if (matches.isEmpty())
        return {};
    writeTraceWithString(QStringLiteral("ERRORQUEUE-FLOW: Found associated backup items count %1 passed count:%2")
                             .arg(matches.size())
                             .arg(checksums.size()),
                         true);
    // One record per content goes to upload, and the keys tell the caller which contents got
    // another file. If a, b and c failed and only a and c have a match, two files are listed and a
    // and c are returned; for b nothing more is sent here.
    splitFileListWithFilesArrayForDedupUser(matches.values());
    return matches.keys();
}
