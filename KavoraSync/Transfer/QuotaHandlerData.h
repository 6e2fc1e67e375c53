#pragma once
#include "DataHandler.h"

// The account quota of a storage-tool line: used bytes, file count and total
// bytes, as the tool's texts.
class QuotaHandlerData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override { *this = QuotaHandlerData(); }
    QString usedQuota() const { return mUsed; }
    QString totalFilesCount() const { return mFiles; }
    QString totalQuota() const { return mTotal; }

private:
    QString mUsed;
    QString mFiles;
    QString mTotal;
};
