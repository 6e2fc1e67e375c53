#pragma once
#include "CommonSources/LogPage/LogRecord.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>

class QDateTime;

// Reads the daily log index of the signed-in user for the log page. Each
// day has up to three files in the index folder ("MM-dd-yyyy.xml",
// "..._cdp.xml" for continuous backups, "..._sync.xml" for sync sessions).
// Files are parsed one at a time on a worker thread, in the order asked
// for, and each file's records come back on the window's thread through
// xmlParsed. A file of an earlier day is parsed once and then served from
// the cache (at once, inside the call); today's files are read again at
// every walk because writers still add to them. Dropping the manager drops
// the parses still waiting. Window's thread only.
class LogManager : public QObject
{
    Q_OBJECT
public:
    // The index folder of the current logs (key "LogsDumpPath").
    static QString currentLogsPath();
    // The index folder of the logs of earlier versions (key "LogsDumpOldPath").
    static QString oldLogsPath();

    explicit LogManager(const QString &logDumpPath, QObject *parent = nullptr);
    ~LogManager() override;

    QString logDumpPath() const { return mLogDumpPath; }
    // Every day from the start's day while the day is earlier than the end.
    void fetchLogsFrom(const QDateTime &start, const QDateTime &end);
    // Every day that has at least one file, each once.
    void fetchAllLogs();
    // The three files of one day ("MM-dd-yyyy").
    void parseXmlFile(const QString &day);
    // Keeps what a parse delivered, when the file handled last was parsed.
    void addToLogCache(const QString &key, const QList<LogRecord> &records);
    QHash<QString, QList<LogRecord>> mLogData() const { return mCache; }
    bool isParsed() const { return mIsParsed; }
    QString currentLog() const { return mCurrentLog; }

    // Deletes a record whose day file (key) was parsed and is cached: its
    // session files inside the logs folder go, and its record leaves the
    // day file, which goes once it holds none. The file is changed under
    // the lock every writer of the index takes, from what it holds then, so
    // records written since the parse stay. Nothing happens for a file that
    // is not cached (a record of a running operation, say).
    void deleteNode(const LogRecord &record, const QString &key);

    // The operation code (decimal text) of an operation name; "12" for a
    // name it does not know.
    static QString getOptypeForOperationName(const QString &name);

    // Converts, on the worker, the session logs of earlier versions (text
    // files named by their start time in the folders "Backup", "Restore",
    // "Delete", "Rename" and "PutBack" beside the index folder) of today
    // and the 30 days before into daily index files, newest day first; it
    // ends after the day during which the 51st record was made.
    // oldLogsConverted follows on the window's thread.
    void createOldLogs();
    // The records of one operation's old session logs of a day ("MM-dd-yyyy").
    static QList<LogRecord> getNodesForOperation(const QString &sessionsFolder, const QString &operation, const QString &day);
    // The start time of an old session log named "MM-dd-yyyy-HH-mm-ss", as
    // the page reads times; empty when the name is no such time.
    static QString getLogDate(const QString &name);

signals:
    void xmlParsed(const QList<LogRecord> &records);
    void postLogRecordDeleted();
    void oldLogsConverted();

private:
    QString mLogDumpPath;
    QThreadPool mQueue;
    QHash<QString, QList<LogRecord>> mCache;
    QString mCurrentLog;
    bool mIsParsed = false;
};
