#pragma once
#include "KavoraSync/Transfer/User.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Previews and picture metadata of the images the cycle uploaded: each
// batch's images get their three JPEG previews (intermediate, small and tiny)
// in a batch folder of the engine's own, "Thumbs_ <date>", that mirrors the
// images' folders of the sync folder, and one run of the storage tool with
// its thumbnail option sends them to the account's previews, where the web
// pages show them. A second run with the metadata option sends, for the
// images that have any, their digitising time, GPS position and camera model
// (two lines an image: "--f=<path in the sync folder>" and
// "--a=Dt:<time>|Lt:<latitude>,Lg:<longitude>|Dev:<camera>", "--" for a
// value the image lacks), which the web pages sort and place photos by. The
// batch folder goes afterwards.
//
// The engine runs as the user, so it reads the user's images itself. An
// image that gives no preview is told in the trace and skipped; a failed
// sending is tried again with the next batch, up to five times.
class SyncThumbnails
{
public:
    // syncRoot: where the images lie; workFolder: where batch folders go.
    SyncThumbnails(const QString &syncRoot, const QString &workFolder);

    void setExecutorPath(const QString &path) { mExecutorPath = path; }
    kavora::sync::User &userInfo() { return mUser; }

    // The image types that get previews, by their extension.
    static bool isSupportedFileType(const QString &path);
    // An upload of the file (relative to the sync folder) finished.
    void add(const QString &relativePath);
    // A file or folder renamed on the server and here: images still waiting
    // for their previews (a sending that failed is tried again) are made
    // from their new place, or they would be found gone and left out.
    void resolveForRenameFrom(const QString &oldRelativePath, const QString &newRelativePath);
    // Makes and sends the previews of what was added since the last batch
    // (on the cycle's thread; returns when done).
    void run();

    static constexpr int kMaxAttempts = 5;

    // The metadata lines of the images (relative to syncRoot) that have at
    // least one of the four values; an image gone meanwhile has none.
    static QStringList metadataLines(const QString &syncRoot, const QStringList &images);

private:
    // The previews' paths relative to the batch folder.
    QStringList render(const QString &folder, const QStringList &images) const;
    // One run of the tool over the list's lines, with its option for what
    // they are ("--thumbnail", "--attrib-ornt2").
    bool send(const QString &folder, const QStringList &lines, const QString &option) const;

    QString mSyncRoot;
    QString mWorkFolder;
    QString mExecutorPath;
    kavora::sync::User mUser;
    QSet<QString> mWaiting;
    int mAttempts = 0;
};
