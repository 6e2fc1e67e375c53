#pragma once
#include "DataHandler.h"

// One entry of a listing reply of the storage service's web interface.
// The error description and message status are set by their own setters
// and survive ClearData.
class RestFileListHandler : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override;

    QString fileName() const { return mFileName; }
    QString fileType() const { return mFileType; }
    QString fileSize() const { return mFileSize; }
    QString fileVersion() const { return mFileVersion; }
    QString modificationTime() const { return mModificationTime; }
    QString thumbnail() const { return mThumbnail; }
    QString inTrash() const { return mInTrash; }
    QString errorDescription() const { return mErrorDescription; }
    QString messageStatus() const { return mMessageStatus; }

    void setfileName(const QString &value) { mFileName = value; }
    void setfileType(const QString &value) { mFileType = value; }
    void setfileSize(const QString &value) { mFileSize = value; }
    void setfileVersion(const QString &value) { mFileVersion = value; }
    void setmodificationTime(const QString &value) { mModificationTime = value; }
    void setThumb(const QString &value) { mThumbnail = value; }
    void setInTrash(const QString &value) { mInTrash = value; }
    void setErrorDescription(const QString &value) { mErrorDescription = value; }
    void setMessageStatus(const QString &value) { mMessageStatus = value; }

private:
    QString mFileName;
    QString mFileType;
    QString mFileSize;
    QString mFileVersion;
    QString mModificationTime;
    QString mThumbnail;
    QString mInTrash;
    QString mErrorDescription;
    QString mMessageStatus;
};
