/*
 * Appends one dated line to the desktop user's trace file and empties the file through TRLogger
 * unless logs are retained; path() is worked out again for each line.
 */
#include "CommonSources/AppModels/KVAppTrace.h"

#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVRetainSettings.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

QString KVAppTrace::path()
{
    return KVAppUser::homePath(QStringLiteral("UserAppInterfaceTraceFilePath"));
}

void KVAppTrace::log(const QString &message)
{
    // Without a home folder the path would not lie in one, so the line is dropped.
    const QString file = path();
    if (KVAppUser::homeFolder().isEmpty() || file.isEmpty())
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString date = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd MMM d yyyy hh:mm:ss AP"));
    writeToFile(file, QStringLiteral("%1 : %2 \n").arg(date, message));
    if (!KVRetainSettings::shouldRetainLogs())
        TRLogger::clearLogs(file);
}
