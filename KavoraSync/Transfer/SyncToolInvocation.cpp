/*
 * Builds the arguments for the storage tool and runs it as a child process under a watchdog. The
 * account helpers turn a User into options, and run() reads its settings back out of the finished
 * argument list: "--o=" and "--e=" decide how output is collected, "--timeout=" how much silence
 * is tolerated. While the child runs, its data callback and the polling loop share a Liveness
 * clock, and the loop kills the child when that clock passes the limit. Failures are reported in
 * the Result as "kvstova error:" text.
 */
#include "KavoraSync/Transfer/SyncToolInvocation.h"

#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "CommonSources/StovaLib/StovaToolFiles.h"
#include "Platform/AtomicFile.h"

#include "Platform/ChildProcess.h"
#include "Platform/KavoraRoot.h"
#include "CommonSources/Utility/ProxyController.h"
#include "KavoraSync/Shell/SyncStringTable.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <climits>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kavora::sync::User;

namespace SyncToolInvocation {

// The hardware name counts only for a dedup account: "arm64" selects the M1 key, "x86_64" the
// plain dedup key.
QString executablePath(bool dedupAccount, const QString &hardware)
{
    QString key = QStringLiteral("ExecuterPathStova");
    if (dedupAccount)
        key = hardware.contains(QLatin1String("arm")) ? QStringLiteral("ExecuterPathDedupM1Stova")
                                                      : QStringLiteral("ExecuterPathDedupStova");
    return KavoraRoot::path(SyncStringTable::value(key));
}

QString remoteSpec(const User &user, const QString &remotePath)
{
    return kavora::stova::StovaToolFiles::remoteSpec(user.UserName(), user.StovaServerIP(), remotePath);
}

QString proxyArgument(const QString &settingsFile)
{
    return ProxyController::sharedProxyControllerForPath(settingsFile).proxyArgument();
}

// Port() already holds the whole option, so it goes in without a prefix; an empty one falls back
// to 443.
QStringList accountArguments(const User &user)
{
    return {proxyArgument(user.ProxySettingsFile()), user.Port().isEmpty() ? QStringLiteral("--port=443") : user.Port(),
            QStringLiteral("--password-file=") + user.encPassword(), QStringLiteral("--pvt-key=") + user.encPvtPassword()};
}

QString writeSecretFile(const QString &folder, const QString &name, const QString &secret)
{
    return kavora::stova::StovaToolFiles::writeSecretFile(folder, name, secret);
}

namespace {

// The first argument with the prefix wins. An absent option and one with nothing after "=" both
// give an empty string, so callers can't tell them apart.
QString optionValue(const QStringList &arguments, const QString &option)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(option))
            return argument.mid(option.size());
    }
    return QString();
}

// A file that can't be opened gives empty text, and removal is attempted either way.
QString takeFile(const QString &path)
{
    QFile file(path);
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    QFile::remove(path);
    return text;
}

} // namespace

// The grace equals the timeout up to 60 s: "--timeout=30" gives 60000 ms, "--timeout=120" gives
// 180000 ms, and a missing, unreadable or non-positive value gives 360000 ms. The result is capped
// at INT_MAX to fit the return type.
int silenceLimitMs(const QStringList &arguments)
{
    constexpr qint64 kUnnamedTimeoutSeconds = 300;
    constexpr qint64 kLongestGraceSeconds = 60;
    bool named = false;
    const qint64 timeout = optionValue(arguments, QStringLiteral("--timeout=")).toLongLong(&named);
    const qint64 promised = named && timeout > 0 ? timeout : kUnnamedTimeoutSeconds;
    return int(qMin<qint64>(INT_MAX, (promised + qMin(promised, kLongestGraceSeconds)) * 1000));
}

namespace {

// The last sign of life of a run: bytes through its pipes, or a change of
// the files it writes its output and errors into.
class Liveness
{
public:
    explicit Liveness(QStringList files) : mFiles(std::move(files)) { mSince.start(); }

    // Only sets an atomic flag, so the data callback never touches the timer or the stored looks;
    // those belong to the polling loop.
    void heard() { mHeard = true; }
    qint64 silentMs()
    {
        // The files are looked at before the flag is tested, so a round with both signs restarts
        // the clock once and stores the current state. With no files both lists stay empty and
        // only heard() counts.
        const QList<QPair<qint64, qint64>> now = looks();
        if (mHeard.exchange(false) || now != mLooks) {
            mLooks = now;
            mSince.restart();
        }
        return mSince.elapsed();
    }

private:
    QList<QPair<qint64, qint64>> looks() const
    {
        QList<QPair<qint64, qint64>> all;
        for (const QString &file : mFiles) {
            struct stat look {};
            const bool there = ::stat(QFile::encodeName(file).constData(), &look) == 0;
            // A missing file reads as -1/-1, so its creation or removal counts as a change. The
            // nanosecond time also catches a rewrite that leaves the size the same.
            all.append({there ? qint64(look.st_size) : -1,
                        there ? qint64(look.st_mtim.tv_sec) * 1000000000LL + look.st_mtim.tv_nsec : -1});
        }
        return all;
    }

    QStringList mFiles;
    QList<QPair<qint64, qint64>> mLooks;
    std::atomic<bool> mHeard{false};
    QElapsedTimer mSince;
};

} // namespace

Result run(const QString &executable, const QStringList &arguments, const std::function<bool()> &stopWhen)
{
    Result result;
    const QString outputFile = optionValue(arguments, QStringLiteral("--o="));
    const QString errorFile = optionValue(arguments, QStringLiteral("--e="));
    // Both options are needed; with just one, the pipes are still used.
    const bool toFiles = !outputFile.isEmpty() && !errorFile.isEmpty();
    Liveness liveness(toFiles ? QStringList{outputFile, errorFile} : QStringList());
    // Gathered here rather than by the process, so that each byte counts as
    // a sign of life when it comes.
    QMutex gatheredLock;
    QByteArray gathered[2];
    StovaArgumentFile::RunFile argumentFile;
    QString refusal;
    const std::optional<QStringList> line = argumentFile.commandLine(arguments, std::nullopt, &refusal);
    if (!line) {
        result.error = QStringLiteral("kvstova error: the tool could not be started: %1").arg(refusal);
        return result;
    }
    // Declared after the buffers, their lock and the clock, which its callback captures by
    // reference: locals are destroyed in reverse order, so these outlive it.
    ChildProcess task;
    task.setArguments(QStringList{executable} + *line);
    task.setParentDeathSignal(SIGKILL);
    task.setOutputMode(ChildProcess::Channel::StandardOutput, toFiles ? ChildProcess::Mode::Null : ChildProcess::Mode::Pipe);
    task.setOutputMode(ChildProcess::Channel::StandardError, toFiles ? ChildProcess::Mode::Null : ChildProcess::Mode::Pipe);
    task.setDataCallback([&](ChildProcess::Channel channel, const QByteArray &data) {
        QMutexLocker lock(&gatheredLock);
        gathered[channel == ChildProcess::Channel::StandardOutput ? 0 : 1].append(data);
        liveness.heard();
    });
    QString startError;
    if (!task.start(&startError)) {
        result.error = QStringLiteral("kvstova error: the tool could not be started: %1").arg(startError);
        return result;
    }
    result.started = true;
    const int limitMs = silenceLimitMs(arguments);
    // A kill doesn't leave the loop; it goes on until the child has ended, so the exit code is
    // read afterwards. A stop asked for by stopWhen leaves timedOut false.
    while (!task.waitForFinished(100)) {
        if (stopWhen && stopWhen()) {
            task.kill();
        } else if (!result.timedOut && liveness.silentMs() > limitMs) {
            result.timedOut = true;
            task.kill();
        }
    }
    result.exitCode = task.exitCode();
    if (toFiles) {
        result.error = takeFile(errorFile);
    } else {
        QMutexLocker lock(&gatheredLock);
        // Decoded only once complete, since a multi-byte UTF-8 character may be split between two
        // chunks.
        result.output = QString::fromUtf8(gathered[0]);
        result.error = QString::fromUtf8(gathered[1]);
    }
    if (result.timedOut) {
        // Ends an unfinished last line of the tool's own text, so the timeout message starts on a
        // line of its own.
        if (!result.error.isEmpty() && !result.error.endsWith(QLatin1Char('\n')))
            result.error += QLatin1Char('\n');
        result.error += QStringLiteral("kvstova error: the tool showed no sign of life for %1 s and was stopped\n")
                            .arg(limitMs / 1000);
    }
    return result;
}

} // namespace SyncToolInvocation
