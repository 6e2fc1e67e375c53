/*
 * Turns the storage tool's error text into error records and hands them to the operation's
 * delegate. A text is first classified as a whole, from critical errors through network errors and
 * known lines to a general retry; what no step claims becomes a failure for a backup or restore
 * engine, while a link engine's text is then read line by line. The whole-text steps and the link
 * line failures share one record, mErrorModel, which keeps its values until it is reset; the
 * known-line steps fill records of their own. Failed links that can be queued again are collected
 * and sent to the delegate in batches. The delegate must be set before the per-line steps run,
 * since they use it unchecked.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationErrorParserController.h"

#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProcessLib.h"
#include "KavoraDaemon/CoreOperation/KavoraErrorTextRules.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/StovaLib/LinkFileTransferData.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

using Rules = KavoraErrorTextRules;
using Texts = KavoraOperationErrorTexts;

namespace {

const QString kInvalidEntry = QStringLiteral("invalid entry found in --files-from file");
// The start of the tool's message, used twice: the whole-text step leaves such texts to the
// per-file records, and fillRetainedUpdate recognises the line by it. It must remain a part of the
// longer phrase removed there.
const QString kUpdateRetainedText = QStringLiteral("failed verification -- update");

void errorParserTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
}

// The extra text is what differs between the two flows: "failed: File exists" in the plain one,
// the invalid entry text in the deduplicated one.
bool isListedFileError(const QString &line, const QString &extraText)
{
    return Rules::containsAnyCI(line, Rules::fileLevelTexts()) || Rules::containsCI(line, extraText)
           || Rules::isWriteFailedTooLarge(line);
}

// A path below a selected item of the backup set (at a path-component boundary).
bool isBelow(const QString &path, QString item)
{
    // Closing slashes are dropped from the copy, so "/Users/ann/" and "/Users/ann" select the same
    // folder. The component boundary keeps "/Users/annex/a" from counting as below it.
    while (item.endsWith(QLatin1Char('/')))
        item.chop(1);
    return KVStringExtensions::isChildOfFolder(item, path);
}

} // namespace

// ---------------------------------------------------------------- shared steps

int KavoraCoreOperationErrorParserController::accountType() const
{
    // Looked up by user name on every call. Type 1 selects the deduplicated flow, and type 0
    // changes the separator expected in retained-update lines.
    return DataBaseAccountInfo::current()->typeOfUser(mOpDelegate->userName());
}

QString KavoraCoreOperationErrorParserController::traceName() const
{
    return KavoraCoreOperationParserDelegate::operationTraceName(mOpDelegate->engineOperationType());
}

void KavoraCoreOperationErrorParserController::report(const KavoraOperationErrorDataModel &record)
{
    mOpDelegate->errorParserDidReceiveErrorForFileData(record);
}

void KavoraCoreOperationErrorParserController::resetParserController()
{
    // The shared record outlives a call, so without this reset a file name or description from an
    // earlier text would be reported again with a later one.
    mErrorModel = KavoraOperationErrorDataModel();
}

// True means the record has already been sent to the delegate, so the caller must stop there
// rather than report the same text again.
bool KavoraCoreOperationErrorParserController::handleCritialErrors(const QString &text)
{
    if (!Rules::takeCriticalError(mErrorModel, text))
        return false;
    report(mErrorModel);
    return true;
}

bool KavoraCoreOperationErrorParserController::handleNetworkErrors(const QString &text)
{
    if (!Rules::takeNetworkError(mErrorModel, text))
        return false;
    report(mErrorModel);
    return true;
}

bool KavoraCoreOperationErrorParserController::containRetryErrors(const QString &text)
{
    return Rules::containsAny(text, Rules::retryTexts());
}

bool KavoraCoreOperationErrorParserController::containFailureSkipErrors(const QString &text)
{
    return Rules::containFailureSkipErrors(text);
}

// Returns true when the text is settled, whether by a report or because there is nothing to
// report. The rest is written on a false return alone, so callers may read it just then. The order
// of the steps matters: an earlier match hides the later ones.
bool KavoraCoreOperationErrorParserController::classifyWholeText(const QString &text,
                                                                 const KavoraCoreOperationProcessLib *engine,
                                                                 bool link, QString *rest)
{
    const QString filtered = Rules::filteredErrorStringWithoutSpace(text);
    // A null text ends the work, but an empty one goes on, because the exit status below still has
    // to be looked at.
    if (filtered.isNull() || mShouldStopParsing || !mOpDelegate)
        return true;
    // Critical errors are looked for before the skip messages are filtered out, so they are found
    // in the fuller text.
    if (handleCritialErrors(filtered)) {
        errorParserTrace((link ? QStringLiteral("[%1] Found link failed critical error , exit")
                    : QStringLiteral("[%1] Found critical error , exit"))
                  .arg(traceName()));
        return true;
    }
    const QString remaining = Rules::filterSkipMessageString(filtered);
    // Without an engine the status counts as 0, and the text alone decides about a retry.
    const int status = engine ? engine->terminationStatus() : 0;
    // This raises a counter and does not settle the text. It counts once per text, however many
    // lines hold the phrase.
    if (Rules::containsCI(remaining, QStringLiteral("operation not permitted")))
        mOpDelegate->setFilePermissionError(mOpDelegate->filePermissionError() + 1);
    if (handleNetworkErrors(remaining)) {
        errorParserTrace((link ? QStringLiteral("[%1] Found network error while linking , retry")
                    : QStringLiteral("[%1] Found network error , retry"))
                  .arg(traceName()));
        return true;
    }
    // Engines run side by side, so one may create a folder another is about to create. That is no
    // fault of the files, and a second run finds the folder in place.
    if (Rules::isFolderMadeMeanwhile(remaining)) {
        errorParserTrace(QStringLiteral("[%1] Found a folder made meanwhile by another engine: %2 , retry").arg(traceName(), remaining));
        mErrorModel.FailureType = Texts::Retry;
        report(mErrorModel);
        return true;
    }
    // Link engines pass false here, which keeps them on the plain flow whatever the account type.
    if (parseKnownErrorString(remaining, !link))
        return true;
    // A nonzero exit asks for a retry even when the text is unknown, and a retry text does so even
    // at exit 0; a text listed as failure or skip prevents both. Exit 1 with an empty text is
    // settled without a report, while exit 0 with an unknown text falls through to the caller.
    if ((status != 0 || containRetryErrors(remaining)) && !containFailureSkipErrors(remaining)) {
        // Partial transfers and retained updates are handled per file.
        if (remaining.isEmpty() || Rules::contains(remaining, kUpdateRetainedText)
            || Rules::contains(remaining, QStringLiteral("some files could not be transferred")))
            return true;
        errorParserTrace((link ? QStringLiteral("[%1] Found  error in link: %2 , retry") : QStringLiteral("[%1] Found  error: %2 , retry"))
                  .arg(traceName(), remaining));
        mErrorModel.FailureType = Texts::Retry;
        report(mErrorModel);
        return true;
    }
    *rest = remaining;
    return false;
}

void KavoraCoreOperationErrorParserController::parseErrorString(const QString &text,
                                                                const KavoraCoreOperationProcessLib *engine)
{
    QString rest;
    // Nothing is left when the text was only the tool's closing sentence.
    if (!classifyWholeText(text, engine, false, &rest) && !rest.isEmpty())
        reportWholeTextFailure(rest);
}

void KavoraCoreOperationErrorParserController::reportWholeTextFailure(const QString &text)
{
    // The whole remaining text serves as the description. No file name is set here, since the text
    // could not be tied to one.
    mErrorModel.errorDescription = text;
    mErrorModel.FailureType = Texts::Failure;
    errorParserTrace(QStringLiteral("[%1] Failure Case error: %2 ").arg(traceName(), text));
    report(mErrorModel);
}

bool KavoraCoreOperationErrorParserController::parseKnownErrorString(const QString &text, bool isFromBackupEngine)
{
    if (isFromBackupEngine && accountType() == 1)
        return Rules::scanKnownErrors(text, mShouldStopParsing, [this](const QString &line) {
            return parseFailureSkipErrorsAndUpdateErrorLogsDedupFlow(line);
        });
    return Rules::scanKnownErrors(text, mShouldStopParsing,
                                  [this](const QString &line) { return parseFailureSkipErrorsAndUpdateErrorLogs(line); });
}

// ---------------------------------------------------------------- per-file records

bool KavoraCoreOperationErrorParserController::fillRetainedUpdate(KavoraOperationErrorDataModel &record,
                                                                  const QString &line) const
{
    if (!Rules::containsCI(line, kUpdateRetainedText))
        return false;
    // The part after the last separator is kept, and a line without the separator stays whole. For
    // an account type other than 0, "ERROR: docs/a.txt failed verification -- update retained."
    // leaves "docs/a.txt".
    const QString separator = accountType() != 0 ? QStringLiteral("ERROR: ") : QStringLiteral("WARNING: ");
    QString name = line.split(separator).last();
    name.remove(QStringLiteral(" failed verification -- update retained."));
    // An empty server root would otherwise strip every "/" of the path.
    const QString serverRoot = mOpDelegate->serverRoot();
    // With the server root "abc", "/abc/docs/a.txt" becomes "/docs/a.txt", the path as the user
    // knows it.
    if (!serverRoot.isEmpty())
        name.remove(QLatin1Char('/') + serverRoot);
    name.remove(QLatin1Char('\n'));
    // Three parts mean that the name carries further data, of which the first part is the path;
    // with another number of parts the name stays as it is.
    const QStringList parts = Rules::fileNameParts(name);
    if (parts.size() == 3)
        name = parts.first();
    record.errorFileName = name;
    record.errorDescription = Rules::errorInfoLine(name, QStringLiteral("Reason: update retained"));
    record.FailureType = Texts::Failure;
    record.errorCode = 1012;
    return true;
}

bool KavoraCoreOperationErrorParserController::parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line)
{
    KavoraOperationErrorDataModel record;
    bool handled = true;
    // The result tells whether the line named a file-level problem or a retained update. False
    // does not mean silence: the known-error lookup may have filled a description, and the record
    // is then still reported.
    if (isListedFileError(line, QStringLiteral("failed: File exists")))
        record = Rules::fileErrorRecord(line, Rules::errorDictionary(line), true);
    else if (!fillRetainedUpdate(record, line)) {
        Texts::errorDescriptionForKnownErrors(record, line);
        handled = false;
    }
    // A record without a description means nothing to the engine.
    if (!record.errorDescription.isEmpty())
        report(record);
    return handled;
}

bool KavoraCoreOperationErrorParserController::parseFailureSkipErrorsAndUpdateErrorLogsDedupFlow(const QString &line)
{
    // Lines without a file-level text or an invalid entry, retained updates among them, go through
    // the plain flow, so both account types share that handling.
    if (!isListedFileError(line, kInvalidEntry))
        return parseFailureSkipErrorsAndUpdateErrorLogs(line);
    const QStringList details = Rules::errorDictionaryDedupFlow(line);
    KavoraOperationErrorDataModel record =
        Rules::fileErrorRecord(line, details, !mOpDelegate->notifySpecialFailureState());
    // Four groups carry the seek id third and the checksum fourth, and two groups carry neither. A
    // value of just two characters is traced, but the record is reported all the same.
    if (details.size() == 4) {
        record.errorCompleteSeekID = details.at(2);
        record.errorChecksum = details.at(3);
        if (record.errorChecksum.size() == 2 || record.errorCompleteSeekID.size() == 2)
            errorParserTrace(QStringLiteral("CHECKSUM-ERROR: Parsed error file path : %1").arg(line));
    } else if (details.size() != 2) {
        // Several groups, or none: no one file to name.
        record.errorFileName.clear();
        errorParserTrace(QStringLiteral("PARSER-ERROR: parsed failed for filePath: %1 ---- Inside parseFailureSkipErrors").arg(line));
    }
    // A missing item below a selected folder is a skip; a selected item that
    // is missing stays a failure.
    if (Rules::isMissingFileCode(record.errorCode)) {
        // The first part is the path without the data that may follow it. One selected item above
        // it is enough to turn the record into a skip.
        const QString path = Rules::fileNameParts(Rules::pathvalueForError(line)).first();
        for (const QString &item : backupSetEntries())
            if (isBelow(path, item))
                record.FailureType = Texts::Skip;
    }
    // Reported without the plain flow's check for a description, so a line whose groups could not
    // be read still reaches the delegate, without a file name.
    report(record);
    return true;
}

QStringList KavoraCoreOperationErrorParserController::backupSetEntries() const
{
    // Just online backups of detailed type 0 or 1 and local backups have a backup set here. For
    // other operations the list is empty, so a missing item keeps the failure type it was given.
    const int type = mOpDelegate->engineOperationType();
    const int detailed = mOpDelegate->engineOperationDetailedType();
    QString key;
    if (type == 0 && detailed == 0)
        key = QStringLiteral("BackupsetPath");
    else if (type == 0 && detailed == 1)
        key = QStringLiteral("NetworkBackupsetPath");
    else if (type == 1)
        key = QStringLiteral("LocalBackupsetPath");
    else
        return {};
    // The lists of the operation's own user (the console user when unknown).
    QString user = mOpDelegate->profileName();
    if (user.isEmpty())
        user = TRUtility::getConsoleUserName();
    const QString home = UserDatabase::homeDirectoryForUser(user);
    // The account name comes from the user's application file and forms part of the backup set's
    // path together with the home folder. If either is empty no path can be built, and the list
    // stays empty.
    const QString account =
        PropertyList::readFile(TRUtility::pathForApplicationFile(user)).toMap().value(QStringLiteral("Username")).toString();
    if (home.isEmpty() || account.isEmpty())
        return {};
    QStringList entries;
    for (const QVariant &entry : PropertyList::readFile(TRLocalizedPath(key, {home, account})).toList())
        entries << entry.toString();
    return entries;
}

// ---------------------------------------------------------------- link engines

void KavoraCoreOperationErrorParserController::parseLinkErrorString(const QString &text,
                                                                    const KavoraCoreOperationProcessLib *engine)
{
    QString rest;
    // A text settled as a whole is not read line by line, so its links are not queued one by one.
    // Records collected earlier stay in the array until a later call.
    if (classifyWholeText(text, engine, true, &rest))
        return;
    // Reads the original text rather than the filtered rest, since the transfer records are taken
    // from the tool's lines as written.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (mShouldStopParsing)
            break;
        // Shorter lines, such as the empty one after a closing line break, are passed over;
        // otherwise they would be counted as failed links.
        if (line.size() >= 11)
            parseLinkErrorLine(line);
    }
    // Sends what is left below the batch size, also when parsing was stopped midway; otherwise the
    // last failed links would wait for another text.
    completePendingLinkFilesFailedDetails();
}

void KavoraCoreOperationErrorParserController::parseLinkErrorLine(const QString &line)
{
    const QString bracketName = Rules::pathvalueForError(line).section(QLatin1Char(':'), 0, 0);
    // Tested before the record parser, because this message is not a transfer record and would
    // otherwise be reported with the general link reason.
    if (Rules::containsCI(line, kInvalidEntry)) {
        reportLinkLineFailure(bracketName, line, QStringLiteral("Reason:Invalid entry found"),
                              QStringLiteral("[%1] Failure Case error: %2 "));
        return;
    }
    LinkFileTransferData record;
    if (TRSYNCParser::ParseLineStr(line, &record, 0) != TRSYNCParser::Parsed) {
        reportLinkLineFailure(bracketName, line, QStringLiteral("Reason:Link failed"),
                              QStringLiteral("[%1] Failed to link error parsing : %2 "));
        return;
    }
    if (record.status() == QLatin1String("FILE IN SYNC") || record.status() == QLatin1String("SUCCESS"))
        return;
    // "path:checksum$time$size$file seek id$folder seek id$full-path seek id"
    const QString fname = record.fname();
    // "docs/a.txt:9f$T$120$s1$s2$s3" gives the path "docs/a.txt" and six fields: checksum 9f, time
    // T, size 120 and the three seek ids. The path ends at the first colon, while the fields start
    // after the last one.
    const QString path = fname.section(QLatin1Char(':'), 0, 0);
    const QStringList fields = fname.mid(fname.lastIndexOf(QLatin1Char(':')) + 1).split(QLatin1Char('$'));
    errorParserTrace(QStringLiteral("Linking Failed for file : [%1] with status : [%2]").arg(path, record.status()));
    if (!fname.contains(QLatin1Char(':')) || fields.size() < 6) {
        // Without its seek ids the file cannot be queued again: count it as failed.
        reportLinkLineFailure(path, line, QStringLiteral("Reason:Link failed"),
                              QStringLiteral("[%1] Failed to link error parsing : %2 "));
        return;
    }
    bool isNumber = false;
    // A size that is not a number is passed on as an invalid value, so the receiver can tell it
    // from a file of 0 bytes.
    const qlonglong size = fields.at(2).toLongLong(&isNumber);
    linkFilesFailedDetails({QVariantMap{
        {QStringLiteral("BACKUP_STATUS"), QStringLiteral("1")},
        {QStringLiteral("CHECKSUM_FILELMD"), TRUtility::convertDateFormatToGMT(fields.at(1))},
        {QStringLiteral("CHECKSUM_FILESEEKID"), fields.at(3)},
        {QStringLiteral("CHECKSUM_FOLDERSEEKID"), fields.at(4)},
        {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), fields.at(5)},
        {QStringLiteral("CHECKSUM_VALUE"), fields.at(0)},
        {QStringLiteral("FILE_PATH"), path},
        {QStringLiteral("FILE_SIZE"), isNumber ? QVariant(size) : QVariant()},
    }});
}

void KavoraCoreOperationErrorParserController::reportLinkLineFailure(const QString &name, const QString &line,
                                                                     const QString &reason, const QString &traceFormat)
{
    // Overwrites the shared record's name, description and type, so consecutive failed lines do
    // not mix. The trace format must hold two places, for the operation's name and for the line.
    mErrorModel.errorFileName = name;
    mErrorModel.errorDescription = Rules::errorInfoLine(name, reason);
    mErrorModel.FailureType = Texts::Failure;
    errorParserTrace(traceFormat.arg(traceName(), line));
    report(mErrorModel);
}

void KavoraCoreOperationErrorParserController::linkFilesFailedDetails(const QVariantList &records)
{
    mFailedLinkFilesArray += records;
    // The limit is tested after the whole group is added, so a batch may be larger than the limit
    // but is not split.
    if (mFailedLinkFilesArray.size() >= kFailedLinkBatch)
        completePendingLinkFilesFailedDetails();
}

void KavoraCoreOperationErrorParserController::completePendingLinkFilesFailedDetails()
{
    // Without a delegate the records stay in the array instead of being lost.
    if (mFailedLinkFilesArray.isEmpty() || !mOpDelegate)
        return;
    QStringList paths;
    for (const QVariant &record : std::as_const(mFailedLinkFilesArray))
        paths << record.toMap().value(QStringLiteral("FILE_PATH")).toString();
    errorParserTrace(QStringLiteral("Sending Link Failed files for backup : [%1]").arg(paths.join(QStringLiteral(", "))));
    // The array is copied and cleared before the delegate is called, so if that call leads back
    // here, the same files are not sent twice.
    const QVariantList batch = mFailedLinkFilesArray;
    mFailedLinkFilesArray.clear();
    mOpDelegate->willSendToCollectLinkFailedDetails(batch);
}
