#pragma once
#include <QString>

// The file version a version restore brings back: one named file at one
// version when versionRestoreType is 1. Plain values, no behaviour.
class KavoraVersionRestoreModel
{
public:
    int versionRestoreType() const { return mVersionRestoreType; }
    void setVersionRestoreType(int value) { mVersionRestoreType = value; }
    QString fileName() const { return mFileName; }
    void setFileName(const QString &value) { mFileName = value; }
    QString LMD() const { return mLMD; }
    void setLMD(const QString &value) { mLMD = value; }
    QString size() const { return mSize; }
    void setSize(const QString &value) { mSize = value; }
    qint64 version() const { return mVersion; }
    void setVersion(qint64 value) { mVersion = value; }
    double SizeinBytes() const { return mSizeinBytes; }
    void SetSizeinBytes(double value) { mSizeinBytes = value; }

private:
    int mVersionRestoreType = 0;
    QString mFileName;
    QString mLMD;
    QString mSize;
    qint64 mVersion = 0;
    double mSizeinBytes = 0;
};
