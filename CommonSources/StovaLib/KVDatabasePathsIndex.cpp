#include "CommonSources/StovaLib/KVDatabasePathsIndex.h"

#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"

#include <QDir>
#include <QVariantMap>

namespace KVDatabasePathsIndex {

namespace {

QString escaped(const QString &value)
{
    return value.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

QString line(const QString &open, const Entry &entry)
{
    return QStringLiteral("%1serverroot=\"%2\" deviceid=\"%3\" dbpath=\"%4\" nickname=\"%5\"  />")
        .arg(open, escaped(entry.serverRoot), escaped(entry.deviceId), escaped(entry.dbPath), escaped(entry.nickname));
}

QString firstFolder(const QString &path)
{
    const QString folder = path.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return TRUtility::isPlainName(folder) ? folder : QString();
}

} // namespace

QString Entry::computer() const
{
    const QStringList parts = QDir::cleanPath(dbPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 3 || parts.first() != QLatin1String("LDBNEW"))
        return {};
    return TRUtility::isPlainName(parts.at(1)) ? parts.at(1) : QString();
}

QString computerFolder(const QString &computer)
{
    return QDir::cleanPath(QStringLiteral("/LDBNEW/%1").arg(computer));
}

QString databasePath(const QString &computer, const QString &account)
{
    return computerFolder(computer) + QLatin1Char('/') + account + QStringLiteral(".trenc");
}

QList<Entry> entries(const QString &text)
{
    QList<Entry> found;
    // One element a line: a damaged line loses only its own entry.
    for (const QString &each : text.split(QLatin1Char('\n'))) {
        TRXMLParserController parser(each.toUtf8());
        parser.parseXML();
        for (const QVariant &item : parser.iTemArray()) {
            const QVariantMap values = item.toMap();
            if (!values.contains(QStringLiteral("serverroot")))
                continue;
            found.append({values.value(QStringLiteral("serverroot")).toString(), values.value(QStringLiteral("deviceid")).toString(),
                          values.value(QStringLiteral("dbpath")).toString(), values.value(QStringLiteral("nickname")).toString()});
        }
    }
    return found;
}

QString withComputer(const QString &existingIndex, const QString &serverRoot, const QString &deviceID,
                     const QString &userName, const QString &computerName)
{
    QString text = QStringLiteral("<dbpaths> \n");
    for (const Entry &other : entries(existingIndex)) {
        if (other.serverRoot != serverRoot)
            text += QStringLiteral(" \n ") + line(QStringLiteral("<dbpathinfo "), other) + QStringLiteral("\n ");
    }
    // A device id carries four characters of decoration at either end.
    const QString shortId = deviceID.size() > 8 ? deviceID.mid(4, deviceID.size() - 8) : QString();
    const QString nickname = computerName.startsWith(QLatin1Char('/')) ? computerName.mid(1) : computerName;
    const Entry own{serverRoot, shortId, databasePath(firstFolder(computerName), userName), nickname};
    text += QStringLiteral(" \n  ") + line(QStringLiteral("<dbpathinfo  "), own) + QStringLiteral("\n </dbpaths> ");
    return text.replace(QLatin1String("_Dedup.trenc"), QLatin1String(".trenc"));
}

} // namespace KVDatabasePathsIndex
