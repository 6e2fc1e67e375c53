#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>

// The transfer lines of a log (" %@ [%@] File: %@ File size: %@") that name
// given files. A line of another file, even one whose path begins with a
// given path, does not match.
namespace TransferLines {

QList<QByteArray> markersOf(const QStringList &files);
bool isTransferLineOf(const QByteArray &line, const QList<QByteArray> &markers);

} // namespace TransferLines
