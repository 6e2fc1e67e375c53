#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

#include <QStringList>

// One search hit of the storage tool.
class SearchData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override;

    QString ModifiedTime() const { return mModTime; }
    QString FileSize() const { return mSize; }
    QString FileVersion() const { return mFileVersion; }
    QString InTrash() const { return mInTrash; }
    QString FilePath() const { return mFilePath; }
    QString resType() const { return mResType; }
    QString Permissions() const { return mPermissions; }
    // The sync listing's further keys: "index", "fnameold", "files_found",
    // "ref_id", "rc_id" and "chk".
    QString FileIndex() const { return mFileIndex; }
    QString FilePathOld() const { return mFilePathOld; }
    QString FileFoundCount() const { return mFileFoundCount; }
    QString RefId() const { return mRefId; }
    QString RcID() const { return mRcId; }
    QString CheckSum() const { return mCheckSum; }
    // Which keys the last line carried (a key given with an empty value counts).
    bool has(const QString &key) const { return mKeys.contains(key); }

    void SetModifiedTime(const QString &value) { mModTime = value; }
    void SetFileSize(const QString &value) { mSize = value; }
    void SetFileVersion(const QString &value) { mFileVersion = value; }
    void SetInTrash(const QString &value) { mInTrash = value; }
    void SetFilePath(const QString &value) { mFilePath = value; }
    void setResType(const QString &value) { mResType = value; }
    void SetPermissions(const QString &value) { mPermissions = value; }

private:
    QString mModTime;
    QString mSize;
    QString mFileVersion;
    QString mInTrash;
    QString mFilePath;
    QString mResType;
    QString mPermissions;
    QString mFileIndex;
    QString mFilePathOld;
    QString mFileFoundCount;
    QString mRefId;
    QString mRcId;
    QString mCheckSum;
    QStringList mKeys;
};
