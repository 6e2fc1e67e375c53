#pragma once
#include <QHash>
#include <QString>

// The session logs of the sync cycle, where the user reads what the engine
// did: one upload and one download log a day in the sync session-log
// folder, each run adding its header, a line per file and its end, and the
// day's record in the log index, which is how the application's log page
// finds them.
class SyncSessionLog
{
public:
    // logFolder: the session logs; indexFolder: the log index's day records.
    void setFolders(const QString &logFolder, const QString &indexFolder)
    {
        mLogFolder = logFolder;
        mIndexFolder = indexFolder;
    }
    // What each run's header names.
    void setAccount(const QString &userName, const QString &syncRoot)
    {
        mUserName = userName;
        mSyncRoot = syncRoot;
    }

    // Today's session logs: "<folder>/ MM-dd-yyyy_sync" followed by
    // ".sync-up" (operation 1) or ".sync-down", and the day's record of the
    // log index that leads the log page to them.
    QString sessionLogBase() const;
    QString createSessionFileForOperation(int operation, const QString &name);
    void CreateXmlLogFile();
    // The day's record: one "record" under "records", naming today's logs.
    QByteArray constructXMLRequest() const;
    // A transfer run's header, a line per file, and its end (written when
    // a file went through). The lines of the files are handed to the log
    // writer a few hundred at a time (each hand-over waits for the writer's
    // queue, which cost more than the line on a run of small files), and all
    // of them before the end. The transfer run's thread adds lines while the
    // cycle's thread waits for the run.
    QString startSessionLog(bool upload);
    void logSessionFile(const QString &path, bool upload, const QString &relativePath, qint64 size);
    void endSessionLog(const QString &path, bool upload, int succeeded);

private:
    QString mLogFolder;
    QString mIndexFolder;
    QString mUserName;
    QString mSyncRoot;
    // Log path -> the file lines not handed over yet.
    QHash<QString, QString> mSessionLines;
};
