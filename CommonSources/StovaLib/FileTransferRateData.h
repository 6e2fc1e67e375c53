#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

// One rate reading of a transfer: the kind of transfer it was measured on
// (the tool's transfer type, "FULL", "INCREMENTAL", "FILE IN SYNC"...) and
// the rate with its unit ("1.50MB/s"). The transfer manager keeps the last
// readings of a run and shows their average speed.
class FileTransferRateData : public DataHandler
{
public:
    FileTransferRateData() = default;
    FileTransferRateData(const QString &type, const QString &rate)
        : mFileTransferType(type), mFileTransferRate(rate), mBytesPerSecond(rateInBytes(rate))
    {
    }

    // Takes "trf_type" and "trf_rate" only; every other key leaves it as it is.
    void Data(const QString &value, const QString &key) override;
    void ClearData() override;

    QString FileTransferType() const { return mFileTransferType; }
    void setFileTransferType(const QString &type) { mFileTransferType = type; }
    QString FileTransferRate() const { return mFileTransferRate; }
    void setFileTransferRate(const QString &rate);

    // The rate in bytes a second: a "kB/s", "MB/s" or "GB/s" figure times its
    // power of 1024; a figure without one of these units (bytes a second,
    // "B/s" or none) as it stands; 0 for no figure. Worked out when the rate
    // is set: the average over the last readings asks each of them again at
    // every line of a run.
    double bytesPerSecond() const { return mBytesPerSecond; }

private:
    static double rateInBytes(const QString &figure);

    QString mFileTransferType;
    QString mFileTransferRate;
    double mBytesPerSecond = 0;
};
