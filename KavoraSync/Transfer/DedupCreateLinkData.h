#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

// One result line of a link run: the file the account now holds by a link,
// its checksum, modification date, size, status and version.
class DedupCreateLinkData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override { *this = DedupCreateLinkData(); }

    QString File() const { return mFile; }
    QString CheckSum() const { return mCheckSum; }
    QString FileSize() const { return mFileSize; }
    QString ModifiedDate() const { return mModifiedDate; }
    QString Status() const { return mStatus; }
    QString Version() const { return mVersion; }

private:
    QString mStatus;
    QString mFileSize;
    QString mModifiedDate;
    QString mFile;
    QString mCheckSum;
    QString mVersion;
};
