#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// The working folder of a batch of previews, as every program that makes
// and uploads them lays it out: each image's three previews go into a
// folder that mirrors the image's own folders below the working folder, and
// the upload lists the folder's files by their names below it. The daemon's
// thumbnail maker, the sync engine and the application share these rules.
class ThumbnailBatch
{
public:
    // The image types that get previews, by their extension in any case.
    static bool isSupportedFileType(const QString &path);
    // The type code of an image by its extension: tif 0, bmp 1, gif 2, jpeg
    // 3, png 4, jp2 5, any other 3.
    static int imageType(const QString &path);

    // The folder of an image's previews: the working folder followed by the
    // image's parent folders, made when missing, with a trailing "/".
    // Empty with *error when it cannot be made.
    static QString createDestinationHeirarchy(const QString &workFolder, const QString &image, QString *error = nullptr);
    // Writes the three previews of image into its folder below workFolder;
    // empty on success, else why the image gave none.
    static QString makeThumbnails(const QString &workFolder, const QString &image);

    // The upload's lines of a working folder: "/" and each file's path
    // below it, sorted, leaving out links, the tool's work files (names
    // ending in "chk" or ".rtf"), the batch's own list and progress mark,
    // anything inside the folders named in skipped, and lines no longer
    // than syncFolderPath.
    static QStringList listFolder(const QString &folder, const QString &syncFolderPath, const QStringList &skipped = {});

    // A batch folder left by an upload that failed goes once it is this old.
    static constexpr qint64 kStaleBatchSecs = 4 * 3600;
    static bool isStale(const QDateTime &modified, const QDateTime &now) { return modified.secsTo(now) >= kStaleBatchSecs; }
};
