#pragma once
#include "KavoraDaemon/Logging/KVProfileNotices.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariantMap>

// A core operation that the daemon's death cuts short never reaches its
// completion: its details log stays without an end, the user's log list
// without a record, and its clients without a word. While it runs, an
// operation therefore keeps a record of itself (what it is, where its logs
// are and its counts so far) in root's folder of its account, and removes it
// when it ends. At its next start the daemon ends each run whose record is
// left as interrupted in those logs and holds a notice for the profile's
// application and monitor until each has connected (KVProfileNotices).
class KVInterruptedRuns
{
public:
    // The notices go to the given holder, or to one of this object's own.
    explicit KVInterruptedRuns(KVProfileNotices *notices = nullptr);

    // What a running operation's record holds.
    struct Run
    {
        QString account;
        QString profile;
        int operationType = 0;
        int detailedType = 0;
        int startType = 0;
        qint64 opCode = 0;
        QString detailName; // "Backup", "Restore", ...
        QString typeName;   // the session folder's name
        QString location;
        QString runKind;    // interactive or scheduled, as the log list says it
        QString startTime;  // "MM-dd-yyyy HH:mm:ss"
        QString detailsLog;
        QString logIndex;
        QString mpc;
        qint64 filesDone = 0;
        qint64 filesFailed = 0;
    };

    // One running operation's record: written when the run begins, its
    // counts kept as files end (at most once a second on disk), removed
    // when it ends. Not thread-safe: its owner serialises the calls.
    class Record
    {
    public:
        void begin(const QString &accountFolder, const Run &run);
        void countFiles(qint64 done, qint64 failed);
        void end();
        bool isOpen() const { return !mPath.isEmpty(); }

    private:
        void save();
        QString mPath;
        Run mRun;
        QElapsedTimer mSinceSaved;
    };

    static KVInterruptedRuns &shared();

    // The record file of a run below its account's folder.
    static QString recordPath(const QString &accountFolder, const Run &run);
    static QVariantMap toMap(const Run &run);
    static Run fromMap(const QVariantMap &map);

    // Ends every run left recorded below the accounts' folder (each account
    // a folder of it) as interrupted at the given time: a closing line in its
    // details log, its ".summary", its record in the day's log list; removes
    // the record and keeps the run's notice. The runs ended.
    QList<Run> recover(const QString &accountsFolder, const QDateTime &endedAt);
    // The notices held of interrupted runs of the account on the profile
    // that its application (or its monitor) has not had yet; each is handed
    // out once to each kind of program.
    QList<QVariantMap> takeForApplication(const QString &profile, const QString &account);
    QList<QVariantMap> takeForMonitor(const QString &profile, const QString &account);

    // The completion message of an interrupted run, as the clients take a
    // failed run's end.
    static QVariantMap completionNotice(const Run &run, const QString &endTime);
    static QString reasonText(const Run &run);

private:
    static void endInLogs(const Run &run, const QString &endTime);

    KVProfileNotices mOwnNotices;
    KVProfileNotices &mNotices;
};
