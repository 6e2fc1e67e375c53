#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEngineCredentials.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Uploads the picture metadata of backed-up images (digitising time, GPS
// position, camera model) to the account: one batch is written into a
// working folder "ImageMD_ <time>" of the account's daemon folder, owned by
// the profile's user, as the image list "ImageList.txt" and the metadata
// source "source.txt", two lines per image:
//   --f=<image path, relative to the sync folder>
//   --a=<time>|<latitude>,<longitude>|<camera model>
// An image without any of the four values, or gone meanwhile, is left out.
// The values are read by the child KavoraThumbnailMaker with the profile
// user's rights; the source goes up with the storage tool's metadata
// option, up to five attempts a minute apart, and the folder is removed.
class ImageMDUploadController
{
public:
    static constexpr int kAttempts = 5;

    struct Values
    {
        QString time;
        QString latitude;
        QString longitude;
        QString device;
    };

    explicit ImageMDUploadController(const QVariantMap &userDetails);

    void setOwner(const QString &profile, const KavoraEngineCredentials &owner);
    void setProxyArgument(const QString &argument) { mProxyArgument = argument; }
    void setRetryWaitMsecs(int msecs) { mRetryWaitMsecs = msecs; }

    void addImages(const QStringList &paths) { mImageFiles += paths; }
    // Sends the pending images as one batch on the calling thread; true when
    // its metadata went up (or there was nothing to send).
    bool startToUpdateImageInfo();

    // The source lines of images and their values (in the same order).
    static QStringList sourceLines(const QStringList &images, const QList<std::optional<Values>> &values,
                                   const QString &syncFolderPath);
    // The child's answer for a list of images: no value for a missing file.
    static QList<std::optional<Values>> readValues(const QByteArray &output, qsizetype count);

private:
    bool updateImageMDInfo(const QStringList &paths);
    QString workingFolder() const;

    QVariantMap mUserDetails;
    QStringList mImageFiles;
    QString mProfile;
    KavoraEngineCredentials mOwner;
    QString mProxyArgument;
    int mRetryWaitMsecs = 60000;
};
