#include "StandInReport.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr qsizetype kPageBytes = 64 * 1024;

int openFile(const QString &path, int flags)
{
    return ::open(path.toLocal8Bit().constData(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
}
} // namespace

StandInReport::~StandInReport()
{
    flush();
    for (int fd : {mOutput, mError, mFileErrorLog}) {
        if (fd > 2)
            ::close(fd);
    }
}

bool StandInReport::open(const QString &outputPath, const QString &errorPath, QString *error)
{
    if (!errorPath.isEmpty() && (mError = openFile(errorPath, O_TRUNC)) < 0) {
        mError = 2;
        *error = QStringLiteral("kvstova error: cannot create the error file %1").arg(errorPath);
        return false;
    }
    if (!outputPath.isEmpty() && (mOutput = openFile(outputPath, O_TRUNC)) < 0) {
        mOutput = 1;
        *error = QStringLiteral("kvstova error: cannot create the output file %1").arg(outputPath);
        return false;
    }
    return true;
}

void StandInReport::setFileErrorLog(const QString &path)
{
    if (!path.isEmpty())
        mFileErrorLog = openFile(path, O_APPEND);
}

void StandInReport::output(const QString &line)
{
    output(QByteArrayView(line.toUtf8()));
}

void StandInReport::output(QByteArrayView line)
{
    // Standard output stays line by line: it may share a stream with errors.
    if (mOutput <= 2) {
        writeAll(mOutput, line.toByteArray() + '\n');
        return;
    }
    if (mPending.isEmpty()) {
        mPending.reserve(kPageBytes + 1024);
        mPendingAge.start();
    }
    mPending.append(line);
    mPending.append('\n');
    if (mPending.size() >= kPageBytes || mPendingAge.elapsed() >= kLongestWaitMsecs)
        flush();
}

void StandInReport::flush()
{
    if (mPending.isEmpty())
        return;
    writeAll(mOutput, mPending);
    // Emptied, not freed: the next lines fill the same block.
    mPending.resize(0);
}

void StandInReport::error(const QString &line)
{
    flush();
    writeLine(mError, line);
}

void StandInReport::fileError(const QString &line)
{
    flush();
    writeLine(mError, line);
    if (mFileErrorLog >= 0)
        writeLine(mFileErrorLog, line);
}

void StandInReport::writeLine(int fd, const QString &line)
{
    writeAll(fd, line.toUtf8() + '\n');
}

void StandInReport::writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += written;
    }
}
