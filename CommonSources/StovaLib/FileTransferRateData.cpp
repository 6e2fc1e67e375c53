#include "CommonSources/StovaLib/FileTransferRateData.h"

void FileTransferRateData::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("trf_type"))
        mFileTransferType = value;
    else if (key == QLatin1String("trf_rate"))
        setFileTransferRate(value);
}

void FileTransferRateData::ClearData()
{
    mFileTransferType.clear();
    setFileTransferRate(QString());
}

void FileTransferRateData::setFileTransferRate(const QString &rate)
{
    mFileTransferRate = rate;
    mBytesPerSecond = rateInBytes(rate);
}

double FileTransferRateData::rateInBytes(const QString &figure)
{
    static const struct
    {
        const char *unit;
        double factor;
    } units[] = {{"kB/s", 1024.0}, {"MB/s", 1024.0 * 1024}, {"GB/s", 1024.0 * 1024 * 1024}, {"B/s", 1.0}};
    const QString rate = figure.trimmed();
    for (const auto &unit : units) {
        if (rate.endsWith(QLatin1String(unit.unit)))
            return rate.chopped(int(qstrlen(unit.unit))).trimmed().toDouble() * unit.factor;
    }
    return rate.toDouble();
}
