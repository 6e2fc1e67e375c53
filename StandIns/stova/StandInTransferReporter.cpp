#include "StandInTransferReporter.h"

namespace {
constexpr qint64 kProgressEveryMs = 250;
}

StandInTransferReporter::StandInTransferReporter(StandInReport &report, bool xml, bool addProgress)
    : mReport(report), mXml(xml), mAddProgress(addProgress)
{
}

void StandInTransferReporter::beginFile(const QString &name, qint64 size, const QString &type)
{
    mRunTransferredBefore = mLine.totalTransferred;
    mLine.name = name;
    mLine.size = size;
    mLine.type = type;
    mLine.offset = 0;
    mLine.percent = 0;
    mLine.totalSize += size;
    mLine.extra.clear();
    mFileTimer.start();
    mSinceLine.start();
}

void StandInTransferReporter::moved(qint64 bytesDone)
{
    mLine.offset = bytesDone;
    mLine.totalTransferred = mRunTransferredBefore + bytesDone;
    const double seconds = qMax<qint64>(1, mFileTimer.elapsed()) / 1000.0;
    mLine.bytesPerSecond = bytesDone / seconds;
    mLine.remainingSeconds = mLine.bytesPerSecond > 0 ? qint64((mLine.size - bytesDone) / mLine.bytesPerSecond) : 0;
    if (!mAddProgress || bytesDone >= mLine.size || mSinceLine.elapsed() < kProgressEveryMs)
        return;
    mLine.percent = int(qMin<qint64>(99, mLine.size > 0 ? bytesDone * 100 / mLine.size : 0));
    write();
    mSinceLine.restart();
}

void StandInTransferReporter::finishFile()
{
    moved(mLine.size);
    mLine.percent = 100;
    mLine.remainingSeconds = 0;
    mLine.cumulative += mLine.size;
}

void StandInTransferReporter::done(const StandInAttributes &extra)
{
    finishFile();
    mLine.extra = extra;
    write();
}

int StandInTransferReporter::doneLater()
{
    finishFile();
    mLine.extra.clear();
    mHeld.append(mLine);
    return int(mHeld.size() - 1);
}

void StandInTransferReporter::release(int held, const StandInAttributes &extra)
{
    mHeld[held]->extra = extra;
}

void StandInTransferReporter::drop(int held)
{
    mHeld[held].reset();
}

void StandInTransferReporter::writeHeld()
{
    for (const std::optional<StandInTransfer> &line : std::as_const(mHeld)) {
        if (line)
            writeNow(*line);
    }
    // Emptied, not freed: the next files' lines fill the same room.
    mHeld.clear();
}

void StandInTransferReporter::inSync(const QString &name, qint64 size, const StandInAttributes &extra)
{
    beginFile(name, size, QStringLiteral("SYNC"));
    mLine.percent = 100;
    mLine.bytesPerSecond = 0;
    mLine.remainingSeconds = 0;
    mLine.cumulative += size;
    mLine.extra = extra;
    write();
}

void StandInTransferReporter::write()
{
    if (mHeld.isEmpty())
        writeNow(mLine);
    else
        mHeld.append(mLine);
}

void StandInTransferReporter::writeNow(const StandInTransfer &line)
{
    mLineBytes.resize(0);
    StandInLines::appendTransfer(mLineBytes, line, mXml);
    mReport.output(QByteArrayView(mLineBytes));
}
