#pragma once
#include <QString>
#include <QVariantMap>

// The daily log index record of a scheduled or continuous backup run by the
// classic driver: the record text its report builds ("<record>",
// "<DateTime>", uname, status, optional content, optype as a text name,
// optional lpath, then eight blanks, a line feed and "</record>") is
// completed here with the counts, the log file, the duration and the
// details, its status and code settled, and its time put in the index's
// form. The daemon controller adds the result to the day's file
// (DailyLogIndex::appendRecordText; a continuous backup rewrites it whole).
class KVClassicLogRecord
{
public:
    struct Values
    {
        qint64 totalFileCount = 0;
        qint64 fileInSyncCount = 0;
        bool continuousBackup = false;
        bool restore = false;
        bool localBackup = false;
        bool cutoffBackup = false;
        bool cancelled = false;
        bool diskEjectedDuringRun = false;
        // The session-logs folder (path id 42), the session log, the day's
        // index file.
        QString sessionLogsFolder;
        QString sessionFilePath;
        QString logXmlFilePath;
        // "MM-dd-yyyy HH:mm:ss" times of the session's start and end.
        QString startTime;
        QString endTime;
        // "backupSize", optionally "alertString" and "totalfiles".
        QVariantMap details;
        bool hasDetails = false;
        QDateTime now = QDateTime::currentDateTime();
    };

    // The completed record, ending with its closing material. A count below
    // zero is written as 0 and reported in *notes.
    static QString complete(const QString &recordText, const Values &values, QStringList *notes = nullptr);

    // The day's index file of the classic driver: below the scheduled job's
    // user's home when a scheduler reference file of another home is given.
    static QString logXmlFilePath(const QString &sessionLogsFolder, const QString &schedulerReferenceFilePath,
                                  bool continuousBackup, const QDate &day = QDate::currentDate());
};
