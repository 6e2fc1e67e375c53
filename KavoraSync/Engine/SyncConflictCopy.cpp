/*
 * Builds conflict names by string work alone, so whoever places the copy must find out whether a
 * name is taken and ask again with a higher number.
 */
#include "KavoraSync/Engine/SyncConflictCopy.h"

namespace SyncConflictCopy {

QString name(const QString &relativePath, const QString &computer, const QDateTime &when, int number)
{
    // Without a slash the index is -1, which leaves the folder empty and the file the whole path.
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = relativePath.left(slash + 1);
    const QString file = relativePath.mid(slash + 1);
    // The last extension stays last, so the copy opens like the file; a
    // leading dot (a hidden file) is no extension.
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" splits before ".gz"; ".profile" and "notes." have no extension, so the mark goes
    // at their end.
    const bool hasExtension = dot > 0 && dot < file.size() - 1;
    const QString base = hasExtension ? file.left(dot) : file;
    const QString extension = hasExtension ? file.mid(dot) : QString();
    QString mark = QStringLiteral(" (conflict %1 %2").arg(computer, when.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")));
    if (number > 0)
        mark += QStringLiteral(" %1").arg(number);
    return folder + base + mark + QLatin1Char(')') + extension;
}

QString computerPart(const QString &computerName)
{
    QString part;
    for (const QChar c : computerName)
        part.append(c == QLatin1Char('/') || c.category() == QChar::Other_Control ? QLatin1Char('-') : c);
    part = part.trimmed();
    return part.isEmpty() ? QStringLiteral("computer") : part;
}

} // namespace SyncConflictCopy
