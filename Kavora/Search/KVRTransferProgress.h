#pragma once
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

// What the rsync-style client's progress lines of one transfer add up to:
// the progress record the transfer manager hands its delegate (the keys
// spelled as the record has always spelled them), the files each engine
// has moved in full, the files found already in sync, and the last ten
// transfer rates. One object follows one operation; the manager makes a
// new one at each start.
class KVRTransferProgress
{
public:
    // The records one chunk of an engine's output (0 or 1) gives, in
    // order; most lines give none (one record in three is sent, and every
    // file's last). total is the bytes of the operation (0: an assumed
    // 1053741824), restore chooses the restore's columns and words.
    QList<QVariantMap> takeOutput(const QString &output, int engine, quint64 total, qint64 filesConsidered, bool restore);

    // An engine's next list: what its last one moved counts as done before
    // the sizes of the new one come.
    void rollOverSession(int engine);

    // Whether engine (0 or 1) has moved the file ("/" and its path) in
    // full in this operation: a later line of that file neither resets the
    // engine's session sizes nor counts the file again.
    bool containsFileInBackupFileLists(const QString &path, int engine) const;

    int successCount() const { return mSuccessCount; }
    int syncedCount() const { return mSyncFilesCountTheFly; }
    qint64 transferredBytes() const;
    QString lastFile() const { return mFileSyncedSuccess; }

    // The average of the rates held (bytes a second).
    double averageRate() const;

private:
    struct Engine
    {
        QMap<QString, quint64> movedFiles;
        qint64 sessionSize = 0;
        qint64 sizeTillPreviousSession = 0;
        qint64 skipSize = 0;
        qint64 skipSizeTillPreviousSession = 0;
    };

    Engine mEngines[2];
    QMap<QString, quint64> mTotalSyncFileList;
    quint64 mSyncTotal = 0;
    QVariantMap mRecord;
    QList<double> mRates;
    int mTransferSpeedAddCounter = 0;
    int mBlockCount = 0;
    int mSuccessCount = 0;
    int mIncSuccessCount = 0;
    int mSyncFilesCountTheFly = 0;
    QString mFileSyncedSuccess;
    QString mFileIncSyncedSuccess;
    // The operation's start: the manager makes a new object at each start.
    QDateTime mStartTime = QDateTime::currentDateTime();
};
