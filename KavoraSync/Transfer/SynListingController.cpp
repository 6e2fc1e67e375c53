#include "KavoraSync/Transfer/SynListingController.h"
#include "CommonSources/Utility/TRUtility.h"

#include "CommonSources/Utility/KVServerNames.h"
#include "Platform/PropertyList.h"
#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "CommonSources/StovaLib/KVOutputStreamBuffer.h"
#include "CommonSources/StovaLib/SearchData.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

using kavora::sync::User;

namespace {

// The item keys, made once: every item of a listing shares their text, where
// a key made for each item cost a fifth of a listing's items in memory (a
// download run holds all the items its listing wants at once).
const QString &itemKey(int position)
{
    static const QString keys[] = {QStringLiteral("mod_time"), QStringLiteral("size"),     QStringLiteral("file_ver"),
                                   QStringLiteral("in_trash"), QStringLiteral("index"),    QStringLiteral("fname"),
                                   QStringLiteral("fnameOld"), QStringLiteral("ref_id"),   QStringLiteral("rc_id"),
                                   QStringLiteral("chksum")};
    return keys[position];
}
const char *const kLineKeys[] = {"mod_time", "size", "file_ver", "in_trash", "index",
                                 "fname",    "fnameold", "ref_id", "rc_id", "chk"};

// A value most items share ("0" of the trash and record ids, "1" of a first
// version, "NA" of a checksum the server has not taken), as one text.
QString shared(const QString &value)
{
    static const QString common[] = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("NA")};
    if (value.size() <= 2) {
        for (const QString &text : common) {
            if (value == text)
                return text;
        }
    }
    return value;
}

QString listingValue(const SearchData &record, int position)
{
    switch (position) {
    case 0: return record.ModifiedTime();
    case 1: return record.FileSize();
    case 2: return record.FileVersion();
    case 3: return record.InTrash();
    case 4: return record.FileIndex();
    case 5: return record.FilePath();
    case 6: return record.FilePathOld();
    case 7: return record.RefId();
    case 8: return record.RcID();
    default: return record.CheckSum();
    }
}

} // namespace

void SynListingController::setFiles(const QString &listingFolder, const QString &outputFile, const QString &errorFile)
{
    mListingFolder = listingFolder;
    mOutputFile = outputFile;
    mErrorFile = errorFile;
}

void SynListingController::setAddressFiles(const QString &detailsFile, const QString &byIpMarker)
{
    mDetailsFile = detailsFile;
    mByIpMarker = byIpMarker;
}

QVariantMap SynListingController::itemForLine(const QString &line)
{
    SearchData record;
    if (TRSYNCParser::ParseLineStr(line, &record, 1) != TRSYNCParser::Parsed)
        return {};
    QVariantMap item;
    for (int i = 0; i < 10; ++i) {
        if (!record.has(QLatin1String(kLineKeys[i])))
            break;
        item.insert(itemKey(i), shared(listingValue(record, i)));
    }
    return item.contains(QStringLiteral("fname")) ? item : QVariantMap();
}

QList<qint64> SynListingController::countValues(const QString &line)
{
    QList<qint64> values;
    if (!line.startsWith(QLatin1String("<item files_found=\"")))
        return values;
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    for (auto it = quoted.globalMatch(line); it.hasNext();)
        values.append(it.next().captured(1).toLongLong());
    return values;
}

QStringList SynListingController::arguments(quint64 n)
{
    User user = mUser;
    if (mIsDNSError || (!mByIpMarker.isEmpty() && QFile::exists(mByIpMarker))) {
        QFile::remove(mByIpMarker);
        const QString ip = PropertyList::readFile(mDetailsFile).toMap().value(QStringLiteral("IP")).toString();
        SyncTrace::interactive(QStringLiteral("startListingWithIndexNumber isDNSError:%1 ").arg(int(mIsDNSError)));
        if (!ip.isEmpty())
            user.setStovaServerIP(ip);
        mIsDNSError = false;
        SyncTrace::interactive(QStringLiteral("arguments IP:%1").arg(SyncToolInvocation::remoteSpec(user, QStringLiteral("/"))));
    } else {
        SyncTrace::interactive(QStringLiteral("Else startListingWithIndexNumber isDNSError:%1").arg(int(mIsDNSError)));
        SyncTrace::interactive(QStringLiteral("arguments DNS:%1").arg(SyncToolInvocation::remoteSpec(user, QStringLiteral("/"))));
    }
    return toolArguments(user, n, mOutputFile, mErrorFile);
}

QStringList SynListingController::toolArguments(const User &user, quint64 n, const QString &output, const QString &error) const
{
    const QStringList account = SyncToolInvocation::accountArguments(user);
    const QString cancelFile = QFileInfo(mListingFolder).path() + QStringLiteral("/syncCancel");
    // The output and error options stand at positions 9 and 10.
    return {QStringLiteral("--encode"), QStringLiteral("--search"), QStringLiteral("--timeout=900"),
            QStringLiteral("--xml-output"), account.at(0), account.at(1), account.at(2), account.at(3),
            QStringLiteral("--file-index64=%1").arg(n), QStringLiteral("--o=") + output,
            QStringLiteral("--e=") + error, QStringLiteral("--chk-cancel=") + cancelFile,
            QStringLiteral("--ref-id"), SyncToolInvocation::remoteSpec(user, QStringLiteral("/"))};
}

std::optional<SynListingController::RunAhead> SynListingController::prepareRunAhead(quint64 n) const
{
    if (mIsDNSError || (!mByIpMarker.isEmpty() && QFile::exists(mByIpMarker)))
        return std::nullopt;
    RunAhead run;
    run.index = n;
    run.executable = mExecutorPath;
    run.outputFile = mOutputFile + QStringLiteral(".ahead");
    run.arguments = toolArguments(mUser, n, run.outputFile, mErrorFile + QStringLiteral(".ahead"));
    return run;
}

void SynListingController::startOver(quint64 n)
{
    mListingGotEventsOccurred = false;
    mDeletedFolders.clear();
    mFolders.clear();
    mLatestIndex = n;
    mFileChangeCount = 0;
    mRetryForNoData = false;
    mCouldNotAnswer = false;
    mMaintenance = false;
    mIsDataMorethan30KB = false;
    mLastError.clear();
}

SynListingController::Outcome SynListingController::startListingWithIndexNumber(quint64 n)
{
    SyncTrace::interactive(QStringLiteral("startListingWithIndexNumber:%1").arg(n));
    startOver(n);
    // A stop or a pause given before the start holds until the owner's next pass.
    if (mListingCancel)
        return Outcome::Cancelled;
    QFile::remove(mOutputFile);
    QDir().mkpath(QFileInfo(mOutputFile).path());
    QDir().mkpath(QFileInfo(mErrorFile).path());
    const SyncToolInvocation::Result run =
        SyncToolInvocation::run(mExecutorPath, arguments(n), [this] { return mListingCancel.load(); });
    return readRun(run, mOutputFile);
}

SynListingController::Outcome SynListingController::listingFromRunAhead(quint64 n, const RunAhead &run,
                                                                        const SyncToolInvocation::Result &result)
{
    SyncTrace::interactive(QStringLiteral("startListingWithIndexNumber:%1 (its run went ahead)").arg(n));
    startOver(n);
    if (mListingCancel) {
        QFile::remove(run.outputFile);
        return Outcome::Cancelled;
    }
    return readRun(result, run.outputFile);
}

SynListingController::Outcome SynListingController::readRun(const SyncToolInvocation::Result &run, const QString &outputFile)
{
    if (mListingCancel) {
        QFile::remove(outputFile);
        return Outcome::Cancelled;
    }
    SyncTrace::interactive(QStringLiteral("startListingWithIndexNumber stovaTaskFinished"));
    if (!run.error.trimmed().isEmpty() || run.exitCode != 0) {
        classifyError(run.error.trimmed().isEmpty() ? QStringLiteral("kvstova error: exit %1").arg(run.exitCode)
                                                    : run.error.trimmed());
        QFile::remove(outputFile);
        return Outcome::Failed;
    }
    SyncTrace::daemon(QStringLiteral("startListingWithIndexNumber stovaTaskFinished NO ERRoR so process data"));
    QFile output(outputFile);
    quint64 linesRead = 0;
    if (output.open(QIODevice::ReadOnly)) {
        const qint64 piece = KVCommandExcecuter::kFileModePieceBytes;
        if (output.size() > piece) {
            if (const auto last = KVCommandExcecuter::dataWithContentsOfFile(outputFile, output.size() - piece, piece))
                readItemFoundOutput(KVOutputStreamBuffer().decode(*last));
        } else if (!mForRefIDUpdate) {
            SyncTrace::interactive(QStringLiteral("listingData is less than 30 kb so calling listing got events check"));
        }
        while (!output.atEnd() && !mListingCancel) {
            processLine(QString::fromUtf8(output.readLine()).trimmed());
            ++linesRead;
        }
    }
    output.close();
    QFile::remove(outputFile);
    SyncTrace::daemon(QStringLiteral("TotalFilesListingProcessed:%1").arg(linesRead));
    if (!mForRefIDUpdate && !mListingCancel)
        SyncTrace::daemon(QStringLiteral("startListingWithIndexNumber stovaTaskFinished NO ERRoR slisting did revece called"));
    listingCompleted();
    if (mListingCancel)
        return Outcome::Cancelled;
    return mRetryForNoData ? Outcome::NoData : Outcome::Done;
}

void SynListingController::readItemFoundOutput(const QString &lastPiece)
{
    mIsDataMorethan30KB = true;
    ListingGotEvents(lastPiece.split(QLatin1Char('\n')));
}

void SynListingController::ListingGotEvents(const QStringList &lines)
{
    if (lines.size() < 2)
        return;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("<item files_found="))) {
            noteCounts(countValues(trimmed), trimmed);
            return;
        }
    }
}

void SynListingController::noteCounts(const QList<qint64> &counts, const QString &line)
{
    for (const qint64 count : counts) {
        mRetryForNoData = count <= 0;
        if (mRetryForNoData) {
            SyncTrace::interactive(QStringLiteral("isRetryListingCalledForNoData seted because data not got str:%1").arg(line));
            continue;
        }
        mListingGotEventsOccurred = true;
        if (!mDelegate)
            continue;
        mDelegate->listingGotEventsOccurred();
        if (mDelegate->isTenMinutesListingCalled()) {
            mDelegate->resetTenminutesListing();
            SyncTrace::interactive(QStringLiteral("resetTenminutesListing because data  got str:%1").arg(line));
        }
    }
}

void SynListingController::listingCompleted()
{
    if (!std::exchange(mListingGotEventsOccurred, false))
        return;
    if (mDelegate)
        mDelegate->listingCompleted();
}

bool SynListingController::isLogsFolderItem(const QString &name)
{
    return TRUtility::isAccountLogsFolderPath(name);
}

void SynListingController::processLine(const QString &line)
{
    if (line.isEmpty())
        return;
    if (line.contains(QLatin1String("failed to retrieve the information. try later"))
        || line.contains(QLatin1String("Failed to retrieve the information. Try later."))) {
        SyncTrace::daemon(QStringLiteral("listing failed due to:%1 so setting retry call no data flag").arg(line));
        mRetryForNoData = true;
        mCouldNotAnswer = true;
        return;
    }
    const QList<qint64> counts = countValues(line);
    if (!counts.isEmpty()) {
        // A large output's count line was read from its last piece already;
        // a small one's counts are the engine's own listing's.
        if (!mIsDataMorethan30KB && !mForRefIDUpdate)
            noteCounts(counts, line);
        return;
    }
    const QVariantMap item = itemForLine(line);
    if (item.isEmpty())
        return;
    const quint64 index = item.value(QStringLiteral("index")).toULongLong();
    if (index > mLatestIndex)
        mLatestIndex = index;
    const QString name = item.value(QStringLiteral("fname")).toString();
    const QString oldName = item.value(QStringLiteral("fnameOld")).toString();
    // Every name below becomes a path of the sync folder: one that would
    // lead out of it (or that no list or trace carries unchanged) is left
    // out here, once, and the rest of the listing goes on.
    const QStringList names = oldName.isEmpty() ? QStringList{name} : QStringList{name, oldName};
    for (const QString &listed : names) {
        if (const QString reason = KVServerNames::refusalReason(listed); !reason.isEmpty()) {
            SyncTrace::daemon(QStringLiteral("Listed name refused, its entry is left out: \"%1\": %2")
                                  .arg(KVServerNames::printable(listed), reason));
            return;
        }
    }
    // The computers' out-of-box folders are kept there; they never come down.
    // Nor do the computers' session logs: they are the account's record.
    if (name.startsWith(QLatin1String("/Out of Box/")) || isLogsFolderItem(name))
        return;
    const QString inTrash = item.value(QStringLiteral("in_trash")).toString();
    if (name.endsWith(QLatin1Char('/'))) {
        if (inTrash == QLatin1String("1")) {
            mDeletedFolders.append(item);
            return;
        }
        if (inTrash == QLatin1String("0") && oldName.isEmpty()) {
            mFolders.append(item);
            return;
        }
    }
    if (!mDelegate || name.isEmpty())
        return;
    QString operation;
    if (inTrash == QLatin1String("0"))
        operation = oldName.isEmpty() ? QStringLiteral("4") : QStringLiteral("3");
    else if (inTrash == QLatin1String("1") || inTrash == QLatin1String("2"))
        operation = QStringLiteral("2");
    else
        return;
    if (mForRefIDUpdate)
        mDelegate->updateRefID(item, operation);
    else
        mDelegate->validateFiles(item, operation);
}

void SynListingController::classifyError(const QString &error)
{
    mLastError = error;
    mRetryForNoData = true;
    if (error.contains(QLatin1String("account is under maintenance"))
        || error.contains(QLatin1String("auth failed on module travine"))) {
        mMaintenance = true;
        mRetryForNoData = false;
        if (mDelegate) {
            mDelegate->listingDidFailWithError(
                QStringLiteral("Your account is under maintenance or auth failed on module travine Try later."));
            SyncTrace::daemon(QStringLiteral("PerformLoginAgainDueToAccountMaintanence will call"));
            mDelegate->PerformLoginAgainDueToAccountMaintanence();
        }
    } else if (error.contains(QLatin1String("account has been blocked"))) {
        if (mDelegate)
            mDelegate->listingDidFailWithError(QStringLiteral("Your account has been blocked. Try later."));
    }
    if (error.contains(QLatin1String("Name or service not known"))
        || error.contains(QLatin1String("nodename nor servname provided, or not known"))) {
        SyncTrace::daemon(QStringLiteral("Listing:Name or service not known we need to change the DNS to IP"));
        mIsDNSError = true;
    }
    if (mDelegate)
        mDelegate->listingDidFailWithError(error);
    if (!mMaintenance)
        SyncTrace::daemon(QStringLiteral("Listing error (listingDidFailWithError) case 2:no data received Error = %1").arg(error));
    // The owner's next start runs by the address of the account details.
    if (mIsDNSError)
        SyncTrace::daemon(QStringLiteral("Listing DNS error Got retrying listing"));
}
