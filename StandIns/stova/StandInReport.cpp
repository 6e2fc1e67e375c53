#include "StandInReport.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
int openFile(const QString &path, int flags)
{
    return ::open(path.toLocal8Bit().constData(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
}
} // namespace

StandInReport::~StandInReport()
{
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
    writeLine(mOutput, line);
}

void StandInReport::error(const QString &line)
{
    writeLine(mError, line);
}

void StandInReport::fileError(const QString &line)
{
    writeLine(mError, line);
    if (mFileErrorLog >= 0)
        writeLine(mFileErrorLog, line);
}

void StandInReport::writeLine(int fd, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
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
