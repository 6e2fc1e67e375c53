/*
 * Reads the progress lines of up to two engines and keeps one running record of the whole
 * transfer. Each usable line updates its engine's byte counts, the lists of finished and in-sync
 * files and the recent rates, and then the record's percentage, speed and time left are worked out
 * anew. The record lives on between calls, so a key that a line does not set keeps its earlier
 * value. Copies of it are returned at intervals and whenever a file is complete. When an engine
 * starts another list, its session must be rolled over first, or the new list's sizes replace the
 * old ones instead of adding to them.
 */
#include "Kavora/Search/KVRTransferProgress.h"

#include "CommonSources/StovaLib/FileTransferData.h"
#include "CommonSources/StovaLib/StovaBackupManager.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The client's columns of a restore line and of a backup line.
constexpr int kRestoreColumns = 7;
constexpr int kBackupColumns = 0;
// Shorter lines carry no transfer.
constexpr int kShortestLine = 76;
// Stands in when the caller gives a total of 0, which also keeps the percentage from dividing by
// zero.
constexpr quint64 kAssumedTotal = 1053741824;
constexpr int kRateSamples = 10;

// "12.5kB/s" in bytes a second; 0 for a text that is none.
double transferRateBytes(const QString &text)
{
    // "12.5kB/s" loses "/s", then "kB", and gives 12.5 * 1024 = 12800.
    QString rate = text.trimmed();
    if (rate.endsWith(QLatin1String("/s")))
        rate.chop(2);
    double unit = 1;
    // "B" has to come last: every other suffix ends in it, and matching it first would leave
    // "12.5k", which is no number and gives 0.
    for (const auto &[suffix, factor] : {std::pair{"GB", 1024.0 * 1024 * 1024}, std::pair{"MB", 1024.0 * 1024},
                                         std::pair{"kB", 1024.0}, std::pair{"B", 1.0}}) {
        if (rate.endsWith(QLatin1String(suffix))) {
            rate.chop(qsizetype(qstrlen(suffix)));
            unit = factor;
            break;
        }
    }
    bool number = false;
    const double value = rate.trimmed().toDouble(&number);
    return number ? value * unit : 0;
}

// Matches by prefix, so text after the type does not matter. Whatever is neither full nor
// incremental, an empty type included, counts as a file in sync.
QString transferModeOf(const QString &type, bool restore)
{
    if (type.startsWith(QLatin1String("FULL")) || type.startsWith(QLatin1String("Full Backup")))
        return restore ? QStringLiteral("[Full Restore]") : QStringLiteral("[Full Backup]");
    if (type.startsWith(QLatin1String("INCREMENTAL")) || type.startsWith(QLatin1String("Incremental Backup")))
        return restore ? QStringLiteral("[Incremental Restore]") : QStringLiteral("[Incremental Backup]");
    return QStringLiteral("[Sync File]");
}

} // namespace

double KVRTransferProgress::averageRate() const
{
    if (mRates.isEmpty())
        return 0;
    double sum = 0;
    for (const double rate : mRates)
        sum += rate;
    return sum / double(mRates.size());
}

qint64 KVRTransferProgress::transferredBytes() const
{
    // Bytes found in sync count as transferred, so the percentage can reach 100 when little had to
    // be moved.
    return qint64(mSyncTotal) + mEngines[0].sessionSize + mEngines[1].sessionSize + mEngines[0].sizeTillPreviousSession
           + mEngines[1].sizeTillPreviousSession;
}

bool KVRTransferProgress::containsFileInBackupFileLists(const QString &path, int engine) const
{
    return mEngines[engine == 1 ? 1 : 0].movedFiles.contains(path);
}

void KVRTransferProgress::rollOverSession(int engine)
{
    // Any engine number other than 1 means the first engine. The total does not change here: with
    // 300 bytes in the session, 300 move to the previous sum and the session becomes 0; a new list
    // reporting 200 then makes 500.
    Engine &state = mEngines[engine == 1 ? 1 : 0];
    state.sizeTillPreviousSession += state.sessionSize;
    state.sessionSize = 0;
    state.skipSizeTillPreviousSession += state.skipSize;
    state.skipSize = 0;
}

QList<QVariantMap> KVRTransferProgress::takeOutput(const QString &output, int engine, quint64 total, qint64 filesConsidered,
                                                   bool restore)
{
    QList<QVariantMap> sent;
    if (output.isEmpty())
        return sent;
    Engine &state = mEngines[engine == 1 ? 1 : 0];
    const quint64 whole = total == 0 ? kAssumedTotal : total;
    FileTransferData line;
    mRecord.insert(QStringLiteral("totalFileCount"), QString::number(filesConsidered));
    for (const QString &text : output.split(QLatin1Char('\n'))) {
        // Short lines are dropped before the parser sees them, and a line the parser refuses
        // changes nothing in the record.
        if (text.size() < kShortestLine
            || TRSYNCParser::ParseLineStr(text.trimmed(), &line, restore ? kRestoreColumns : kBackupColumns) != 0)
            continue;
        mRecord.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Inprogress"));
        const QString name = line.fname().trimmed();
        if (name == QLatin1String("(null)"))
            continue;
        const QString path = name.isEmpty() ? QString() : QLatin1Char('/') + name;
        const double size = line.size().trimmed().toDouble();
        const QString mode = transferModeOf(line.trf_type().trimmed(), restore);
        if (mode == QLatin1String("[Sync File]")) {
            ++mSyncFilesCountTheFly;
            ++mIncSuccessCount;
            mRecord.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Done"));
        }
        const bool movedBefore = containsFileInBackupFileLists(path, engine);
        if (!movedBefore) {
            // The line carries a running total for the session, so it is assigned, not added.
            // Lines of a file this engine has already finished are left out.
            state.sessionSize = line.tottrf_sz().trimmed().toLongLong();
            state.skipSize = line.cum_size().trimmed().toLongLong();
        }
        const bool fileDone = line.per().trimmed().toInt() == 100;
        if (fileDone) {
            // Finished files are kept per engine, but the in-sync list is shared, so a file that
            // both engines report in sync adds its bytes once.
            if (mode != QLatin1String("[Sync File]") && !mTotalSyncFileList.contains(path) && !movedBefore)
                state.movedFiles.insert(path, quint64(size));
            else if (mode == QLatin1String("[Sync File]") && !movedBefore && !mTotalSyncFileList.contains(path)) {
                mTotalSyncFileList.insert(path, quint64(size));
                mSyncTotal += quint64(size);
            }
            if (mode != QLatin1String("[Sync File]")) {
                (mode == QLatin1String("[Incremental Restore]") ? mFileIncSyncedSuccess : mFileSyncedSuccess) = path;
                ++mSuccessCount;
            }
            mRecord.insert(QStringLiteral("fileTransferedStatus"), QStringLiteral("Done"));
        }
        if (!path.isEmpty())
            mRecord.insert(QStringLiteral("filename"), path);
        mRecord.insert(QStringLiteral("filesize"), TRUtility::formatedFileSizeAsString(qint64(size)));
        mRecord.insert(QStringLiteral("tansferMode"), mode);
        qint64 moved = transferredBytes();
        // With 50 of 200 bytes moved this gives 25. Past the total, the percentage stays at 100
        // and moved is cut to the total, so the texts never show more than the whole and the
        // remaining bytes come to 0.
        float percentage = std::min(100.0f, float(moved) / float(whole) * 100.0f);
        if (percentage >= 100.0f) {
            percentage = 100.0f;
            moved = qint64(whole);
        }
        mRecord.insert(QStringLiteral("percentage"), QString::number(double(percentage), 'f', 0));
        const QString movedText = TRUtility::formatedFileSizeAsString(moved);
        const QString totalText = TRUtility::formatedFileSizeAsString(qint64(whole));
        mRecord.insert(QStringLiteral("cumulativetransfersize"), movedText);
        mRecord.insert(QStringLiteral("totalsize"), totalText);
        if (!line.rate_trf().trimmed().isEmpty()) {
            // The average is of the samples before this one, shown as it is.
            const double average = averageRate();
            mRecord.insert(QStringLiteral("speed"), QStringLiteral("%1/s").arg(TRUtility::formatedFileSizeInBits(average)));
            mRecord.insert(QStringLiteral("transferSpeed"),
                           QStringLiteral("%1 %2 %3").arg(movedText, QCoreApplication::translate("KVRBackupManager", "out of"), totalText));
            // While the list fills, the counter equals its size; from the eleventh sample on, the
            // slot wraps to 0 and the oldest rate is overwritten.
            const int slot = mTransferSpeedAddCounter % kRateSamples;
            if (mRates.size() < kRateSamples)
                mRates.append(transferRateBytes(line.rate_trf()));
            else
                mRates[slot] = transferRateBytes(line.rate_trf());
            ++mTransferSpeedAddCounter;
        }
        // From the time run and the bytes moved so far, as the storage
        // tool's manager reckons it.
        const qint64 run = std::max<qint64>(1, mStartTime.secsTo(QDateTime::currentDateTime()));
        const qint64 remaining = kavora::stova::StovaBackupManager::calculateEstimatedTime(
            run, double(std::max<qint64>(qint64(whole) - moved, 0)), double(moved));
        mRecord.insert(QStringLiteral("estimatedTime"), KVDisplayFormat::duration(remaining));
        // The first line is sent and leaves the counter at 1, the next two are held back, and the
        // fourth is sent at 3. A finished file is always sent and restarts this count.
        if (fileDone || mBlockCount % 3 == 0) {
            sent.append(mRecord);
            mBlockCount = 0;
        }
        ++mBlockCount;
    }
    return sent;
}
