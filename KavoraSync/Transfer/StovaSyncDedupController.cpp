#include "KavoraSync/Transfer/StovaSyncDedupController.h"

#include "Platform/AtomicFile.h"
#include "KavoraSync/Transfer/DedupCreateLinkData.h"
#include "KavoraSync/Database/KVDeDupDataBaseWraper.h"
#include "KavoraSync/Database/SyncJournalFiles.h"
#include "KavoraSync/Database/SyncQueueEntryFile.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

// The checksum run reaches no account; the tool still wants a password
// argument, and this placeholder stands for none.
const QString kChecksumRunPasswordPlaceholder = QStringLiteral("40916273");
// Between the new file's part and the existing file's part of a link line.
const QString kLinkSeparator = QStringLiteral(u"27\u03B1/\u00DF20");

QStringList dedupReadLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The empty text after a final newline is no line.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

bool dedupWriteList(const QString &path, const QStringList &lines)
{
    QDir().mkpath(QFileInfo(path).path());
    return AtomicFile::writeWorkingFile(path, lines.join(QLatin1Char('\n')).toUtf8());
}

// The path part of a file's dedup form ("path:checksum$..."): the fields
// after the path hold no ":", so a path with ":" in it stays whole.
QString dedupFormPath(const QString &form)
{
    const qsizetype colon = form.lastIndexOf(QLatin1Char(':'));
    return colon > 0 ? form.left(colon) : QString();
}

} // namespace

void StovaSyncDedupController::clearDedupRelatedFiles() const
{
    for (const QString &path : {mFiles.linkList, mFiles.checksumOutput, mFiles.checksumError, mFiles.checksumList,
                                mFiles.linkOutput, mFiles.linkError, mFiles.pendingLinkList, mFiles.pendingChecksumList}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
}

StovaSyncDedupController::Split StovaSyncDedupController::splitBySizeBand(
    const QStringList &relativePaths, const QString &root, const std::function<bool(const QString &)> &isBackedUp)
{
    Split split;
    for (const QString &rel : relativePaths) {
        const QString fullPath = root + rel;
        // A file the database already counts as backed up goes up directly:
        // its row may lag behind an edit, and an edit is never dropped.
        const qint64 size = QFileInfo(fullPath).size();
        if ((isBackedUp && isBackedUp(rel)) || size < kSmallestDedupFile || size > kLargestDedupFile)
            split.direct.append(rel);
        else
            split.dedup.append(fullPath);
    }
    if (!split.direct.isEmpty())
        SyncTrace::daemon(QStringLiteral("FilterMoreThan5GBAndLessthan1MBFilesArray:%1").arg(split.direct.size()));
    SyncTrace::daemon(QStringLiteral("dedupFilesArray:%1").arg(split.dedup.size()));
    return split;
}

void StovaSyncDedupController::setCalculateChksumList(const QStringList &fullPaths)
{
    mBackupFileList = QStringList(QSet<QString>(fullPaths.cbegin(), fullPaths.cend()).values());
}

void StovaSyncDedupController::calculateCheckSumForTheList()
{
    if (mRunning.exchange(true)) {
        SyncTrace::daemon(QStringLiteral("calculateChekSumUsingStova having waiting count:%1").arg(mBackupFileList.size()));
        return;
    }
    const QStringList files = std::exchange(mBackupFileList, {});
    SyncTrace::daemon(QStringLiteral("Creat chusum flag set & dedup controller running set"));
    if (mDelegate)
        mDelegate->updateDedupProgressForCheksum({});
    if (files.size() > kFilesPerRun)
        SyncTrace::daemon(QStringLiteral("Dedup files more than 1000 so we need to add split logic"));
    // The look-ups need what the dedup listing brought so far.
    updateMasterDataBase();
    for (qsizetype from = 0; from < files.size(); from += kFilesPerRun)
        calculateChekSumUsingStova(files.mid(from, kFilesPerRun));
    runLinks();
    writeBackupQueueEntry();
    mRunning = false;
    SyncTrace::daemon(QStringLiteral("Creat cheksum flag reset & dedup controller running reset done"));
}

QStringList StovaSyncDedupController::accountArguments() const
{
    return SyncToolInvocation::accountArguments(mUser);
}

std::optional<QStringList> StovaSyncDedupController::runChecksumTool(const QStringList &fullPaths)
{
    if (!dedupWriteList(mFiles.checksumList, fullPaths))
        return std::nullopt;
    SyncTrace::daemon(QStringLiteral("calculateChekSumUsingStova wait until gett all the data"));
    const SyncToolInvocation::Result run = SyncToolInvocation::run(
        mExecutorPath, {QStringLiteral("--password-file=") + kChecksumRunPasswordPlaceholder, QStringLiteral("--create-chk"),
                        QStringLiteral("--files-from=") + mFiles.checksumList, QStringLiteral("--o=") + mFiles.checksumOutput,
                        QStringLiteral("--e=") + mFiles.checksumError});
    SyncTrace::daemon(QStringLiteral("calculateChekSumUsingStova got from stova full data,now start processing dedup chksum data"));
    const QStringList lines = dedupReadLines(mFiles.checksumOutput);
    SyncTrace::daemon(QStringLiteral("StovaSyncDedupController count:%1").arg(lines.size()));
    if (!run.error.isEmpty())
        SyncTrace::daemon(QStringLiteral("StovaSyncDedupController :error %1").arg(run.error));
    QFile::remove(mFiles.checksumList);
    QFile::remove(mFiles.checksumOutput);
    return lines;
}

QHash<QString, QString> StovaSyncDedupController::checksumsOf(const QStringList &fullPaths)
{
    QHash<QString, QString> checksums;
    for (const QString &line : runChecksumTool(fullPaths).value_or(QStringList())) {
        if (const std::optional<ChecksumLine> parsed = parseChecksumLine(line, mContainerpath))
            checksums.insert(parsed->relativePath, parsed->checksum);
    }
    return checksums;
}

void StovaSyncDedupController::calculateChekSumUsingStova(const QStringList &fullPaths)
{
    SyncTrace::daemon(QStringLiteral("calculateChekSumUsingStova inArray count:%1").arg(fullPaths.size()));
    const std::optional<QStringList> lines = runChecksumTool(fullPaths);
    if (!lines) {
        SyncTrace::daemon(QStringLiteral("calculateChekSumUsingStova: the list could not be written; the files go up directly"));
        for (const QString &path : fullPaths)
            addUpload(path.mid(mContainerpath.size()));
        return;
    }
    const QSet<QString> answered = handleChesumData(*lines);
    // A file the run gave no checksum for (the tool failed, or could not
    // read it) goes up the normal way: left out, it would come back here
    // on every pass and never reach the account.
    for (const QString &path : fullPaths) {
        const QString rel = path.mid(mContainerpath.size());
        if (!answered.contains(rel))
            addUpload(rel);
    }
}

std::optional<StovaSyncDedupController::ChecksumLine> StovaSyncDedupController::parseChecksumLine(const QString &outputLine,
                                                                                                   const QString &root)
{
    const QString fullPath = dedupFormPath(outputLine);
    if (fullPath.isEmpty() || !fullPath.startsWith(root + QLatin1Char('/'))) {
        SyncTrace::daemon(QStringLiteral("else filePathListArray details:%1").arg(outputLine));
        return std::nullopt;
    }
    const QStringList fields = outputLine.mid(fullPath.size() + 1).split(QLatin1Char('$'));
    if (fields.size() < 2 || fields.constFirst().isEmpty()) {
        SyncTrace::daemon(QStringLiteral("else checksumArray:%1").arg(fields.size()));
        return std::nullopt;
    }
    return ChecksumLine{fullPath.mid(root.size()), fields.constFirst(), outputLine.mid(root.size())};
}

QString StovaSyncDedupController::linkLine(const Match &match)
{
    const QString version = match.version.isEmpty() ? QStringLiteral("1") : match.version;
    if (match.repoNumber.isEmpty() || match.repoNumber == QLatin1String("NA"))
        return match.line + kLinkSeparator + QStringLiteral("%1$%2$NA$0").arg(match.existing, version);
    SyncTrace::daemon(QStringLiteral("Reponumber exist so createlink with repo number"));
    return match.line + kLinkSeparator + QStringLiteral("%1$%2$%3$1").arg(match.existing, version, match.repoNumber);
}

void StovaSyncDedupController::addUpload(const QString &relativePath)
{
    if (!mUploadSet.contains(relativePath)) {
        mUploadSet.insert(relativePath);
        mUploadList.append(relativePath);
    }
}

QSet<QString> StovaSyncDedupController::handleChesumData(const QStringList &lines)
{
    SyncTrace::daemon(QStringLiteral("handleChesumData count:%1").arg(lines.size()));
    QList<std::optional<ChecksumLine>> parsed;
    QSet<QString> answered;
    for (const QString &line : lines) {
        parsed.append(parseChecksumLine(line, mContainerpath));
        if (parsed.constLast())
            answered.insert(parsed.constLast()->relativePath);
    }
    int looked = 0;
    // From the last line to the first: of two new files with one content the
    // later goes up, and the other waits until the account holds it.
    for (qsizetype i = parsed.size() - 1; i >= 0; --i) {
        if (!parsed.at(i))
            continue;
        const ChecksumLine line = *parsed.at(i);
        ++looked;
        if (checkCheckSumExistForGivenFileInDatabase(line))
            continue;
        int twins = 0;
        for (qsizetype j = 0; j < i; ++j) {
            if (parsed.at(j) && parsed.at(j)->checksum == line.checksum && parsed.at(j)->relativePath != line.relativePath) {
                parsed[j].reset();
                ++twins;
            }
        }
        if (twins > 0)
            SyncTrace::daemon(QStringLiteral("chksum:%1\n matching similar chksum count:%2").arg(line.checksum).arg(twins));
        addUpload(line.relativePath);
    }
    SyncTrace::daemon(QStringLiteral("handleChesumData processed count :%1 ").arg(looked));
    for (const Match &match : std::as_const(mCheckSumMatchingList))
        mDedupCheksumExistList.append(linkLine(match));
    if (!mCheckSumMatchingList.isEmpty())
        SyncTrace::daemon(QStringLiteral("use creat link files count:%1").arg(mCheckSumMatchingList.size()));
    mCheckSumMatchingList.clear();
    return answered;
}

bool StovaSyncDedupController::checkCheckSumExistForGivenFileInDatabase(const ChecksumLine &line)
{
    const QVariantMap found =
        KVDeDupDataBaseWraper::queryFileNameForGivenCheckSum(line.checksum, mFiles.dedupDatabaseFolder, mKavoraUser);
    const QString existing = found.value(QStringLiteral("file")).toString();
    const QString repoNumber = found.value(QStringLiteral("repoNum")).toString();
    if (existing.size() < 2 || existing == line.relativePath)
        return false;
    const auto backedUp = [this](const QString &path) { return mIsBackedUp && mIsBackedUp(path); };
    if (!backedUp(existing) && (repoNumber.isEmpty() || repoNumber == QLatin1String("NA")))
        return false;
    if (backedUp(line.relativePath))
        return false;
    mCheckSumMatchingList.append(
        {line.checksum, existing, found.value(QStringLiteral("ver")).toString(), line.relativePath, line.line, repoNumber});
    return true;
}

void StovaSyncDedupController::runLinks()
{
    QStringList distinct = std::exchange(mDedupCheksumExistList, {});
    distinct.removeDuplicates();
    if (distinct.isEmpty())
        return;
    if (distinct.size() > kFilesPerRun)
        SyncTrace::daemon(QStringLiteral("Dedup create link files more than 1000 so we need to add split logic"));
    if (mDelegate)
        mDelegate->setToolTipForDedup();
    for (qsizetype from = 0; from < distinct.size(); from += kFilesPerRun) {
        SyncTrace::daemon(QStringLiteral("Creat link flag set & dedup controller running set:%1").arg(distinct.size() - from));
        createLinkFileUsingStova(distinct.mid(from, kFilesPerRun));
    }
    if (mDelegate)
        mDelegate->removeToolTipForDedup();
}

void StovaSyncDedupController::createLinkFileUsingStova(const QStringList &linkLines)
{
    if (!dedupWriteList(mFiles.linkList, linkLines)) {
        SyncTrace::daemon(QStringLiteral("createLinkFileUsingStova: the list could not be written; the files go up directly"));
        for (const QString &line : linkLines)
            addUpload(dedupFormPath(line.left(line.indexOf(kLinkSeparator))));
        return;
    }
    SyncTrace::daemon(QStringLiteral("createLinkFileUsingStova wait until gett all the data"));
    QStringList arguments{QStringLiteral("--encode")};
    arguments += accountArguments();
    arguments += {QStringLiteral("--create-link"), QStringLiteral("--no-stat"), QStringLiteral("--files-from=") + mFiles.linkList,
                  QStringLiteral("--o=") + mFiles.linkOutput, QStringLiteral("--e=") + mFiles.linkError,
                  SyncToolInvocation::remoteSpec(mUser, QStringLiteral("/"))};
    const SyncToolInvocation::Result run = SyncToolInvocation::run(mExecutorPath, arguments);
    SyncTrace::daemon(QStringLiteral("createLinkFileUsingStova got from stova full data,now start processing dedup link data"));
    if (QFileInfo::exists(mFiles.linkOutput)) {
        SyncTrace::daemon(QStringLiteral("createLinkFileUsingStova :cheking sucess data called"));
        const QStringList lines = dedupReadLines(mFiles.linkOutput);
        SyncTrace::daemon(QStringLiteral("StovaSyncDedupController count:%1").arg(lines.size()));
        handleCreateLinkData(lines);
    }
    if (!run.error.isEmpty()) {
        const QStringList lines = run.error.split(QLatin1Char('\n'));
        SyncTrace::daemon(QStringLiteral("createLinkFileUsingStova error:%1 count:%2").arg(run.error).arg(lines.size()));
        handleCreateLinkErrorData(lines);
    }
    QFile::remove(mFiles.linkList);
    QFile::remove(mFiles.linkOutput);
}

void StovaSyncDedupController::handleCreateLinkData(const QStringList &lines)
{
    DedupCreateLinkData record;
    int linked = 0;
    int inSync = 0;
    qint64 total = 0;
    for (const QString &line : lines) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, 11) != TRSYNCParser::Parsed || record.File().isEmpty())
            continue;
        ++linked;
        total += record.FileSize().toLongLong();
        if (record.Status() == QLatin1String("FILE IN SYNC"))
            ++inSync;
        else if (mDelegate)
            mDelegate->WriteDedupSyncUpLog(
                QStringLiteral(" [Dedup Backup %1] File: %2 File size: %3").arg(record.Status(), record.File(), record.FileSize()));
        if (!mDelegate)
            continue;
        mDelegate->updateDedupProgress({{QStringLiteral("BackedUpFileCount"), linked},
                                        {QStringLiteral("TotalTrasferedSize"), total}});
        mDelegate->dedupFileLinked(record.File());
    }
    if (linked > 0)
        SyncTrace::daemon(QStringLiteral("Dedup Create Link Insync fileCount:%1 (linked %2, %3 bytes)").arg(inSync).arg(linked).arg(total));
}

void StovaSyncDedupController::handleCreateLinkErrorData(const QStringList &lines)
{
    DedupCreateLinkData record;
    int failed = 0;
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("invalid entry found"))) {
            SyncTrace::daemon(QStringLiteral("inStr:%1 ").arg(line));
            const QStringList parts = line.left(line.indexOf(QLatin1Char(':'))).split(QStringLiteral("[/"));
            if (parts.size() >= 2) {
                // "... [/path]: reason"
                addUpload(QLatin1Char('/') + parts.at(1).left(parts.at(1).indexOf(QLatin1Char(']'))));
                ++failed;
            }
            continue;
        }
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, 11) != TRSYNCParser::Parsed || record.File().isEmpty())
            continue;
        const QString path = dedupFormPath(record.File());
        const QString status = record.Status();
        const bool known = status == QLatin1String("DEDUP FAILED") || status == QLatin1String("INVALID CHECKSUM")
            || status == QLatin1String("DEDUP BLOCKED");
        if (!known)
            SyncTrace::daemon(QStringLiteral("file:%1 status:%2").arg(record.File(), status));
        else if (mDelegate && !path.isEmpty())
            mDelegate->WriteDedupSyncUpLog(QStringLiteral(" [%1] File: %2").arg(status, path));
        // Whatever the reason, a file not linked goes up the normal way: left
        // out, it would come back to this runner and fail again.
        if (!path.isEmpty()) {
            addUpload(path);
            ++failed;
        }
        if (status == QLatin1String("DEDUP BLOCKED")) {
            SyncTrace::daemon(QStringLiteral("DEDUP BLOCKED so resetting dedup backup allowed status to NO"));
            QFile::remove(mFiles.pendingLinkList);
            QFile::remove(mFiles.pendingChecksumList);
            if (mDelegate)
                mDelegate->setDedupBackupAlowedStatusNO();
        }
    }
    if (failed > 0)
        SyncTrace::daemon(QStringLiteral("StovaSyncDedupController createlink failed count:%1 sending them for normal backup").arg(failed));
}

void StovaSyncDedupController::writeBackupQueueEntry()
{
    if (mUploadList.isEmpty())
        return;
    QDir().mkpath(mFiles.backupQueueFolder);
    if (SyncQueueEntryFile::publish(mFiles.backupQueueFolder, QStringLiteral(".backup"),
                                    SyncQueueEntryFile::encodeLines(mUploadList))
            .isEmpty()) {
        // Not lost: the files are still not backed up, and the next pass of
        // the upload finds them again.
        SyncTrace::daemon(QStringLiteral("The dedup-backup queue entry could not be written (%1 files)").arg(mUploadList.size()));
    }
    mUploadList.clear();
    mUploadSet.clear();
}

void StovaSyncDedupController::updateMasterDataBase() const
{
    const QString folder = mFiles.dedupDatabaseFolder;
    for (const QString &name : SyncJournalFiles::journalNames(folder, QStringLiteral("trt"))) {
        if (SyncJournalFiles::isOpenName(name))
            continue;
        KVDeDupDataBaseWraper journal;
        QString error;
        journal.openDatabaseAtPath(folder, name, &error);
        if (!error.isEmpty() || !journal.updateMasterDatabaseWorker(folder, mKavoraUser, &error)) {
            SyncTrace::daemon(QStringLiteral("Dedup journal %1 not merged: %2").arg(name, error));
            return;
        }
        journal.removeDataBaseAtPath(folder + QLatin1Char('/') + name);
    }
}
