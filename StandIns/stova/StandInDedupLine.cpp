#include "StandInDedupLine.h"

#include <QStringList>

namespace {
bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isDigit())
            return false;
    }
    return true;
}
} // namespace

std::optional<StandInDedupLine> StandInDedupLine::parse(const QString &line)
{
    const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    const QStringList fields = line.mid(colon + 1).split(QLatin1Char('$'));
    if (fields.size() != 6 || !allDigits(fields.at(1)) || !allDigits(fields.at(2)))
        return std::nullopt;
    return StandInDedupLine{line.left(colon), fields.at(0), fields.at(1).toLongLong(), fields.at(2).toLongLong(),
                            fields.at(3), fields.at(4), fields.at(5)};
}

QString StandInDedupLine::toString() const
{
    return QStringLiteral("%1:%2$%3$%4$%5$%6$%7")
        .arg(path, checksum, QString::number(lmd), QString::number(size), fileSeekId, folderSeekId, fullPathSeekId);
}
