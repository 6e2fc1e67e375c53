#pragma once
#include <QFile>
#include <QStringList>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <unistd.h>

// Whether a read that may meet a pipe planted at one of the paths ended
// within the time. When it did not, writers come and go at the pipes until
// it ends, each letting a waiting reader on (it reads an end of file), so
// that a failing case ends too.
template <typename Result>
bool endedWithoutWaitingOnPipes(std::future<Result> &read, const QStringList &pipes, std::chrono::seconds within)
{
    if (read.wait_for(within) == std::future_status::ready)
        return true;
    while (read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        for (const QString &path : pipes) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return false;
}
