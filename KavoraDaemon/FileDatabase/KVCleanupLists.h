#pragma once
#include <QString>
#include <QStringList>

class KVProfileAccess;

// The lists an archive cleanup hands the application, in a folder of the
// profile's: the listed files it considered, those of them gone from the
// disk, and the thumbnail names of gone images and videos. Each list is
// appended to, one path a line, without following a link on the way (the
// folder is the user's to change); a new list gets its folder's owner and
// mode 0600. A list without a path is not written.
//
// Paths and names are gathered and written out kFlushEntries at a time, so a listing
// of millions of files costs no more memory than one batch.
class KVCleanupLists
{
public:
    static constexpr qsizetype kFlushEntries = 5000;

    QString consideredPath;
    QString gonePath;
    QString thumbnailPath;

    // Whether the file at localPath is gone from the disk, looked at with
    // the profile's rights (only "not found" is gone); when it is, the
    // thumbnail names of thumbnailOf are gathered for the thumbnail list.
    bool isGone(const QString &localPath, const KVProfileAccess &profile, const QString &thumbnailOf);

    // One listed path considered, and the path to list as gone (none when
    // empty); each list is written out once it holds kFlushEntries.
    void add(const QString &considered, const QString &gone);
    // Writes what is gathered. False when the considered list could not
    // be written since the last flush.
    bool flush();
    // False when a part of the gone list could not be written since the
    // lists were last removed.
    bool goneWritten() const { return mGoneWritten; }

    // Gathers the thumbnail names of a gone file that is an image or a
    // video (its path followed by "_THINT", "_THSML" and "_THTIN", and
    // "_THVID" for a video); nothing for another file or without a
    // thumbnail list.
    void getThumbnailFilesIfSupported(const QString &path);

    // Append paths to the considered-files list (writeToCleanupFile) and to
    // the deleted-files list (writeToDeletedCleanupFile) straight away;
    // true for no paths, false when the list cannot be written or has no
    // path.
    bool writeToCleanupFile(const QStringList &paths);
    bool writeToDeletedCleanupFile(const QStringList &paths);
    // Removes the three lists and what is gathered for them (before a run
    // that writes them anew).
    void remove();
    // Drops what is gathered and not yet written (a stopped run's), so that
    // the next run does not write it.
    void discardGathered();

private:
    static bool appendLines(const QString &path, const QStringList &lines);
    void flushThumbnails();

    QStringList mConsidered;
    QStringList mThumbnails;
    QStringList mGone;
    bool mConsideredWritten = true;
    bool mGoneWritten = true;
};
