#include "StandInChecksumRun.h"

#include "StandInContentId.h"
#include "StandInDedupLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

StandInChecksumRun::StandInChecksumRun(StandInSession &session) : mSession(session)
{
}

int StandInChecksumRun::run()
{
    mLower = mSession.arguments().number(QStringLiteral("--lower-limit"), 0);
    mUpper = mSession.arguments().number(QStringLiteral("--size-limit"), -1);
    QStringList lines;
    if (!mSession.readList(&lines))
        return StandInSession::Usage;
    // The fault plan of the storage root can cut a run short: "file": N ends
    // the run before the Nth file, with the entry's text and exit status.
    const bool planned = mSession.beginLocalRun(QStringLiteral("create-chk"));
    if (planned) {
        if (const std::optional<StandInFault> fault = mSession.faults().runFault())
            return mSession.fail(fault->text, fault->exitCode);
    }
    int missing = 0;
    int number = 0;
    for (const QString &path : std::as_const(lines)) {
        if (planned) {
            if (const std::optional<StandInFault> fault = mSession.faults().fileFault(++number)) {
                if (!fault->hold)
                    return mSession.fail(fault->text, fault->exitCode);
                holdRun();
            }
        }
        if (!checksumLine(path))
            ++missing;
    }
    return missing > 0 ? StandInSession::Partial : StandInSession::Ok;
}

bool StandInChecksumRun::checksumLine(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        mSession.report().fileError(QStringLiteral("IOERROR: [%1], : No such file or directory (2)").arg(path));
        return false;
    }
    if (!info.isFile())
        return true;
    QString checksum = QStringLiteral("NA");
    QString error;
    if (info.size() >= mLower && (mUpper < 0 || info.size() <= mUpper))
        checksum = StandInContentId::checksum(path, &error);
    if (checksum.isEmpty()) {
        mSession.report().fileError(QStringLiteral("IOERROR: [%1], : %2").arg(path, error));
        return false;
    }
    const QString serverRoot = mSession.arguments().value(QStringLiteral("--server-root"));
    const StandInContentId::SeekIds ids = StandInContentId::seekIds(StandInSession::clean(serverRoot + QLatin1Char('/') + path));
    mSession.report().output(StandInDedupLine{path, checksum, info.lastModified().toSecsSinceEpoch(), info.size(),
                                              ids.file, ids.folder, ids.fullPath}
                                 .toString());
    return true;
}

// Waits up to a minute, as a tool busy with a large file would; whoever
// stops the run finds its process id in the state folder, and a "release"
// file there lets the run go on at once.
void StandInChecksumRun::holdRun()
{
    // What the run wrote so far is seen while it is held.
    mSession.report().flush();
    const QDir state(mSession.faults().stateFolder());
    QFile marker(state.filePath(QStringLiteral("held")));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(QByteArray::number(qint64(::getpid())));
    marker.close();
    for (int waited = 0; waited < 600 && !state.exists(QStringLiteral("release")); ++waited)
        QThread::msleep(100);
}
