#pragma once
// Helpers shared by the fuzz targets: the first byte of an input picks which
// parser of a target's family gets the rest.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

struct FuzzInput
{
    FuzzInput(const std::uint8_t *data, std::size_t size)
        : choice(size > 0 ? data[0] : 0),
          rest(reinterpret_cast<const char *>(size > 0 ? data + 1 : data), qsizetype(size > 0 ? size - 1 : 0))
    {
    }

    QString text() const { return QString::fromUtf8(rest); }
    QStringList lines() const { return text().split(QLatin1Char('\n')); }

    std::uint8_t choice;
    QByteArray rest;
};
