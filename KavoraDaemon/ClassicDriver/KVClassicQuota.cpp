/*
 * Charges lists against the quota left, which the caller owns and both functions lower through the
 * pointer. take settles a whole list; when it answers Trim, trim charges the requested files one
 * by one.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicQuota.h"

#include <QSet>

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
    // With 10.4 left the limit is 10: a list of 9.9 fits, one of 10 uses it up, one of 10.2 is
    // trimmed.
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

QStringList trim(const QStringList &listed, const QStringList &requests,
                 const std::function<std::optional<qint64>(const QString &)> &sizeOf, double *quotaLeft)
{
    QSet<QString> leftOut;
    for (const QString &entry : requests) {
        if (!isEntry(entry))
            continue;
        const QString path = entry.startsWith(QLatin1Char('/')) ? entry : QLatin1Char('/') + entry;
        const std::optional<qint64> size = sizeOf(path);
        // Fractions are cut off: 1572864 bytes cost 1, and a file under one mebibyte costs
        // nothing.
        const auto mebibytes = size ? double(quint64(double(*size) * kMebibytesPerByte)) : 0.0;
        if (!size || *quotaLeft - mebibytes < 0) {
            leftOut.insert(path);
            // A later, smaller file may still fit.
            continue;
        }
        *quotaLeft -= mebibytes;
    }
    QStringList kept;
    for (const QString &path : listed)
        if (isEntry(path) && !leftOut.contains(path))
            kept << path;
    return kept;
}

} // namespace KVClassicQuota
