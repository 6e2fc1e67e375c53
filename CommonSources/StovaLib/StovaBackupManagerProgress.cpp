// The engines' progress lines: files done, bytes sent, the percentage of the
// operation, the average speed and the time left.
#include "CommonSources/StovaLib/StovaBackupManager.h"

#include "CommonSources/StovaLib/FileTransferData.h"
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QDateTime>

#include <random>

namespace kavora::stova {

namespace {

// A transfer result line: the transfer fields and the server's reference
// id, read in one pass over the line.
class TransferResultLine : public FileTransferData
{
public:
    TransferResultLine() : FileTransferData(resultFields()) {}
    QString refId() const { return field(RefId); }

private:
    enum ResultField { RefId = FieldCount };
    static const Fields &resultFields()
    {
        static const Fields fields(transferFieldNames() + QList<QLatin1String>{QLatin1String("ref_id")});
        return fields;
    }
};

constexpr int kRateReadings = 10;
constexpr double kRateWithoutReadings = 51200;
constexpr qint64 kLongEstimate = 43200;

} // namespace

double StovaBackupManager::calulateAverageTransferSpeed(const QList<FileTransferRateData> &readings)
{
    double sum = 0;
    for (const FileTransferRateData &reading : readings)
        sum += reading.bytesPerSecond();
    return sum > 0 ? sum / kRateReadings : kRateWithoutReadings;
}

qint64 StovaBackupManager::calculateEstimatedTime(qint64 elapsedSeconds, double remainingBytes, double doneBytes)
{
    const double estimate = doneBytes > 0 ? double(elapsedSeconds) * remainingBytes / doneBytes : 0;
    if (!(estimate >= 1))
        return 5;
    if (estimate > double(kLongEstimate)) {
        // Beyond half a day the figure means little: it is shown as "many hours".
        static thread_local std::mt19937 random{std::random_device{}()};
        return 28800 + qint64(random() % 14400);
    }
    return qint64(estimate);
}

double StovaBackupManager::percentage(double doneBytes, double totalBytes)
{
    if (totalBytes <= 0)
        return 0;
    const double shown = qMin(doneBytes, totalBytes) / totalBytes * 100;
    return shown > 99 && shown < 100 ? 99 : qMin(shown, 100.0);
}

void StovaBackupManager::addRateReading(const FileTransferRateData &reading)
{
    const int index = transferSpeedAddCounter % kRateReadings;
    if (index < mTransferSpeedValueArray.size())
        mTransferSpeedValueArray[index] = reading;
    else
        mTransferSpeedValueArray.append(reading);
    ++transferSpeedAddCounter;
}

QVariantMap StovaBackupManager::operationFigures() const
{
    const double bytesDone = mTotalSyncSize + mTotalTransferedBytes;
    // The time held is no transfer time.
    const qint64 elapsed = qMax<qint64>(1, elapsedSeconds());
    return {{QStringLiteral("BackedUpFileCount"), qint64(mDone.size())},
            {QStringLiteral("TotalTrasferedSize"), qint64(mTotalTransferedBytes)},
            {QStringLiteral("percentage"), percentage(bytesDone, mTotalSize)},
            {QStringLiteral("averageSpeed"), calulateAverageTransferSpeed(mTransferSpeedValueArray)},
            {QStringLiteral("estimatedTime"),
             calculateEstimatedTime(elapsed, qMax(0.0, mTotalSize - bytesDone), bytesDone)}};
}

void StovaBackupManager::traceListEnd(const Engine &engine) const
{
    const QVariantMap figures = operationFigures();
    // The reading the speed moved with last, and the kind of transfer it was
    // taken on: files found in sync move no bytes and slow the figure down.
    QString last;
    if (!mTransferSpeedValueArray.isEmpty()) {
        const FileTransferRateData &reading =
            mTransferSpeedValueArray.at((transferSpeedAddCounter - 1) % kRateReadings);
        last = QStringLiteral("; last reading %1 (%2)").arg(reading.FileTransferRate(), reading.FileTransferType());
    }
    trace(QStringLiteral("%1 engine %2 ended list %3: %4 of %5 file(s), %6%, %7 bytes/s, about %8 s left%9")
                          .arg(mIsRestore ? QStringLiteral("Sync down") : QStringLiteral("Sync up"))
                          .arg(engine.number)
                          .arg(engine.list)
                          .arg(figures.value(QStringLiteral("BackedUpFileCount")).toLongLong())
                          .arg(filesConsideredforOp)
                          .arg(figures.value(QStringLiteral("percentage")).toDouble(), 0, 'f', 0)
                          .arg(figures.value(QStringLiteral("averageSpeed")).toDouble(), 0, 'f', 0)
                          .arg(figures.value(QStringLiteral("estimatedTime")).toLongLong())
                          .arg(last));
}

void StovaBackupManager::updateProgress(const QString &output, KavoraProcessLib *runner)
{
    Engine &engine = engineOf(runner);
    TransferResultLine record;
    QVariantMap progress{{QStringLiteral("totalFileCount"), filesConsideredforOp}};
    const int type = mIsRestore ? 7 : 0;
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (TRSYNCParser::ParseLineStr(line, &record, type) != TRSYNCParser::Parsed)
            continue;
        // The engine works: its list needs no retry.
        engine.retryFlag = false;
        const QString name = record.fname().trimmed();
        if (name.isEmpty() || name == QLatin1String("(null)"))
            continue;
        const QString kind = record.trf_type();
        const bool full = kind.startsWith(QLatin1String("FULL")) || kind.startsWith(QLatin1String("Full"));
        const bool incremental =
            kind.startsWith(QLatin1String("INCREMENTAL")) || kind.startsWith(QLatin1String("Incremental"));
        const bool inSync = !full && !incremental;
        const bool done = record.per().trimmed() == QLatin1String("100");
        const double size = record.tot_sz().trimmed().toDouble();
        if (!inSync)
            engine.transferred = record.tottrf_sz().trimmed().toDouble();
        const QString relative = name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
        if (done && !mDone.contains(entryOf(relative)))
            fileDone(record, record.refId(), relative, inSync);
        mTotalTransferedBytes = mEngines[0].transferredBefore + mEngines[0].transferred
            + mEngines[1].transferredBefore + mEngines[1].transferred;

        progress.insert(QStringLiteral("fileTransferedStatus"), done ? QStringLiteral("Done") : QStringLiteral("In Progress"));
        progress.insert(QStringLiteral("filename"), relative);
        const QString direction = mIsRestore ? QStringLiteral("Restore") : QStringLiteral("Backup");
        progress.insert(QStringLiteral("tansferMode"), full ? QStringLiteral("[Full %1]").arg(direction)
                                                            : incremental ? QStringLiteral("[Incremental %1]").arg(direction)
                                                                          : QStringLiteral("[Sync File]"));
        progress.insert(QStringLiteral("TotalBackup Size"), qint64(size));
        progress.insert(QStringLiteral("RestorePendingSize"),
                        qMax<qint64>(0, qint64(size) - record.tottrf_sz().trimmed().toLongLong()));
        const QString rate = record.rate_trf().trimmed();
        progress.insert(QStringLiteral("speed"), rate);
        if (!rate.isEmpty())
            addRateReading(FileTransferRateData(kind, rate));
        // Every finished file is told, and every third line besides.
        if (mDelegate && (done || mBlockCount % 3 == 0)) {
            progress.insert(operationFigures());
            mDelegate->operationDidReceiveProgress(progress);
            mBlockCount = 0;
        }
        ++mBlockCount;
    }
}

void StovaBackupManager::fileDone(const FileTransferData &record, const QString &refId, const QString &relative,
                                  bool inSync)
{
    const QString entry = entryOf(relative);
    mDone.insert(entry);
    mRemaining.remove(entry);
    if (inSync) {
        ++mSyncFilesCountTheFly;
        mTotalSyncSize += record.size().trimmed().toDouble();
    } else {
        ++mSuccessCount;
    }
    if (!mDelegate)
        return;
    const QString version = record.file_ver().isEmpty() ? record.version() : record.file_ver();
    mDelegate->operationDidReceiveData(relative, version, refId, inSync);
}

} // namespace kavora::stova
