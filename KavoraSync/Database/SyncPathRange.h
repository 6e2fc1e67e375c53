#pragma once
#include <QString>
#include <QVariantList>

// Rows of a table keyed by FILEPATH that stand at a path or below it, and
// the statement part that moves them to a new leading path.
//
// "Below" is the range of names from "path/" up to, not including,
// "path0" ('0' follows '/'): the key's index answers it, where a LIKE would
// fold case (names here differ by case) and scan every row (a scan for each
// deletion took a second of the engine's time for a folder of 10,000 files).
// The comparison
// is by bytes, so it holds for names whatever their characters.
namespace SyncPathRange {

// Rows strictly below the path; binds below(path).
inline const QString kBelow = QStringLiteral("(FILEPATH >= ? AND FILEPATH < ?)");
// The row at the path and the rows below it; binds atOrBelow(path).
inline const QString kAtOrBelow = QStringLiteral("(FILEPATH = ? OR (FILEPATH >= ? AND FILEPATH < ?))");
// The new value of FILEPATH for a row moved from one leading path to
// another; binds moved(to, from). substr counts characters as SQLite does,
// and so does length(?): the text's own 16-bit length would count a
// character beyond that range twice and cut the moved names.
inline const QString kMovedPath = QStringLiteral("? || substr(FILEPATH, length(?) + 1)");

inline QVariantList below(const QString &path)
{
    return {path + QLatin1Char('/'), path + QLatin1Char('0')};
}

inline QVariantList atOrBelow(const QString &path)
{
    return QVariantList{path} + below(path);
}

inline QVariantList moved(const QString &to, const QString &from)
{
    return {to, from};
}

} // namespace SyncPathRange
