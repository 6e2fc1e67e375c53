/*
 * Reads a whole file as UTF-8; an unreadable file and a blank one look the same to the caller.
 */
#include "KavoraMonitor/Shell/KVMonitorFiles.h"

#include <QFile>

namespace KVMonitorFiles {

QString text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace KVMonitorFiles
