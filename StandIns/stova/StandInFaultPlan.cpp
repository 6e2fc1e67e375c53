#include "StandInFaultPlan.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Holds an exclusive lock on the state folder while it lives.
class StateLock
{
public:
    explicit StateLock(const QString &folder)
    {
        QDir().mkpath(folder);
        mFd = ::open(QDir(folder).filePath(QStringLiteral("lock")).toLocal8Bit().constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (mFd >= 0)
            ::flock(mFd, LOCK_EX);
    }
    ~StateLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

private:
    int mFd = -1;
};

QJsonObject readState(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Rewritten in place and cut to its new length, never emptied first: on a
// file system mounted with discard, emptying a file frees its block and
// makes every run wait for the device.
void writeState(const QString &path, const QJsonObject &state)
{
    const QByteArray text = QJsonDocument(state).toJson(QJsonDocument::Compact);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size())
        (void)::ftruncate(fd, text.size());
    ::close(fd);
}

} // namespace

void StandInFaultPlan::begin(const QString &storageRoot, const QString &operation, const QString &host, int port)
{
    mStateFolder = QDir(storageRoot).filePath(QStringLiteral(".standin-state"));
    mOperation = operation;
    mHost = host;
    mPort = port;
    QFile plan(QDir(storageRoot).filePath(QStringLiteral("faults.json")));
    if (plan.open(QIODevice::ReadOnly))
        mEntries = QJsonDocument::fromJson(plan.readAll()).array().toVariantList();

    StateLock lock(mStateFolder);
    const QString statePath = QDir(mStateFolder).filePath(QStringLiteral("state.json"));
    QJsonObject state = readState(statePath);
    mRun = state.value(QStringLiteral("runs")).toInt() + 1;
    state.insert(QStringLiteral("runs"), mRun);
    const QString operationRuns = QStringLiteral("runs:") + operation;
    mOperationRun = state.value(operationRuns).toInt() + 1;
    state.insert(operationRuns, mOperationRun);
    writeState(statePath, state);
}

bool StandInFaultPlan::matches(const QVariantMap &entry, int fileNumber) const
{
    if (entry.contains(QStringLiteral("run")) && entry.value(QStringLiteral("run")).toInt() != mRun)
        return false;
    if (entry.contains(QStringLiteral("op")) && entry.value(QStringLiteral("op")).toString() != mOperation)
        return false;
    if (entry.contains(QStringLiteral("opRun")) && entry.value(QStringLiteral("opRun")).toInt() != mOperationRun)
        return false;
    return entry.value(QStringLiteral("file")).toInt() == fileNumber;
}

std::optional<StandInFault> StandInFaultPlan::take(int fileNumber)
{
    if (mEntries.isEmpty())
        return std::nullopt;
    StateLock lock(mStateFolder);
    const QString statePath = QDir(mStateFolder).filePath(QStringLiteral("state.json"));
    QJsonObject state = readState(statePath);
    QJsonObject fired = state.value(QStringLiteral("fired")).toObject();
    for (int i = 0; i < mEntries.size(); ++i) {
        const QVariantMap entry = mEntries.at(i).toMap();
        const QString key = QString::number(i);
        if (!matches(entry, fileNumber)
            || fired.value(key).toInt() >= entry.value(QStringLiteral("times"), 1).toInt())
            continue;
        fired.insert(key, fired.value(key).toInt() + 1);
        state.insert(QStringLiteral("fired"), fired);
        writeState(statePath, state);
        const QString text = entry.contains(QStringLiteral("text"))
            ? entry.value(QStringLiteral("text")).toString()
            : networkText(entry.value(QStringLiteral("error")).toString(), mHost, mPort);
        return StandInFault{text, entry.value(QStringLiteral("exit"), 10).toInt(),
                            entry.value(QStringLiteral("hold")).toBool(),
                            entry.value(QStringLiteral("status")).toString()};
    }
    return std::nullopt;
}

QString StandInFaultPlan::networkText(const QString &kind, const QString &host, int port)
{
    if (kind == QLatin1String("dns"))
        return QStringLiteral("kvstova: getaddrinfo: %1 %2: nodename nor servname provided, or not known").arg(host).arg(port);
    if (kind == QLatin1String("refused"))
        return QStringLiteral("kvstova: failed to connect to %1 (%2): connection refused (111)").arg(host).arg(port);
    if (kind == QLatin1String("timeout"))
        return QStringLiteral("kvstova: io timeout after 900 seconds -- exiting");
    if (kind == QLatin1String("timedout"))
        return QStringLiteral("kvstova: failed to connect to %1 (%2): Operation timed out (110)").arg(host).arg(port);
    if (kind == QLatin1String("down"))
        return QStringLiteral("kvstova: failed to connect to %1 (%2): Network is down (100)").arg(host).arg(port);
    return QStringLiteral("kvstova: failed to connect to %1 (%2): Network is unreachable (101)").arg(host).arg(port);
}
