#include "KavoraCoreOperationOutputParserController.h"

#include "DataBaseAccountInfo.h"
#include "FileTransferData.h"
#include "KavoraOperationErrorTexts.h"
#include "LinkFileTransferData.h"
#include "TRBackupProgressLogger.h"
#include "TRSYNCParser.h"
#include "TRUtility.h"

#include <QStringView>

namespace {

const QString kSyncFileLine = QStringLiteral("[Sync File]");
const QString kFullBackup = QStringLiteral("[Full Backup]");
const QString kSkippingNonRegular = QStringLiteral("skipping non-regular file");
const QString kLinkSuccess = QStringLiteral("SUCCESS");
const QString kLinkInSync = QStringLiteral("FILE IN SYNC");

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiBlank(QChar c)
{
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
    const qsizetype digits = skipSign(text, position + 1);
    const qsizetype end = skipDigits(text, digits);
    return end > digits ? end : position;
}


bool isUsableName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String("(null)");
}

void trace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
}

} // namespace

double KavoraCoreOperationOutputParserController::leadingNumber(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && isAsciiBlank(text.at(start)))
        ++start;
    qsizetype end = skipDigits(text, skipSign(text, start));
    if (end < text.size() && text.at(end) == QLatin1Char('.'))
        end = skipDigits(text, end + 1);
    // What holds no digit ("", "+", ".", "e5") is no number: 0.
    return text.mid(start, skipExponent(text, end) - start).toDouble();
}

void KavoraCoreOperationOutputParserController::resetParserController()
{
    mProgressModel = KavoraCoreOperationProgressModel();
}

bool KavoraCoreOperationOutputParserController::isParsingStopped() const
{
    return mShouldStopParsing || !mOpDelegate;
}

QString KavoraCoreOperationOutputParserController::traceName() const
{
    return KavoraCoreOperationParserDelegate::operationTraceName(mOpDelegate->engineOperationType());
}

bool KavoraCoreOperationOutputParserController::isDedupAccount() const
{
    return mOpDelegate && DataBaseAccountInfo::current()->typeOfUser(mOpDelegate->userName()) == 1;
}

QString KavoraCoreOperationOutputParserController::getFileNamePath(const QString &name) const
{
    if (name.isNull())
        return {};
    return mOpDelegate && mOpDelegate->engineOperationType() == 0 ? QLatin1Char('/') + name : name;
}

QString KavoraCoreOperationOutputParserController::fileTransferMode(const QString &transferType) const
{
    // The flat line form pads its columns with blanks.
    const QString type = transferType.trimmed();
    const bool restore = mOpDelegate && (mOpDelegate->engineOperationType() == 2 || mOpDelegate->engineOperationType() == 3);
    if (type.startsWith(QLatin1String("FULL")) || type.startsWith(QLatin1String("Full Backup")))
        return restore ? QStringLiteral("[Full Restore]") : kFullBackup;
    if (type.startsWith(QLatin1String("INCREMENTAL")) || type.startsWith(QLatin1String("Incremental Backup")))
        return restore ? QStringLiteral("[Incremental Restore]") : QStringLiteral("[Incremental Backup]");
    return kSyncFileLine;
}

void KavoraCoreOperationOutputParserController::updateLocalBackupDictWithData(const FileTransferData &record)
{
    if (!mOpDelegate || mOpDelegate->engineOperationType() != 1)
        return;
    const auto setWhenCarried = [](QString &field, const QString &value) {
        if (!value.isNull())
            field = value;
    };
    setWhenCarried(mProgressModel.encFilename, record.enc_name());
    setWhenCarried(mProgressModel.mpcName, record.mpc());
    setWhenCarried(mProgressModel.folderID, record.folder_id());
    setWhenCarried(mProgressModel.checkSum, record.chk());
}

bool KavoraCoreOperationOutputParserController::takeNonRegularLine(const QString &line) const
{
    // Whatever its length or shape: the engine reports these files as failed.
    if (!line.startsWith(kSkippingNonRegular))
        return false;
    trace(QStringLiteral("[%1] parsing failed FOR = %2").arg(traceName(), line));
    mOpDelegate->addSkippingNonRegularFile(line);
    return true;
}

bool KavoraCoreOperationOutputParserController::isAlreadyCounted(const QString &path) const
{
    return mShouldSkipAlreadyProcessedPath
           && (mOpDelegate->containsFileInBackupList(path) || mOpDelegate->containsFileInSyncList(path));
}

void KavoraCoreOperationOutputParserController::parseOutputForEngine(const QString &text)
{
    parseLines(text, &KavoraCoreOperationOutputParserController::handleTransferLine);
}

void KavoraCoreOperationOutputParserController::parseLines(const QString &text, LineHandler handle)
{
    mProgressModel.gotParseOutPut = true;
    mReportedInBatch = false;
    // Asked once a batch: the answer comes from the account's records.
    mDedupAccount = isDedupAccount();
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        if (isParsingStopped())
            return;
        if (!takeNonRegularLine(piece) && piece.size() >= kShortestReportLine)
            (this->*handle)(piece);
    }
    if (mReportedInBatch)
        mOpDelegate->parserDidFinishProgressBatch(mProgressModel);
}

void KavoraCoreOperationOutputParserController::report(std::optional<bool> syncFile)
{
    mReportedInBatch = true;
    mOpDelegate->parserDidReceiveProgressForFileData(mProgressModel, syncFile);
}

void KavoraCoreOperationOutputParserController::handleTransferLine(const QString &line)
{
    FileTransferData record;
    if (TRSYNCParser::ParseLineStr(line, &record, 0) != TRSYNCParser::Parsed) {
        trace(QStringLiteral("[%1] parsing failed FOR = %2").arg(traceName(), line));
        return;
    }
    if (!isUsableName(record.fname()))
        return;
    const QString path = getFileNamePath(record.fname());
    if (!isAlreadyCounted(path))
        reportTransferLine(record, path);
}

void KavoraCoreOperationOutputParserController::reportTransferLine(const FileTransferData &record, const QString &path)
{
    KavoraCoreOperationProgressModel &file = mProgressModel;
    file.totalQuotaSize = 0;
    file.transferedFilePath = path;
    const double offset = leadingNumber(record.offset());
    file.fileTransferedStatus = QStringLiteral("Inprogress");
    const QString mode = fileTransferMode(record.trf_type());
    file.tansferMode = mode;
    const bool syncLine = mode == kSyncFileLine;
    file.filesize = leadingNumber(record.size());
    file.transferSpeed = record.rate_trf().isNull() ? QString() : record.rate_trf().trimmed();

    std::optional<bool> syncFile;
    if (leadingNumber(record.per()) == 100.0) {
        syncFile = syncLine;
        file.fileTransferedStatus = QStringLiteral("Done");
        updateLocalBackupDictWithData(record);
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
    file.fileVersionNumber = !record.file_ver().isNull() ? record.file_ver()
                                                         : (localBackup ? QStringLiteral("1") : QStringLiteral("-1"));
    file.percentageStr = record.per().isNull() ? QString() : record.per().trimmed();
    file.totalBytesTransferred = leadingNumber(record.tottrf_sz());
    if (mDedupAccount) {
        file.checkSum = record.chk();
        file.complete_seekid = record.complete_seekid();
        file.version = record.version();
        file.soft_link = QStringLiteral("0");
        file.checksum_changed = record.checksum_changed();
        file.initial_checksum = record.initial_checksum();
    }
    report(syncFile);
}

void KavoraCoreOperationOutputParserController::parseLinkOutputForEngine(const QString &text)
{
    parseLines(text, &KavoraCoreOperationOutputParserController::handleLinkLine);
}

void KavoraCoreOperationOutputParserController::handleLinkLine(const QString &line)
{
    LinkFileTransferData record;
    if (TRSYNCParser::ParseLineStr(line, &record, 0) != TRSYNCParser::Parsed)
        return;
    if (record.status() != kLinkSuccess && record.status() != kLinkInSync)
        reportLinkFailure(record);
    else if (isUsableName(record.fname()) && !isAlreadyCounted(record.fname()))
        reportLinkLine(record, record.fname());
}

void KavoraCoreOperationOutputParserController::reportLinkFailure(const LinkFileTransferData &record)
{
    KavoraOperationErrorDataModel failure;
    failure.FailureType = KavoraOperationErrorTexts::Failure;
    failure.errorFileName = QStringLiteral("[%1]").arg(record.fname());
    failure.errorDescription = QStringLiteral("Error Info: [%1] [%2]").arg(record.status(), record.fname());
    mOpDelegate->errorParserDidReceiveErrorForFileData(failure);
}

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
    updateLocalBackupDictWithData(record);
    if (linked)
        file.totalQuotaSize = 1.0;
    file.filename = path;
    file.fileSizeString = TRUtility::formatedFileSizeAsString(size);
    file.percentageStr = QStringLiteral("100");
    file.totalBytesTransferred = size;
    report(!linked);
}
