#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The folders one program's restores keep the user's files aside in
// (KavoraRestoreExistingFiles), written down before each keeping aside and
// dropped once the run has settled them. A run its program's death cut short
// leaves its record behind, and that program's next start settles those
// folders (KavoraRestoreExistingFiles::settleLeftBehind), so a folder the
// user never restores into again gets its files back too. The application
// keeps its records in the desktop user's folder (folderIn her home); the
// root daemon in a folder of its own for each profile, and settles the
// folders with the profile's rights. Each record is a file of its own,
// named by the process and a random part (a later process given the same
// id takes a name of its own), made where no file stood; a program reads
// only the records in its own folder.
class KVRestoreKeptAsideRecord
{
public:
    // A record in this folder of records; none is written with no folder.
    explicit KVRestoreKeptAsideRecord(const QString &recordsFolder);

    // Adds the folders of these targets (each a line at the record's end);
    // false when the record could not be written or is full (the caller
    // keeps aside all the same: its own settling still puts everything back
    // while the application runs).
    bool add(const QStringList &targets);
    // The run settled its folders: its record goes.
    void drop();
    // Empty until the first folder is written down.
    QString path() const { return mPath; }
    QString folder() const { return mFolder; }

    // The folder of the application's records in a user's home; empty
    // without a home.
    static QString folderIn(const QString &home);
    // Settles one folder a record names; says whether it could read the
    // folder. Lines for the trace.
    // deadPid is the id of the process whose record names the folder: its
    // second names are settled even where a process of that id runs now.
    using FolderSettler = std::function<QStringList(const QString &folder, qint64 deadPid, bool *read)>;
    // KavoraRestoreExistingFiles::settleLeftBehind, with the rights the
    // program runs with.
    static QStringList settleWithOwnRights(const QString &folder, qint64 deadPid, bool *read);
    // Settles the folders of every record a run that no longer runs left
    // in the folder, then removes those records. A folder that cannot be
    // read now (on a drive not mounted at this start) stays in its record,
    // which then names only such folders, for a later start. Lines for the
    // trace.
    static QStringList settleLeftBehind(const QString &recordsFolder, const FolderSettler &settle = settleWithOwnRights);

private:
    QString mFolder;
    QString mPath;
    qint64 mBytes = 0;          // of the record's file
    QSet<QString> mWrittenDown; // the folders it names
};
