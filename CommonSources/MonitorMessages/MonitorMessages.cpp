#include "CommonSources/MonitorMessages/MonitorMessages.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QMutex>

#include <QStringList>

// The library is static: the built-in table is registered from code that
// is sure to be linked.
static void registerBuiltInTable()
{
    Q_INIT_RESOURCE(MonitorMessages);
}

namespace {

// Fills "%@" placeholders in order; surplus placeholders stay.
QString formatted(QString pattern, const QStringList &fields)
{
    qsizetype from = 0;
    for (const QString &field : fields) {
        const qsizetype at = pattern.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        pattern.replace(at, 2, field);
        from = at + field.size();
    }
    return pattern;
}

} // namespace

QHash<QString, QString> MonitorMessages::builtInTable()
{
    // One table per language shown, built on first use: the English texts
    // with the language's own in their place, so an id the language's table
    // lacks still reads in English rather than as its id.
    static QMutex lock;
    static QHash<QString, QHash<QString, QString>> tables;
    const QString language = TRLocalizedStringResource::language();
    QMutexLocker locker(&lock);
    const auto found = tables.constFind(language);
    if (found != tables.cend())
        return found.value();
    registerBuiltInTable();
    QHash<QString, QString> texts;
    const auto add = [&texts](const QString &path) {
        const QVariantMap map = PropertyList::readFile(path).toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            texts.insert(it.key(), it.value().toString());
    };
    add(QStringLiteral(":/KavoraMonitor/MonitorMessages.plist"));
    if (!language.isEmpty() && language != QLatin1String("en"))
        add(QStringLiteral(":/KavoraMonitor/MonitorMessages.%1.plist").arg(language));
    tables.insert(language, texts);
    return texts;
}

QString MonitorMessages::GetMessageforID(const QString &text, const QString &syncFolder,
                                         const QHash<QString, QString> &table)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const bool alone = text == QLatin1String("T1001");
    QString result;
    QString folderPath;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QString line = lines.at(index);
        const QStringList pathParts = line.split(QLatin1String("::"));
        if (pathParts.size() >= 2) {
            folderPath = syncFolder + pathParts.at(1);
            line = pathParts.at(0);
        }
        const QStringList parts = line.split(QLatin1String("||"));
        const qsizetype fields = parts.size() - 1;
        if (fields >= 1 && fields <= 4) {
            const QString key = parts.at(0) + QLatin1Char('-') + QString::number(fields);
            const auto found = table.constFind(key);
            if (found == table.cend() && index == 0)
                return text;
            // A later line whose id the table lacks is shown as it came.
            result += found == table.cend() ? line + QLatin1Char('\n')
                                             : formatted(found.value() + QLatin1Char('\n'), parts.mid(1));
        } else {
            const auto found = table.constFind(line);
            if (found == table.cend()) {
                if (index == 0)
                    return text;
                result += line + QLatin1Char('\n');
            } else {
                result += alone ? found.value() : found.value() + QLatin1Char('\n');
            }
        }
        if (!folderPath.isEmpty())
            result += QLatin1String("::") + folderPath;
    }
    return result;
}
