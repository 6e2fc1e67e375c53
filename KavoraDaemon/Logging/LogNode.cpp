/*
 * Keeps a log record as a row of texts and derives its XML, summary and display names from them.
 * Access by name finds the position in elementNames and uses it as the index into mValues, so the
 * two must agree in length and order.
 */
#include "KavoraDaemon/Logging/LogNode.h"

#include <QFile>
#include <QFileInfo>

const QStringList &LogNode::elementNames()
{
    // The order here is also the order of the elements in the XML record.
    static const QStringList names = {"datetime", "uname",   "files",   "filesinsync", "status",
                                      "duration", "content", "optype",  "lpath",       "logfile",
                                      "logname",  "alert",   "size",    "backedupfiles", "mpc"};
    return names;
}

QString LogNode::value(const QString &name) const
{
    const int index = elementNames().indexOf(name);
    return index < 0 ? QString() : mValues[index];
}

bool LogNode::setValue(const QString &name, const QString &value)
{
    const int index = elementNames().indexOf(name);
    // An unknown name changes nothing and is reported as false, whereas value returns an empty
    // text for it.
    if (index < 0)
        return false;
    mValues[index] = value;
    return true;
}

QString LogNode::flattenSelfToXML() const
{
    QString text = QStringLiteral("<record>\n");
    for (const QString &name : elementNames()) {
        // The type is written as a number, so an empty or unreadable one becomes 0; the other
        // values are escaped for markup.
        const QString shown = name == QLatin1String("optype") ? QString::number(optype().toLong())
                                                               : value(name).toHtmlEscaped();
        text += QStringLiteral("\t<%1>%2</%1>\n").arg(name, shown);
    }
    return text + QStringLiteral("</record>\n");
}

QString LogNode::fetchSummary() const
{
    QFile file(logfile() + QStringLiteral(".summary"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString LogNode::getOpName(int code)
{
    static const char *const names[] = {"Backup",          "Scheduled Backup", "Restore",          "Search",
                                        "Delete",          "Rename",           "Continuous Backup", "Archive Cleanup",
                                        "PutBack",         "Periodic Cleanup", "Schedule Restore", "Sync",
                                        "Local Backup",    "Local Scheduled Backup", "Local Restore", "Local Delete"};
    // Codes start at 1: 1 is "Backup" and 16 "Local Delete"; others give an empty name.
    return code >= 1 && code <= 16 ? QLatin1String(names[code - 1]) : QString();
}

QString LogNode::getLogName() const
{
    // Skips the first character of the file name and takes the next ten: "X0123456789_a" gives
    // "0123456789".
    const QString day = QFileInfo(logfile()).fileName().mid(1, 10);
    switch (optype().toInt()) {
    case 7:
        return day + QStringLiteral("_cdp");
    case 12:
        return day + QStringLiteral("_sync");
    default:
        return day;
    }
}

bool LogNode::isSyncNode() const
{
    // Judged by the file name's ending, not by optype as in getLogName.
    return logfile().endsWith(QLatin1String("_sync"));
}
