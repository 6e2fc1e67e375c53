#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"

#include <QMutex>

namespace {

QMutex gPermutationLock;
DashboardServerTime::Permutation gTime = DashboardServerTime::kDefaultTimePermutation;

// Every complete group of four rearranged; a trailing incomplete group is
// left out.
QString rearranged(const QString &text)
{
    DashboardServerTime::Permutation permutation;
    {
        QMutexLocker lock(&gPermutationLock);
        permutation = gTime;
    }
    QString result;
    const qsizetype complete = text.size() - text.size() % 4;
    result.reserve(complete);
    for (qsizetype group = 0; group < complete; group += 4) {
        for (int i = 0; i < 4; ++i)
            result.append(text.at(group + permutation[size_t(i)]));
    }
    return result;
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
    return rearranged(QString::number(seconds) + QStringLiteral("000000"));
}

QString DashboardServerTime::decrtyptServerTime(const QString &token)
{
    if (token.size() % 4 != 0 || token.size() < 8)
        return QString();
    const QString plain = rearranged(token);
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
