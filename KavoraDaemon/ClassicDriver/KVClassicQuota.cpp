#include "KVClassicQuota.h"

#include <cmath>

namespace KVClassicQuota {

namespace {

bool isEntry(const QString &entry)
{
    return !entry.isEmpty() && entry != QLatin1String(" ");
}

} // namespace

Fit take(double measuredMebibytes, double *quotaLeft)
{
    const double rounded = std::round(*quotaLeft);
    if (rounded > measuredMebibytes) {
        *quotaLeft -= measuredMebibytes;
        return Fit::Fits;
    }
    if (measuredMebibytes > rounded)
        return Fit::Trim;
    *quotaLeft -= measuredMebibytes;
    return Fit::UsesUp;
}

QStringList trim(const QStringList &increments, const QStringList &requests,
                 const std::function<std::optional<qint64>(const QString &)> &sizeOf, double *quotaLeft)
{
    QStringList kept;
    for (const QString &entry : increments)
        if (isEntry(entry))
            kept << (entry.startsWith(QLatin1Char('/')) ? entry : QLatin1Char('/') + entry);
    for (const QString &entry : requests) {
        if (!isEntry(entry))
            continue;
        const QString path = entry.startsWith(QLatin1Char('/')) ? entry : QLatin1Char('/') + entry;
        const std::optional<qint64> size = sizeOf(path);
        if (!size)
            continue;
        const auto mebibytes = double(quint64(double(*size) * kMebibytesPerByte));
        if (*quotaLeft - mebibytes < 0)
            continue;
        *quotaLeft -= mebibytes;
        kept << path;
    }
    return kept;
}

} // namespace KVClassicQuota
