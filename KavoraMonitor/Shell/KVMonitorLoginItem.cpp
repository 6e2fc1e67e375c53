#include "KavoraMonitor/Shell/KVMonitorLoginItem.h"

#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// The library is static: the shipped entry is registered from code that is
// sure to be linked.
static void registerShippedEntry()
{
    Q_INIT_RESOURCE(MonitorAutostart);
}

namespace KVMonitorLoginItem {

QString entryPath(const QString &home)
{
    return home + QStringLiteral("/.config/autostart/KavoraMonitor.desktop");
}

bool set(const QString &home, bool on, const QString &programPath)
{
    const QString path = entryPath(home);
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    registerShippedEntry();
    QFile shipped(QStringLiteral(":/KavoraMonitor/KavoraMonitor.desktop"));
    if (!shipped.open(QIODevice::ReadOnly))
        return false;
    QString entry = QString::fromUtf8(shipped.readAll());
    static const QRegularExpression exec(QStringLiteral("^Exec=.*$"), QRegularExpression::MultilineOption);
    entry.replace(exec, QStringLiteral("Exec=\"%1\"").arg(programPath));
    // The shipped entry starts only where the program is on the search
    // path; the user's own names the program it starts.
    static const QRegularExpression tryExec(QStringLiteral("^TryExec=.*$"), QRegularExpression::MultilineOption);
    entry.replace(tryExec, QStringLiteral("TryExec=%1").arg(programPath));
    QDir().mkpath(QFileInfo(path).path());
    return AtomicFile::write(path, entry.toUtf8());
}

} // namespace KVMonitorLoginItem
