/*
 * Cuts a batch of an engine's output into lines, reads each line into the shared progress record
 * mProgressModel and hands that record to the delegate. Transfer and link batches share the loop
 * in parseLines and differ in the line handler it is given. A handler filters out unusable names
 * and files already counted before it touches the record, so the record holds the last reported
 * line when the batch ends. The delegate is tested before each line, and the handlers and report
 * functions below that test use it unchecked.
 */
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationOutputParserController.h"

#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "CommonSources/StovaLib/FileTransferData.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "CommonSources/StovaLib/LinkFileTransferData.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QStringTokenizer>
#include <QStringView>

namespace {

const QString kSyncFileLine = QStringLiteral("[Sync File]");
const QString kFullBackup = QStringLiteral("[Full Backup]");
// Matched as a prefix, so the rest of the line, which names the file, may be anything.
const QString kSkippingNonRegular = QStringLiteral("skipping non-regular file");
// Link statuses are compared whole and case-sensitively; any other status counts as a failed link.
const QString kLinkSuccess = QStringLiteral("SUCCESS");
const QString kLinkInSync = QStringLiteral("FILE IN SYNC");

// QChar::isDigit would also accept digits of other scripts, which the subtraction of '0' in
// leadingNumber would turn into wrong values.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiBlank(QChar c)
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

// The end of the run of digits from position.
qsizetype skipDigits(QStringView text, qsizetype position)
{
    while (position < text.size() && isAsciiDigit(text.at(position)))
        ++position;
    return position;
}

qsizetype skipSign(QStringView text, qsizetype position)
{
    const bool sign = position < text.size() && (text.at(position) == QLatin1Char('-') || text.at(position) == QLatin1Char('+'));
    return sign ? position + 1 : position;
}

// The end of an exponent from position: position itself when there is no
// exponent with digits there.
qsizetype skipExponent(QStringView text, qsizetype position)
{
    if (position >= text.size() || (text.at(position) != QLatin1Char('e') && text.at(position) != QLatin1Char('E')))
        return position;
    // The sign belongs to the exponent only if digits follow: for "5e+" digits and end are both 3,
    // so position 1 is returned and the number read is 5.
    const qsizetype digits = skipSign(text, position + 1);
    const qsizetype end = skipDigits(text, digits);
    return end > digits ? end : position;
}


bool isUsableName(QStringView name)
{
    // "(null)" is what glibc's printf writes for a null string, so it stands for a missing name,
    // not for a file called that.
    return !name.isEmpty() && name != QLatin1String("(null)");
}

void trace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
}

} // namespace

double KavoraCoreOperationOutputParserController::leadingNumber(QStringView text)
{
    // Example: "  -12.5e3x" gives start 2, digitsStart 3 and wholeEnd 5; the point moves end to 7
    // and the exponent to 9, so "-12.5e3" is converted to -12500 and the "x" is ignored.
    qsizetype start = 0;
    while (start < text.size() && isAsciiBlank(text.at(start)))
        ++start;
    const qsizetype digitsStart = skipSign(text, start);
    const qsizetype wholeEnd = skipDigits(text, digitsStart);
    qsizetype end = wholeEnd;
    if (end < text.size() && text.at(end) == QLatin1Char('.'))
        end = skipDigits(text, end + 1);
    end = skipExponent(text, end);
    // The tool's figures are mostly whole numbers (sizes, offsets, "100"),
    // four of them on each file's line: up to 15 digits are exact in a
    // double and are added up here, without the general conversion, which
    // took most of a line's reading.
    if (end == wholeEnd && wholeEnd > digitsStart && wholeEnd - digitsStart <= 15) {
        // The largest value here, 999999999999999, is below 2^53, so neither the sum nor its
        // conversion to double loses a digit.
        qint64 whole = 0;
        for (qsizetype i = digitsStart; i < wholeEnd; ++i)
            whole = whole * 10 + (text.at(i).unicode() - '0');
        return text.at(start) == QLatin1Char('-') ? -double(whole) : double(whole);
    }
    // What holds no digit ("", "+", ".", "e5") is no number: 0.
    return text.mid(start, end - start).toDouble();
}

void KavoraCoreOperationOutputParserController::resetParserController()
{
    // Replaces only the record; the stop flag and the skipping of processed paths stay as they
    // were set.
    mProgressModel = KavoraCoreOperationProgressModel();
}

bool KavoraCoreOperationOutputParserController::isParsingStopped() const
{
    // A missing delegate counts as stopped, which is what lets the line handlers use mOpDelegate
    // without testing it.
    return mShouldStopParsing || !mOpDelegate;
}

QString KavoraCoreOperationOutputParserController::traceName() const
{
    return KavoraCoreOperationParserDelegate::operationTraceName(mOpDelegate->engineOperationType());
}

bool KavoraCoreOperationOutputParserController::isDedupAccount() const
{
    // Tests the delegate itself because parseLines calls it before its loop has done so.
    return mOpDelegate && DataBaseAccountInfo::current()->typeOfUser(mOpDelegate->userName()) == 1;
}

QString KavoraCoreOperationOutputParserController::getFileNamePath(const QString &name) const
{
    // Only a null name gives a null path; an empty one still becomes "/" for an online backup.
    if (name.isNull())
        return {};
    return mOpDelegate && mOpDelegate->engineOperationType() == 0 ? pathOf(name) : name;
}

// The path of an online backup's file, made in one piece.
QString KavoraCoreOperationOutputParserController::pathOf(QStringView name) const
{
    // The name is a view into the line being read, so the path is always a copy that can outlive
    // it.
    if (!mOpDelegate || mOpDelegate->engineOperationType() != 0)
        return name.toString();
    QString path;
    path.reserve(name.size() + 1);
    path.append(QLatin1Char('/')).append(name);
    return path;
}

QString KavoraCoreOperationOutputParserController::fileTransferMode(QStringView transferType) const
{
    // The flat line form pads its columns with blanks.
    const QStringView type = transferType.trimmed();
    // Types 2 and 3 are the online and local restore.
    const bool restore = mOpDelegate && (mOpDelegate->engineOperationType() == 2 || mOpDelegate->engineOperationType() == 3);
    if (type.startsWith(QLatin1String("FULL")) || type.startsWith(QLatin1String("Full Backup")))
        return restore ? QStringLiteral("[Full Restore]") : kFullBackup;
    if (type.startsWith(QLatin1String("INCREMENTAL")) || type.startsWith(QLatin1String("Incremental Backup")))
        return restore ? QStringLiteral("[Incremental Restore]") : QStringLiteral("[Incremental Backup]");
    // Whatever is neither full nor incremental, an empty type included, is a sync line, and
    // reportTransferLine then takes the file as done at any percentage.
    return kSyncFileLine;
}

void KavoraCoreOperationOutputParserController::updateLocalBackupDictWithData(const KavoraTransferLine &line)
{
    if (!mOpDelegate || mOpDelegate->engineOperationType() != 1)
        return;
    // A value the line lacks leaves the field alone, so a checksum set just before from a link
    // record is not wiped.
    const auto setWhenCarried = [&line](QString &field, KavoraTransferLine::Field value) {
        if (line.has(value))
            field = line.text(value);
    };
    setWhenCarried(mProgressModel.encFilename, FileTransferData::EncodedName);
    setWhenCarried(mProgressModel.mpcName, FileTransferData::Computer);
    setWhenCarried(mProgressModel.folderID, FileTransferData::FolderId);
    setWhenCarried(mProgressModel.checkSum, FileTransferData::Checksum);
}

bool KavoraCoreOperationOutputParserController::takeNonRegularLine(QStringView line) const
{
    // Whatever its length or shape: the engine reports these files as failed.
    if (!line.startsWith(kSkippingNonRegular))
        return false;
    trace(QStringLiteral("[%1] parsing failed FOR = %2").arg(traceName(), line));
    mOpDelegate->addSkippingNonRegularFile(line.toString());
    return true;
}

bool KavoraCoreOperationOutputParserController::isAlreadyCounted(const QString &path) const
{
    // The lists are asked only when skipping is switched on; being in either one is enough to drop
    // the line.
    return mShouldSkipAlreadyProcessedPath
           && (mOpDelegate->containsFileInBackupList(path) || mOpDelegate->containsFileInSyncList(path));
}

void KavoraCoreOperationOutputParserController::parseOutputForEngine(const QString &text)
{
    parseLines(text, &KavoraCoreOperationOutputParserController::handleTransferLine);
}

void KavoraCoreOperationOutputParserController::parseLines(const QString &text, LineHandler handle)
{
    // Set for any batch, even one in which no line leads to a report.
    mProgressModel.gotParseOutPut = true;
    mReportedInBatch = false;
    // Asked once a batch: the answer comes from the account's records.
    mDedupAccount = isDedupAccount();
    // The pieces are views into text, not copies, so a handler must copy whatever it keeps.
    for (const QStringView piece : QStringTokenizer(text, QLatin1Char('\n'))) {
        // Asked before each line, so a stop set from another thread takes effect at the next line;
        // the batch's closing report is then left out too.
        if (isParsingStopped())
            return;
        // The non-regular test comes first because such a line may be shorter than the limit. The
        // limit also drops the empty piece after the last line feed.
        if (!takeNonRegularLine(piece) && piece.size() >= kShortestReportLine)
            (this->*handle)(piece);
    }
    // Lines dropped after the last report have not changed the record, so it is still that
    // report's.
    if (mReportedInBatch)
        mOpDelegate->parserDidFinishProgressBatch(mProgressModel);
}

void KavoraCoreOperationOutputParserController::report(std::optional<bool> syncFile)
{
    mReportedInBatch = true;
    mOpDelegate->parserDidReceiveProgressForFileData(mProgressModel, syncFile);
}

void KavoraCoreOperationOutputParserController::handleTransferLine(QStringView line)
{
    if (!readTransferLine(line)) {
        trace(QStringLiteral("[%1] parsing failed FOR = %2").arg(traceName(), line));
        return;
    }
    // A line that was read but names no file is dropped without a trace, unlike one that could not
    // be read.
    if (!isUsableName(mLine.view(FileTransferData::FileName)))
        return;
    // The lists are asked with the same form of path that the report carries.
    const QString path = pathOf(mLine.view(FileTransferData::FileName));
    if (!isAlreadyCounted(path))
        reportTransferLine(path);
}

// The tool's own lines are XML-form and read in place; the line parser
// takes the other shapes.
bool KavoraCoreOperationOutputParserController::readTransferLine(QStringView line)
{
    if (line.startsWith(QLatin1Char('<'))) {
        mLine.readXml(line);
        return true;
    }
    if (TRSYNCParser::ParseLineStr(line.toString(), &mRecord, 0) != TRSYNCParser::Parsed)
        return false;
    mLine.readRecord(mRecord);
    return true;
}

void KavoraCoreOperationOutputParserController::reportTransferLine(const QString &path)
{
    KavoraCoreOperationProgressModel &file = mProgressModel;
    // The record still holds the previous file's values; only a finished full backup sets this
    // above 0 again.
    file.totalQuotaSize = 0;
    file.transferedFilePath = path;
    const double offset = leadingNumber(mLine.view(FileTransferData::Offset));
    file.fileTransferedStatus = QStringLiteral("Inprogress");
    const QString mode = fileTransferMode(mLine.view(FileTransferData::TransferType));
    file.tansferMode = mode;
    const bool syncLine = mode == kSyncFileLine;
    file.filesize = leadingNumber(mLine.view(FileTransferData::Size));
    file.transferSpeed = mLine.text(FileTransferData::Rate).trimmed();

    // Left unset while a file is under way. "FULL" at 40 percent stays unset and "Inprogress",
    // "FULL" at 100 gives false and "Done", and a sync line at 40 gives true and "Done".
    std::optional<bool> syncFile;
    // The exact comparison holds because leadingNumber reads "100" as a whole number without
    // rounding.
    if (leadingNumber(mLine.view(FileTransferData::Percent)) == 100.0) {
        syncFile = syncLine;
        file.fileTransferedStatus = QStringLiteral("Done");
        updateLocalBackupDictWithData(mLine);
        // Restores say "[Full Restore]" and so keep 0, as incremental transfers do; a negative
        // offset counts as 0.
        if (mode.startsWith(kFullBackup))
            file.totalQuotaSize = std::max(offset, 0.0);
    } else if (syncLine) {
        // A file already on the server is done at any percentage.
        syncFile = true;
        file.fileTransferedStatus = QStringLiteral("Done");
    }
    file.filename = path;
    file.fileSizeString = TRUtility::formatedFileSizeAsString(*file.filesize);
    const bool localBackup = mOpDelegate->engineOperationType() == 1;
    // Without a version on the line, a local backup's file is version "1" and that of any other
    // operation "-1".
    file.fileVersionNumber = mLine.has(FileTransferData::FileVersion) ? mLine.text(FileTransferData::FileVersion)
                                                          : (localBackup ? QStringLiteral("1") : QStringLiteral("-1"));
    file.percentageStr = mLine.text(FileTransferData::Percent).trimmed();
    file.totalBytesTransferred = leadingNumber(mLine.view(FileTransferData::TotalTransferred));
    // For other accounts these fields are not filled here. soft_link "0" tells a transferred file
    // from the "1" of a link report.
    if (mDedupAccount) {
        file.checkSum = mLine.text(FileTransferData::Checksum);
        file.complete_seekid = mLine.text(FileTransferData::CompleteSeekId);
        file.version = mLine.text(FileTransferData::Version);
        file.soft_link = QStringLiteral("0");
        file.checksum_changed = mLine.text(FileTransferData::ChecksumChanged);
        file.initial_checksum = mLine.text(FileTransferData::InitialChecksum);
    }
    report(syncFile);
}

void KavoraCoreOperationOutputParserController::parseLinkOutputForEngine(const QString &text)
{
    parseLines(text, &KavoraCoreOperationOutputParserController::handleLinkLine);
}

void KavoraCoreOperationOutputParserController::handleLinkLine(QStringView line)
{
    LinkFileTransferData record;
    if (TRSYNCParser::ParseLineStr(line.toString(), &record, 0) != TRSYNCParser::Parsed)
        return;
    // Failures are taken out before the name and duplicate checks, so a failed link is reported
    // even when its name is empty or already counted.
    if (record.status() != kLinkSuccess && record.status() != kLinkInSync)
        reportLinkFailure(record);
    else if (isUsableName(record.fname()) && !isAlreadyCounted(record.fname()))
        reportLinkLine(record, record.fname());
}

void KavoraCoreOperationOutputParserController::reportLinkFailure(const LinkFileTransferData &record)
{
    // Uses a record of its own, so the progress record of the last report stays intact for the end
    // of the batch.
    KavoraOperationErrorDataModel failure;
    failure.FailureType = KavoraOperationErrorTexts::Failure;
    failure.errorFileName = QStringLiteral("[%1]").arg(record.fname());
    failure.errorDescription = QStringLiteral("Error Info: [%1] [%2]").arg(record.status(), record.fname());
    mOpDelegate->errorParserDidReceiveErrorForFileData(failure);
}

// A link result always finishes its file, hence "Done" and 100 percent with the whole size as
// transferred. The path is the record's name unchanged, with no "/" put before it.
void KavoraCoreOperationOutputParserController::reportLinkLine(const LinkFileTransferData &record, const QString &path)
{
    KavoraCoreOperationProgressModel &file = mProgressModel;
    const bool linked = record.status() == kLinkSuccess;
    file.totalQuotaSize = 0;
    file.transferedFilePath = path;
    file.tansferMode = linked ? kFullBackup : kSyncFileLine;
    const double size = leadingNumber(record.fileSize());
    file.filesize = size;
    file.transferSpeed = QStringLiteral("1");
    if (mDedupAccount) {
        file.checkSum = record.checksum();
        file.complete_seekid = record.fullPathSeekID();
        file.soft_link = QStringLiteral("1");
        file.version = QStringLiteral("NA");
    }
    file.fileTransferedStatus = QStringLiteral("Done");
    // The record is local to handleLinkLine, so mLine is filled and used within this call.
    mLine.readRecord(record);
    updateLocalBackupDictWithData(mLine);
    if (linked)
        file.totalQuotaSize = 1.0;
    file.filename = path;
    file.fileSizeString = TRUtility::formatedFileSizeAsString(size);
    file.percentageStr = QStringLiteral("100");
    file.totalBytesTransferred = size;
    // SUCCESS gives false, a file handled in this run; FILE IN SYNC gives true, one that was
    // already there.
    report(!linked);
}
