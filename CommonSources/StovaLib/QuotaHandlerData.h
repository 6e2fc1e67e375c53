#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

#include <QStringList>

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

    // What a quota run's output lines say: an element cut over two lines is
    // joined first; the last values given win. The sync engine and the
    // application read the same answer.
    struct Lines
    {
        bool unavailable = false; // "Unable to retrieve the quota"
        QString used;
        QString total;
        QString files;
    };
    static Lines readLines(const QStringList &lines);

private:
    QString mUsed;
    QString mFiles;
    QString mTotal;
};
