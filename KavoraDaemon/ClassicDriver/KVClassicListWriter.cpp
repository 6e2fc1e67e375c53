/*
 * Sorts the files of a set walk into two pending lists on a separate thread and announces each
 * list once its file is written. The walk's callback fills the lists, flush writes and empties
 * them, and a last flush under the profile's rights writes what remains. The pending lists and the
 * error text belong to the walking thread; the stop flag is what other threads set.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicListWriter.h"

#include "KavoraDaemon/ClassicDriver/KVClassicListFiles.h"
#include "KavoraDaemon/ClassicDriver/KVClassicSetWalk.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"

#include <array>

KVClassicListWriter::KVClassicListWriter(QString folder, int pathsPerList, QObject *parent)
    : QObject(parent), mFolder(std::move(folder)), mPathsPerList(qMax(1, pathsPerList))
{
}

KVClassicListWriter::~KVClassicListWriter()
{
    // The flag must be set before the join, or the destructor would wait for the whole walk.
    stop();
    if (mThread.joinable())
        mThread.join();
}

void KVClassicListWriter::start(const QString &accountUser, const QString &profile, const QStringList &backupSet)
{
    // Cleared before the thread exists, so the walk cannot see an old stop. The previous thread
    // must not be joinable here, since std::thread ends the process when such a thread is assigned
    // over.
    mStop = false;
    mThread = std::thread([this, accountUser, profile, backupSet] { walk(accountUser, profile, backupSet); });
}

void KVClassicListWriter::stop()
{
    mStop = true;
}

// The walk already acts with the profile's rights: the lists are written
// with them into the folder handed to that user.
void KVClassicListWriter::walk(const QString &accountUser, const QString &profile, const QStringList &backupSet)
{
    KVClassicListFiles lists(mFolder, mPathsPerList);
    struct Pending
    {
        QStringList paths;
        quint64 bytes = 0;
    };
    std::array<Pending, 2> pending;
    qint64 found = 0;
    QString error;
    const auto flush = [&](Pending &list) {
        if (list.paths.isEmpty())
            return true;
        if (!lists.write(list.paths, &error))
            return false;
        // List numbers start at 0, so the one just written is the count less one. A pending list
        // never exceeds one file's worth of paths.
        emit listWritten(lists.pathOf(lists.written() - 1), int(list.paths.size()), list.bytes);
        list = Pending();
        return true;
    };
    const KVClassicSetWalk::Result walked =
        KVClassicSetWalk::walkSet(
            accountUser, profile, backupSet,
            [&](const QString &path, quint64 size) {
                // Files 1, 3 and 5 go to the first list, files 2 and 4 to the second.
                Pending &list = pending[found++ % 2];
                list.paths << path;
                list.bytes += size;
                return list.paths.size() < mPathsPerList || flush(list);
            },
            [this] { return mStop.load(); });
    // The last lists are written once the walk has given its rights back.
    if (walked.refused.isEmpty() && error.isEmpty() && !mStop
        && !KavoraEngineCredentials::forProfile(profile).writeAsTool([&] { return flush(pending[0]) && flush(pending[1]); })
        && error.isEmpty())
        error = QStringLiteral("the lists cannot be written with the rights of %1").arg(profile);
    emit walkEnded(walked.excludedCount, walked.missing, walked.refused.isEmpty() ? error : walked.refused);
}
