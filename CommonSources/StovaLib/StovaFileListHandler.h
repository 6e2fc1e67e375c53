/*
 * Holds the fields of one listing line as text, together with the keys that arrived. A parser
 * fills the record through the DataHandler interface, clearing it before a line and then handing
 * over value and key pairs; readers take the values from the getters. An empty getter result is
 * ambiguous on its own, and has() tells whether the key came at all.
 */
#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

#include <QStringList>

// One listing line of the storage tool: a file or folder of the account.
class StovaFileListHandler : public DataHandler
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
    QString refId() const { return mRefId; }
    // Which keys the last line carried (a key given with an empty value counts).
    bool has(const QString &key) const { return mKeys.contains(key); }

    // The setters change the value alone and leave mKeys as it is, so has("fname") stays false
    // after setfileName on a cleared record.
    void setfileName(const QString &value) { mFileName = value; }
    void setfileType(const QString &value) { mFileType = value; }
    void setfileSize(const QString &value) { mFileSize = value; }
    void setfileVersion(const QString &value) { mFileVersion = value; }
    void setmodificationTime(const QString &value) { mModificationTime = value; }
    void setThumb(const QString &value) { mThumbnail = value; }
    void setInTrash(const QString &value) { mInTrash = value; }
    void setRefId(const QString &value) { mRefId = value; }

private:
    QString mFileName;
    QString mFileType;
    QString mFileSize;
    QString mFileVersion;
    QString mModificationTime;
    QString mThumbnail;
    QString mInTrash;
    QString mRefId;
    // Filled by Data in order of arrival; a key given twice stands here twice.
    QStringList mKeys;
};
