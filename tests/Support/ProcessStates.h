#pragma once
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// The run states ("R", "S", "T" for stopped...) of the processes the test
// can see whose command line holds the text (a storage tool's or a
// client's engines of one operation folder, say).
inline QStringList statesOfProcessesNaming(const QString &text)
{
    QStringList states;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid.toInt() <= 0 || !cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(text.toUtf8())
            || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(") ");
        if (end > 0)
            states << QString::fromLatin1(line.mid(end + 2, 1));
    }
    return states;
}
