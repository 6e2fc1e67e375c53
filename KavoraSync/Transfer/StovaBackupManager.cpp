#include "StovaBackupManager.h"

#include "AtomicFile.h"
#include "DataHandler.h"
#include "FileTransferData.h"
#include "SyncTrace.h"
#include "TRSYNCParser.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QThread>

#include <memory>

namespace {

const char *const kConnectionTexts[] = {
    "kvstova error:", "Operation timed out", "nodename nor servname provided, or not known", "failed to connect",
    "Connection refused", "hostname nor servname provided, or not known", "rsync error:", "read error:",
    "@error:", "connection unexpectedly closed", "Name or service not known", "software caused connection abort",
    "Network is unreachable", "io timeout"};

QString bracketed(const QString &line)
{
    const qsizetype open = line.indexOf(QLatin1Char('['));
    const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
    return open >= 0 && close > open ? line.mid(open + 1, close - open - 1) : QString();
}

// The server's reference id of a transfer result line.
class TransferRefId : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override
    {
        if (key == QLatin1String("ref_id"))
            refId = value;
    }
    void ClearData() override { refId.clear(); }
    QString refId;
};

QString relativeName(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
}

} // namespace

QStringList StovaBackupManager::withoutRepeats(const QStringList &paths)
{
    QSet<QString> seen;
    QStringList kept;
    for (const QString &path : paths) {
        if (!path.isEmpty() && !seen.contains(path)) {
            seen.insert(path);
            kept.append(path);
        }
    }
    return kept;
}

QList<QStringList> StovaBackupManager::engineLists(const QStringList &paths)
{
    QList<QStringList> lists{paths.mid(0, kListSize)};
    for (qsizetype from = kListSize; from < paths.size(); from += kListSize)
        lists.append(paths.mid(from, kListSize));
    return lists;
}

int StovaBackupManager::accountErrorCode(const QString &text)
{
    if (text.contains(QLatin1String("@ERROR: account has been cancelled"))
        || text.contains(QLatin1String("@ERROR: account has been expired")))
        return AccountEnded;
    if (text.contains(QLatin1String("password mismatch")))
        return PasswordMismatch;
    if (text.contains(QLatin1String("account is under maintenance"))
        || text.contains(QLatin1String("auth failed on module travine")))
        return Maintenance;
    if (text.contains(QLatin1String("account has been blocked")))
        return Blocked;
    if (text.contains(QLatin1String("@ERROR: protocol version mismatch")))
        return ProtocolMismatch;
    return NoError;
}

bool StovaBackupManager::isConnectionError(const QString &text)
{
    for (const char *known : kConnectionTexts) {
        if (text.contains(QLatin1String(known)))
            return true;
    }
    return false;
}

QStringList StovaBackupManager::arguments(const SyncToolInvocation::OperationPaths &paths, const Engine &engine) const
{
    const QStringList account = SyncToolInvocation::accountArguments(mUser);
    const QString temp = QStringLiteral("--temp=") + paths.folder;
    if (mIsRestore) {
        return {QStringLiteral("--encode"), QStringLiteral("--o=") + engine.output, QStringLiteral("--e=") + engine.error,
                QStringLiteral("--relative"), QStringLiteral("--add-progress"), QStringLiteral("--xml-output"), temp,
                account.at(1), QStringLiteral("--timeout=900"), account.at(0), account.at(3), account.at(2),
                QStringLiteral("--chk-cancel=") + paths.cancel, QStringLiteral("--files-from=") + engine.list,
                SyncToolInvocation::remoteSpec(mUser, QStringLiteral("/")), mSyncFolder};
    }
    return {QStringLiteral("--encode"), QStringLiteral("--o=") + engine.output, QStringLiteral("--e=") + engine.error,
            QStringLiteral("--bw-file=") + paths.throttle, account.at(0), QStringLiteral("--add-progress"),
            QStringLiteral("--xml-output"), QStringLiteral("--timeout=900"), temp, account.at(1), account.at(3),
            account.at(2), QStringLiteral("--chk-cancel=") + paths.cancel, QStringLiteral("--files-from=") + engine.list,
            mSyncFolder, SyncToolInvocation::remoteSpec(mUser, mRemoteFolder)};
}

bool StovaBackupManager::runEngines(const SyncToolInvocation::OperationPaths &paths, QList<Engine> &runs)
{
    std::atomic<qsizetype> next{0};
    std::atomic<bool> written{true};
    // Each engine has its list and error file; the next list waits for the
    // engine's run before. An account failure or a cancel hands out no more.
    const auto engine = [&](const QString &listFile, const QString &errorFile) {
        for (qsizetype i; !mCancel && written && (i = next++) < runs.size();) {
            Engine &run = runs[i];
            run.list = listFile;
            run.error = errorFile;
            if (!AtomicFile::write(run.list, run.files.join(QLatin1Char('\n')).toUtf8())) {
                written = false;
                break;
            }
            // The tool is watched every 100 ms: for a cancel, and for progress.
            run.result = SyncToolInvocation::run(mExecutorPath, arguments(paths, run), [this, &run] {
                readLiveProgress(run);
                return mCancel.load();
            });
            readLiveProgress(run);
            if (accountErrorCode(run.result.error) != NoError)
                next = runs.size();
        }
    };
    std::unique_ptr<QThread> second;
    if (runs.size() > 1) {
        second.reset(QThread::create(engine, paths.sourceB, paths.errorB));
        second->start();
    }
    engine(paths.sourceA, paths.errorA);
    if (second)
        second->wait();
    return written;
}

StovaBackupManager::Outcome StovaBackupManager::start(const QStringList &relativePaths)
{
    mIsRunning = true;
    mCancel = false;
    mErrorCode = NoError;
    mLastError.clear();
    mFailureCount = 0;
    mVerificationFailedCount = 0;
    mOverQuota = false;
    const QString kind = mIsRestore ? QStringLiteral("syncDown") : QStringLiteral("syncUp");
    const SyncToolInvocation::OperationPaths paths = SyncToolInvocation::OperationPaths::create(mApplicationFolder, kind);
    QStringList remaining = withoutRepeats(relativePaths);
    AtomicFile::write(paths.setFile, remaining.join(QLatin1Char('\n')).toUtf8());
    AtomicFile::write(paths.cancel, "0");
    Outcome outcome = Outcome::Done;
    for (int attempt = 0;; ++attempt) {
        QList<Engine> engines;
        for (const QStringList &files : engineLists(remaining))
            engines.append({files, {}, paths.folder + QStringLiteral("/Out%1").arg(engines.size()), {}, 0, {}});
        {
            QMutexLocker lock(&mLiveLock);
            mLiveFiles = remaining.size();
            mLiveDone = 0;
        }
        if (!runEngines(paths, engines)) {
            // A list that cannot be written ends the operation; nothing waits for it.
            mLastError = QStringLiteral("The transfer list could not be written in %1").arg(paths.folder);
            outcome = Outcome::Failed;
            break;
        }
        bool connectionLost = false;
        for (const Engine &engine : std::as_const(engines)) {
            QFile output(engine.output);
            if (output.open(QIODevice::ReadOnly))
                readProgress(QString::fromUtf8(output.readAll()), &remaining);
            output.close();
            QFile::remove(engine.output);
            readErrors(engine.result.error, &remaining);
            connectionLost = connectionLost
                || ((isConnectionError(engine.result.error) || !engine.result.started) && engine.result.exitCode != 0);
        }
        if (mCancel) {
            outcome = Outcome::Cancelled;
            break;
        }
        if (mErrorCode != NoError && mErrorCode != FailedVerification) {
            outcome = Outcome::Failed;
            break;
        }
        if (mOverQuota) {
            outcome = Outcome::OverQuota;
            break;
        }
        const bool retry = !remaining.isEmpty() && connectionLost;
        if (!retry) {
            outcome = remaining.isEmpty() && mFailureCount == 0 ? Outcome::Done : Outcome::PartlyFailed;
            break;
        }
        if (attempt >= kMaxRetries) {
            mLastError = QStringLiteral(
                "Unable to continue the operation. Reason: Connection Failed. Unable to connect to the server. Try later");
            outcome = Outcome::Failed;
            break;
        }
        SyncTrace::daemon(QStringLiteral("Retrying block -- 1"));
        if (mDelegate)
            mDelegate->operationStartedRetrying();
        const QDeadlineTimer wait(mRetryDelayMs);
        while (!wait.hasExpired() && !mCancel)
            QThread::msleep(qMin<qint64>(100, qMax<qint64>(1, wait.remainingTime())));
        mFailureCount = 0;
    }
    paths.remove();
    mIsRunning = false;
    return outcome;
}

void StovaBackupManager::readProgress(const QString &output, QStringList *remaining)
{
    FileTransferData record;
    TransferRefId refs;
    QSet<QString> done;
    const int type = mIsRestore ? 7 : 0;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, type) != TRSYNCParser::Parsed)
            continue;
        if (record.per().trimmed() != QLatin1String("100") || record.fname().isEmpty()
            || record.fname() == QLatin1String("(null)"))
            continue;
        const QString relative = relativeName(record.fname().trimmed());
        done.insert(relative);
        const bool inSync = record.trf_type().startsWith(QLatin1String("SYNC"), Qt::CaseInsensitive)
            || record.trf_type().contains(QLatin1String("IN SYNC"), Qt::CaseInsensitive);
        if (mDelegate) {
            const QString version = record.file_ver().isEmpty() ? record.version() : record.file_ver();
            TRSYNCParser::ParseLineStr(line.trimmed(), &refs, type);
            mDelegate->operationDidReceiveData(relative, version, refs.refId, inSync);
        }
    }
    QStringList left;
    for (const QString &path : std::as_const(*remaining)) {
        if (!done.contains(path))
            left.append(path);
    }
    *remaining = left;
}

void StovaBackupManager::readLiveProgress(Engine &engine)
{
    if (!mDelegate)
        return;
    QMutexLocker lock(&mLiveLock);
    QFile output(engine.output);
    if (!output.open(QIODevice::ReadOnly) || !output.seek(engine.readUpTo))
        return;
    const QByteArray added = output.readAll();
    const qsizetype end = added.lastIndexOf('\n');
    if (end < 0)
        return;
    engine.readUpTo += end + 1;
    FileTransferData record;
    const int type = mIsRestore ? 7 : 0;
    for (const QByteArray &line : added.left(end).split('\n')) {
        if (TRSYNCParser::ParseLineStr(QString::fromUtf8(line).trimmed(), &record, type) != TRSYNCParser::Parsed)
            continue;
        const bool fileDone = record.per().trimmed() == QLatin1String("100");
        mLiveDone += fileDone ? 1 : 0;
        const qint64 transferred = record.tottrf_sz().trimmed().toLongLong();
        const qint64 size = record.tot_sz().trimmed().toLongLong();
        mDelegate->operationDidReceiveProgress(
            {{QStringLiteral("totalFileCount"), mLiveFiles},
             {QStringLiteral("BackedUpFileCount"), qMin(mLiveDone, mLiveFiles)},
             {QStringLiteral("fileTransferedStatus"), fileDone ? QStringLiteral("Done") : QString()},
             {QStringLiteral("tansferMode"), record.trf_type()},
             {QStringLiteral("speed"), record.rate_trf()},
             {QStringLiteral("TotalTrasferedSize"), transferred},
             {QStringLiteral("TotalBackup Size"), size},
             {QStringLiteral("RestorePendingSize"), qMax<qint64>(0, size - transferred)}});
    }
}

void StovaBackupManager::readErrors(const QString &error, QStringList *remaining)
{
    for (const QString &raw : error.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        mLastError = line;
        const int code = accountErrorCode(line);
        if (code != NoError && mErrorCode == NoError)
            mErrorCode = code;
        if (line.contains(QLatin1String("quota over limit")) || line.contains(QLatin1String("[skipped-over limit]")))
            mOverQuota = true;
        if (line.contains(QLatin1String("failed verification -- update"))) {
            ++mFailureCount;
            if (line.contains(QLatin1String("failed verification -- update retained (will try again).")))
                ++mVerificationFailedCount;
            if (mErrorCode == NoError)
                mErrorCode = FailedVerification;
        }
        if (line.startsWith(QLatin1String("IOERROR")) || line.startsWith(QLatin1String("SFERROR"))) {
            const QString relative = relativeName(bracketed(line));
            if (mDelegate)
                mDelegate->operationDidReceiveErrors(relative, line);
            // A file deleted or renamed here while its upload ran has
            // nothing left to send: its own event tells the server. Counted
            // as failed, or sent again, it would hold the run (and the
            // deletion after it) as a lost connection does.
            if (!mIsRestore && line.contains(QLatin1String("No such file or directory"))) {
                remaining->removeAll(relative);
                continue;
            }
            ++mFailureCount;
        }
    }
}
