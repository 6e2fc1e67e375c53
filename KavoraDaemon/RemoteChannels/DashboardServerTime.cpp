#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"

#include "CommonSources/Utility/urlEncode.h"

#include <QMutex>

namespace {

QMutex gPermutationLock;
DashboardServerTime::Permutation gTime = DashboardServerTime::kDefaultTimePermutation;

DashboardServerTime::Permutation currentPermutation()
{
    QMutexLocker lock(&gPermutationLock);
    return gTime;
}

} // namespace

std::optional<DashboardServerTime::Permutation> DashboardServerTime::timePermutationFrom(const QString &text)
{
    if (text.size() != 4)
        return std::nullopt;
    Permutation permutation{};
    std::array<bool, 4> seen{};
    for (int i = 0; i < 4; ++i) {
        const int position = text.at(i).digitValue();
        if (position < 0 || position > 3 || seen[size_t(position)])
            return std::nullopt;
        seen[size_t(position)] = true;
        permutation[size_t(i)] = position;
    }
    for (int i = 0; i < 4; ++i) {
        if (permutation[size_t(permutation[size_t(i)])] != i)
            return std::nullopt;
    }
    return permutation;
}

void DashboardServerTime::setTimePermutation(const Permutation &permutation)
{
    QMutexLocker lock(&gPermutationLock);
    gTime = permutation;
}

QString DashboardServerTime::encryptServerTime(qint64 seconds)
{
    return urlEncode::encryptServerTime(seconds, currentPermutation());
}

QString DashboardServerTime::decrtyptServerTime(const QString &token)
{
    if (token.size() % 4 != 0 || token.size() < 8)
        return QString();
    const QString plain = urlEncode::rearranged(token, currentPermutation());
    if (!plain.endsWith(QLatin1String("000000")))
        return QString();
    const QString seconds = plain.chopped(6);
    bool number = false;
    seconds.toLongLong(&number);
    return number ? seconds : QString();
}

qint64 DashboardServerTime::serverSeconds(const QString &token)
{
    return decrtyptServerTime(token).toLongLong();
}
