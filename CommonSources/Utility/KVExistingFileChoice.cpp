/*
 * Turns the choice for a file already in place into its stored text and back, and builds the name
 * of a copy put beside it.
 */
#include "CommonSources/Utility/KVExistingFileChoice.h"

namespace KVExistingFileChoice {

QString name(Choice choice)
{
    switch (choice) {
    case Choice::Replace:
        return QStringLiteral("replace");
    case Choice::Skip:
        return QStringLiteral("skip");
    case Choice::KeepBoth:
        // Leaves the switch for the return below, which also takes a value outside the enum.
        break;
    }
    return QStringLiteral("keepBoth");
}

Choice fromName(const QString &name)
{
    if (name == QLatin1String("replace"))
        return Choice::Replace;
    if (name == QLatin1String("skip"))
        return Choice::Skip;
    return Choice::KeepBoth;
}

QString besideName(const QString &fileName, const QDateTime &when, int number)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at either end starts no extension: ".bashrc" and "note." stay whole as the stem, while
    // "a.tar.gz" splits into "a.tar" and ".gz".
    const bool hasExtension = dot > 0 && dot < fileName.size() - 1;
    const QString stem = hasExtension ? fileName.left(dot) : fileName;
    const QString extension = hasExtension ? fileName.mid(dot) : QString();
    QString mark = QStringLiteral(" (restored %1").arg(when.toString(QStringLiteral("yyyy-MM-dd HH-mm")));
    if (number > 1)
        mark += QLatin1Char(' ') + QString::number(number);
    return stem + mark + QLatin1Char(')') + extension;
}

} // namespace KVExistingFileChoice
