#pragma once
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The versions of one file of a drive's local backup for the version panel
// of the restore or the search page. The drive's database opens only with
// the daemon's key, so the daemon reads it ("LocalRestoreVersions") and
// this holds the one request waiting for its answer: an answer for another
// file (the user chose again meanwhile) is not this one's.
class LocalVersionHistory
{
public:
    // The daemon's frame asking for the versions of the file (its item
    // path, "/" first) on the drive, and that file as the waiting one.
    QVariantMap startVersionHistory(const QString &drive, const QString &filePath);
    // Whether the answer is the waiting request's; it then no longer waits.
    bool takeAnswer(const QVariantMap &answer);

    // The panel's version records of an answer, as the account's version
    // listing gives them: "fileVersion", "fileSize" (display text),
    // "sizeInBytes", "modificationDate" (month first), "FileName" and
    // "mpcName" (the computer whose backup holds it). *error holds the
    // daemon's reason when it found none.
    static QVariantList versionsOfAnswer(const QVariantMap &answer, const QString &filePath, QString *error);

private:
    QString mDrive;
    QString mFilePath;
    bool mWaiting = false;
};
