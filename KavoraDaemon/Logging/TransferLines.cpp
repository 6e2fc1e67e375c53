/*
 * Builds a UTF-8 marker per file and looks for it in raw log bytes, so lines need no decoding.
 */
#include "KavoraDaemon/Logging/TransferLines.h"

#include <algorithm>

namespace TransferLines {

QList<QByteArray> markersOf(const QStringList &files)
{
    QList<QByteArray> markers;
    for (const QString &file : files)
        markers << (QStringLiteral("File: ") + file + QStringLiteral(" File size: ")).toUtf8();
    return markers;
}

bool isTransferLineOf(const QByteArray &line, const QList<QByteArray> &markers)
{
    // With no markers, no line matches.
    return std::any_of(markers.cbegin(), markers.cend(), [&](const QByteArray &marker) { return line.contains(marker); });
}

} // namespace TransferLines
