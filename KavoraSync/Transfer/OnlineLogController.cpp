/*
 * Stages finished session logs and uploads them one after another on a background thread. A
 * request enters through AppendMessageSessionUpload, which copies the log, writes a one-line list
 * naming it and queues both; drain takes requests off the queue in order and hands each to
 * backupSessionFile, which runs the storage tool and then has the staging folder removed. The
 * mutex mLock guards the account, the paths and the queue, and is released during copying and
 * uploading. setAccount has to come first, because without a session path a request is dropped.
 */
#include "KavoraSync/Transfer/OnlineLogController.h"

#include "KavoraSync/Database/SyncTrace.h"
#include "KavoraSync/Transfer/Backup.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "Platform/AtomicFile.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

const QString OnlineLogController::kLogsFolder = QStringLiteral("backup_restore_logs_do_not_delete");

OnlineLogController *OnlineLogController::SharedOnlineLogController()
{
    // Never destroyed: an upload thread may still hold it when the process ends.
    static OnlineLogController *shared = new OnlineLogController;
    return shared;
}

// The result starts and ends with a slash: machine "pc1" gives
// "/backup_restore_logs_do_not_delete/pc1/".
QString OnlineLogController::serverFolder(const QString &machineName)
{
    return QLatin1Char('/') + kLogsFolder + QLatin1Char('/') + machineName + QLatin1Char('/');
}

void OnlineLogController::setAccount(const kavora::sync::User &user, const QString &executorPath, const QString &sessionPath)
{
    // Held to the end, so drain cannot take a new request or clear mUploading while old folders
    // are being removed.
    QMutexLocker lock(&mLock);
    mUser = user;
    mExecuterPath = executorPath;
    mSessionPath = sessionPath;
    // Staging folders of uploads an ended process left behind go; a running
    // upload keeps its own.
    if (mUploading)
        return;
    // The pattern matches the "TEMP" prefix AppendMessageSessionUpload gives its folders; the two
    // must change together.
    for (const QFileInfo &stale : QDir(sessionPath).entryInfoList({QStringLiteral("TEMP*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(stale.filePath()).removeRecursively();
}

// Defines a locked setter and getter for one text field; the getter returns its own copy. QMutex
// is not recursive by default, so calling one of these while already holding mLock would deadlock.
#define KV_FIELD(Setter, Getter, Field)                                                                                \
    void OnlineLogController::Setter(const QString &value)                                                           \
    {                                                                                                                  \
        QMutexLocker lock(&mLock);                                                                                     \
        Field = value;                                                                                                 \
    }                                                                                                                  \
    QString OnlineLogController::Getter() const                                                                        \
    {                                                                                                                  \
        QMutexLocker lock(&mLock);                                                                                     \
        return Field;                                                                                                  \
    }
KV_FIELD(SetExecuterPath, ExecuterPath, mExecuterPath)
KV_FIELD(SetPrivateKeyPath, privateKeyPath, mPrivateKeyPath)
KV_FIELD(SetSessionPath, SessionPath, mSessionPath)
KV_FIELD(SetTempSessionFilelocation, TempSessionFilelocation, mTempSessionFilelocation)
KV_FIELD(SetBackupFileLocation, BackupFileLocation, mBackupFileLocation)
KV_FIELD(SetServerPath, ServerPath, mServerPath)
KV_FIELD(SetOperationSessionFile, OperationSessionFile, mOperationSessionFile)
#undef KV_FIELD

// The account's fields live in its user record.
#define KV_USER_FIELD(Setter, Getter, UserSetter, UserGetter)                                                          \
    void OnlineLogController::Setter(const QString &value)                                                           \
    {                                                                                                                  \
        QMutexLocker lock(&mLock);                                                                                     \
        mUser.UserSetter(value);                                                                                       \
    }                                                                                                                  \
    QString OnlineLogController::Getter() const                                                                        \
    {                                                                                                                  \
        QMutexLocker lock(&mLock);                                                                                     \
        return mUser.UserGetter();                                                                                     \
    }
KV_USER_FIELD(SetUserName, UserName, setUserName, UserName)
KV_USER_FIELD(SetPassword, Password, setPassword, Password)
KV_USER_FIELD(SetServerIP, ServerIP, setStovaServerIP, StovaServerIP)
KV_USER_FIELD(SetPort, Port, setPort, Port)
#undef KV_USER_FIELD

QString OnlineLogController::SessionFile(const QString &folder)
{
    // This form of the date is what marks a file as today's, so it must also begin the new name
    // built below.
    const QString today = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    QString found;
    // Entries come sorted by name, so if several carry today's date the last one is returned and
    // the others stay on disk.
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.fileName().contains(today))
            found = entry.fileName();
        else if (entry.fileName() != QLatin1String("BackupTime.txt"))
            QFile::remove(entry.filePath());
    }
    if (!found.isEmpty())
        return found;
    // Only a name is made here, not a file: on 5 March 2024 at 14:25:30 it is
    // "03-05-2024_03052024142530.xml".
    return QStringLiteral("%1_%2.xml").arg(today, QDateTime::currentDateTime().toString(QStringLiteral("MMddyyyyHHmmss")));
}

void OnlineLogController::AppendMessageSessionUpload(const QString &sessionFile, const QString &serverPath)
{
    // The path is copied out under the lock, so the file work below does not hold up the accessors
    // or the upload thread.
    QString sessionPath;
    {
        QMutexLocker lock(&mLock);
        sessionPath = mSessionPath;
    }
    if (sessionPath.isEmpty() || !QFileInfo(sessionFile).isFile())
        return;
    // The time down to the millisecond names the folder, giving requests made at different moments
    // separate folders that can be removed independently.
    const QString staging = sessionPath + QStringLiteral("/TEMP")
        + QDateTime::currentDateTime().toString(QStringLiteral("MMddyyyyHHmmsszzz")) + QLatin1Char('/');
    // The trimmed name is used both for the copy and in the list, so the list's entry matches the
    // staged file.
    const QString name = QFileInfo(sessionFile).fileName().trimmed();
    const QString list = staging + QStringLiteral("sessionlist");
    // The staged copy and its list serve the upload that starts right away;
    // a staging folder that outlives its process is removed at the next
    // start (setAccount), so the list is not waited for on disk: on the
    // cycle's thread, at the end of every run, that wait took up to 0.7 s of
    // a receiving pass on a busy disk. The copy streams, however long the
    // log, and is not synced either (stageCopy).
    if (name.isEmpty() || !QDir().mkpath(staging) || !stageCopy(sessionFile, staging + name)
        || !AtomicFile::writeWorkingFile(list, name.toUtf8() + '\n')) {
        // A failed staging is only logged; the partial folder goes and nothing is queued, so the
        // caller gets no result.
        SyncTrace::daemon(QStringLiteral("Session log %1 not staged for its upload").arg(sessionFile));
        QDir(staging).removeRecursively();
        return;
    }
    {
        // Queueing and testing mUploading happen under the same lock as drain's check for an empty
        // queue. Either the running thread still sees this request or it has already cleared the
        // flag and a new thread starts; without that, a request could wait with nobody to send it.
        QMutexLocker lock(&mLock);
        mPending.append({{QStringLiteral("Seesion file"), list},
                         {QStringLiteral("Server Path"), serverPath},
                         {QStringLiteral("Relative Path"), staging}});
        // exchange returns the previous value: true means a drain thread is running and will reach
        // this request, false means this call must start one.
        if (mUploading.exchange(true))
            return;
    }
    std::thread([this] { drain(); }).detach();
}

bool OnlineLogController::stageCopy(const QString &from, const QString &to)
{
    // A copy through QFile::copy is synced to disk before it is named: after
    // a run of large files that sync waited for all of their unwritten bytes,
    // up to a fifth of a second on the cycle's thread between two upload sets.
    QFile source(from);
    QFile target(to);
    // NewOnly makes the open fail if the target exists, so an existing file is never overwritten,
    // nor removed by the cleanup below.
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // Chunks of 1 MiB bound the memory used: a 2.5 MiB log takes reads of 1, 1 and 0.5 MiB, then a
    // read of 0 ends the loop.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(chunk.data(), kChunk);
        if (got == 0)
            break;
        // A read error or a short write removes the partial copy, so a truncated log is not
        // uploaded as if whole.
        if (got < 0 || target.write(chunk.constData(), got) != got) {
            target.close();
            QFile::remove(to);
            return false;
        }
    }
    // Passes QFile's buffered bytes to the system, so the tool can read them, and reports a late
    // write error.
    return target.flush();
}

// Body of the upload thread: runs until the queue is empty, then ends.
void OnlineLogController::drain()
{
    for (;;) {
        QVariantMap request;
        {
            QMutexLocker lock(&mLock);
            // The flag is cleared under the lock that found the queue empty; clearing it after
            // unlocking would let a request slip in between and be left behind.
            if (mPending.isEmpty()) {
                mUploading = false;
                return;
            }
            // The request is taken out before the lock is released, so new ones can be queued
            // during the long upload.
            request = mPending.takeFirst();
        }
        backupSessionFile(request);
    }
}

void OnlineLogController::backupSessionFile(const QVariantMap &request)
{
    mState = 1;
    mCounter = 0;
    const QString staging = request.value(QStringLiteral("Relative Path")).toString();
    {
        // Publishes the current request's paths for the getters; OperationState later reads the
        // staging folder from here to know what to delete.
        QMutexLocker lock(&mLock);
        mTempSessionFilelocation = staging;
        mServerPath = request.value(QStringLiteral("Server Path")).toString();
        mBackupFileLocation = request.value(QStringLiteral("Seesion file")).toString();
    }
    // The bound of 1 allows a single attempt: the counter goes from 0 to 1 and the loop ends,
    // whatever the result.
    while (mCounter < 1) {
        ++mCounter;
        // The run's own error file, read once it ends: nothing after a crash.
        AtomicFile::writeWorkingFile(staging + QStringLiteral("/error.rtf"), QByteArray());
        kavora::sync::Backup upload;
        {
            // The account is read under the lock so that setAccount cannot change it halfway; the
            // lock ends before BackupData, which blocks until the tool exits.
            QMutexLocker lock(&mLock);
            upload.initWith(mExecuterPath, mUser.UserName(), mUser.encPassword(),
                            mUser.Port().isEmpty() ? QStringLiteral("--port=443") : mUser.Port(), mUser.StovaServerIP(),
                            staging + QStringLiteral("/error.rtf"), staging,
                            request.value(QStringLiteral("Server Path")).toString(), false, mUser.isDedup(),
                            mUser.isDefaultKey(), mUser.encPvtPassword());
            upload.SetProxyArgument(SyncToolInvocation::proxyArgument(mUser.ProxySettingsFile()));
        }
        SyncTrace::daemon(QStringLiteral("calling BackupData method from backupsessionfile"));
        const int result = upload.BackupData(request.value(QStringLiteral("Seesion file")).toString(),
                                             request.value(QStringLiteral("Server Path")).toString());
        mState = result == -1 ? 0 : 1;
        if (result != 0)
            SyncTrace::daemon(QStringLiteral("Session log upload did not complete: %1").arg(upload.lastError()));
    }
    // Reached after success and failure alike, so a failed log is not kept for another try.
    OperationState(1);
}

void OnlineLogController::OperationState(int state)
{
    mState = state;
    QString staging;
    {
        // Only the path is read under the lock; the recursive removal runs without it.
        QMutexLocker lock(&mLock);
        staging = mTempSessionFilelocation;
    }
    // The path is checked before the recursive removal because QDir takes an empty path to mean
    // the current directory.
    if (state == 1 && !staging.isEmpty() && QFileInfo(staging).isDir())
        QDir(staging).removeRecursively();
}
