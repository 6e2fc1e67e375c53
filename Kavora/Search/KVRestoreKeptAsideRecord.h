#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

// The folders one of the application's own restores keeps the user's files
// aside in (KavoraRestoreExistingFiles), written down before each keeping
// aside and dropped once the run has settled them. A run the application's
// death cut short leaves its record behind, and the application's next start
// settles those folders (KavoraRestoreExistingFiles::settleLeftBehind), so a
// folder the user never restores into again gets its files back too. Each
// record is a file of its own, named by the process and the run, in the
// desktop user's folder; the application reads only what it wrote there.
class KVRestoreKeptAsideRecord
{
public:
    // A record in the user's own folder of these records.
    KVRestoreKeptAsideRecord();
    // A record in this folder (the tests').
    explicit KVRestoreKeptAsideRecord(const QString &recordsFolder);

    // Adds the folders of these targets; false when the record could not be
    // written (the caller keeps aside all the same: its own settling still
    // puts everything back while the application runs).
    bool add(const QStringList &targets);
    // The run settled its folders: its record goes.
    void drop();
    QString path() const { return mPath; }

    // The folder of these records in the desktop user's home.
    static QString defaultFolder();
    // Settles the folders of every record a run that no longer runs left
    // in the folder, then removes those records. A folder that cannot be
    // read now (on a drive not mounted at this start) stays in its record,
    // which then names only such folders, for a later start. Lines for the
    // trace.
    static QStringList settleLeftBehind(const QString &recordsFolder = defaultFolder());

private:
    QString mFolder;
    QString mPath;
    QStringList mFolders;     // in the order written down
    QSet<QString> mWrittenDown; // the same folders, for the look per target
};
