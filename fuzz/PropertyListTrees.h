#pragma once
// The comparison of two property-list trees that the XML reader's tests and
// its fuzz target hold it to: the reader's tree against the list library's.
#include <QDateTime>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <limits>

// Whether two trees hold the same values of the same types (NaN equal to
// NaN, which QVariant's comparison is not). With clampedDates, the format's
// last date in a equals its first in b: the library's reading of a date
// past the range, which the reader clamps instead.
inline bool sameTree(const QVariant &a, const QVariant &b, bool clampedDates = false)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.size() != y.size())
            return false;
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key() || !sameTree(i.value(), j.value(), clampedDates))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameTree(x.at(i), y.at(i), clampedDates))
                return false;
        }
        return true;
    }
    case QMetaType::Double:
        return (std::isnan(a.toDouble()) && std::isnan(b.toDouble())) || a.toDouble() == b.toDouble();
    case QMetaType::QDateTime: {
        constexpr qint64 epoch = 978307200;
        const qint64 first = (epoch + std::numeric_limits<int32_t>::min()) * 1000;
        const qint64 last = (epoch + std::numeric_limits<int32_t>::max()) * 1000;
        return a == b || (clampedDates && a.toDateTime().toMSecsSinceEpoch() == last && b.toDateTime().toMSecsSinceEpoch() == first);
    }
    default:
        return a == b;
    }
}

