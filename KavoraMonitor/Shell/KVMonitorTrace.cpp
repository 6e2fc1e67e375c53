#include "KavoraMonitor/Shell/KVMonitorTrace.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace KVMonitorTrace {

QString path()
{
    return QDir::homePath() + QStringLiteral("/.local/state/kavora/logs/")
           + QFileInfo(TRLocalizedString(QStringLiteral("MonitorTraceFilePath"))).fileName();
}

void log(const QString &message)
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    const QString file = path();
    QDir().mkpath(QFileInfo(file).path());
    QFile trace(file);
    if (!trace.open(QIODevice::Append))
        return;
    trace.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" : ")
                 + message + QLatin1Char('\n'))
                    .toUtf8());
}

} // namespace KVMonitorTrace
