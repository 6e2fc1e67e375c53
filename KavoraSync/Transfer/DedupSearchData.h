#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

// One line of the account's dedup listing: a path of the account, its
// version, the checksum of its content, the row id of the record, the
// repository number and the soft-link flag.
class DedupSearchData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override { *this = DedupSearchData(); }

    QString FilePath() const { return mFilePath; }
    QString FileVersion() const { return mFileVersion; }
    QString CheckSum() const { return mCheckSum; }
    QString RefId() const { return mRefId; }
    QString RepoNum() const { return mRepoNum; }
    QString SoftLink() const { return mSoftLink; }

private:
    QString mFilePath;
    QString mFileVersion;
    QString mCheckSum;
    QString mRefId;
    QString mRepoNum;
    QString mSoftLink;
};
