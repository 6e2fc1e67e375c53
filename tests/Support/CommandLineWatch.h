/*
 * A thread of its own rescans the processes without pause from construction until stop(), which
 * joins it and hands back the matches; a process that starts and ends between two looks can go
 * unseen.
 */
#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

// Watches every process's command line (/proc/PID/cmdline, which any local
// user reads) while it lives, and keeps those that hold the text.
class CommandLineWatch
{
public:
    explicit CommandLineWatch(QByteArray text) : mText(std::move(text))
    {
        mThread = std::thread([this] {
            while (!mStop) {
                for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
                    if (pid.toInt() <= 0 || !cmdline.open(QIODevice::ReadOnly))
                        continue;
                    QByteArray line = cmdline.readAll();
                    if (line.contains(mText)) {
                        QMutexLocker held(&mLock);
                        // The NUL bytes between arguments become spaces only after the match, and
                        // a process is added again on each pass that finds it.
                        mSeen << QString::fromUtf8(line.replace('\0', ' '));
                    }
                }
            }
        });
    }
    ~CommandLineWatch() { stop(); }
    QStringList stop()
    {
        mStop = true;
        // No longer joinable on a second call, as when the destructor follows an explicit stop().
        if (mThread.joinable())
            mThread.join();
        QMutexLocker held(&mLock);
        return mSeen;
    }

private:
    QByteArray mText;
    std::atomic<bool> mStop{false};
    QMutex mLock;
    QStringList mSeen;
    std::thread mThread;
};
