#include "FileTransferRateData.h"

void FileTransferRateData::Data(const QString &value, const QString &key)
{
    if (key == QLatin1String("trf_type"))
        mFileTransferType = value;
    else if (key == QLatin1String("trf_rate"))
        mFileTransferRate = value;
}

void FileTransferRateData::ClearData()
{
    mFileTransferType.clear();
    mFileTransferRate.clear();
}

double FileTransferRateData::bytesPerSecond() const
{
    static const struct
    {
        const char *unit;
        double factor;
    } units[] = {{"kB/s", 1024.0}, {"MB/s", 1024.0 * 1024}, {"GB/s", 1024.0 * 1024 * 1024}, {"B/s", 1.0}};
    const QString rate = mFileTransferRate.trimmed();
    for (const auto &unit : units) {
        if (rate.endsWith(QLatin1String(unit.unit)))
            return rate.chopped(int(qstrlen(unit.unit))).trimmed().toDouble() * unit.factor;
    }
    return rate.toDouble();
}
