/*
 * Appends messages to log and trace files whose paths are passed in or looked up by key. Log calls
 * meet in logMsg, which adds the line feed, and trace calls in appendTrace, which puts the date in
 * front; both send the line through mapped before writeToFile. Where a size cap applies, it runs
 * after the append, so the newest line can be emptied away with the rest. The scheduled-backup
 * error log is also read back and removed here.
 */
#include "CommonSources/Utility/TRLogger.h"

#include "Platform/AtomicFile.h"
#include "Platform/NoFollowFolder.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

namespace {

// The path is the localized text of the key, looked up anew at each call.
QString keyPath(const char *key)
{
    return TRLocalizedString(QLatin1String(key));
}

} // namespace

QString TRLogger::mapped(const QString &line)
{
    QString result = line;
    // QString::replace with an empty search text inserts the replacement around each character, so
    // the mapping is skipped while there is no name to look for.
    if (!mappedUserName().isEmpty())
        result.replace(mappedUserName(), actualUserName(), Qt::CaseInsensitive);
    return TRBackupProgressLogger::substituteModuleName(result);
}

QString TRLogger::traceDate(const QDateTime &when)
{
    // A fixed locale keeps day names, month names and AM/PM in English whatever the system
    // language; 14:07:09 comes out as 2:7:9 PM.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(when, QStringLiteral("ddd MMM d yyyy h:m:s AP"));
}

void TRLogger::logMsg(const QString &message, int, const QString &path)
{
    // Only a null message is dropped; an empty one still writes its line feed.
    if (message.isNull())
        return;
    writeToFile(path, mapped(message + QLatin1Char('\n')));
}

void TRLogger::logInfoToFile(const QString &path, const QString &message)
{
    logMsg(message, Information, path);
}

void TRLogger::logSuccessToFile(const QString &path, const QString &message)
{
    logMsg(message, Success, path);
}

void TRLogger::logErrorToFile(const QString &path, const QString &message)
{
    logMsg(message, Error, path);
}

void TRLogger::logWarningToFile(const QString &path, const QString &message)
{
    logMsg(message, Warning, path);
}

void TRLogger::logDaemonSession(const QString &message)
{
    logMsg(message, Information, keyPath("ScheduledBackupLog"));
}

void TRLogger::logTravineSession(const QString &message)
{
    const QString path = keyPath("InteractiveSessionLog");
    logMsg(message, Information, path);
    clearLogs(path);
}

void TRLogger::writeSessionLog(const QString &message, const QString &path)
{
    logMsg(message, Information, path);
}

// Both files lie in the user's log folder: they are reached from checked
// folder descriptors, so a link planted at either name or on the way is
// neither read through nor written through, and the rename replaces a link
// at the day's name instead of following it.
void TRLogger::insertCDPSessionLogFile(const QString &sessionFile, const QString &target)
{
    const QFileInfo session(sessionFile);
    const QFileInfo day(target);
    const NoFollowFolder sessionFolder = NoFollowFolder::open(session.absolutePath());
    const NoFollowFolder dayFolder = NoFollowFolder::open(day.absolutePath());
    QByteArray former;
    // The day's text goes below the session's own. Without a readable day file nothing is
    // appended, and the session file alone becomes the day's log.
    if (dayFolder.readFile(day.fileName(), &former))
        writeSessionLog(QString::fromUtf8(former), sessionFile);
    // Must follow the append: the move replaces the day's file, whose former text then lives on
    // only in the session file.
    sessionFolder.moveFile(session.fileName(), dayFolder, day.fileName());
}

QString TRLogger::constructSessionFileNameforOperarion(int operationCode, const QDateTime &when)
{
    // The order is the operation code: code n takes entry n - 1, so 2 gives "Restore". A new entry
    // also needs the upper limit below raised.
    static const char *const prefixes[] = {"Backup", "Restore", "Schedule", "Delete", "Automatic_Sync", "Sync",
                                           "Put_Back", "Empty_Trash", "Rename", "Delete_Forever",
                                           "Continuous_Backup"};
    if (operationCode < 1 || operationCode > 11)
        return QString();
    return QLatin1String(prefixes[operationCode - 1]) + when.toString(QStringLiteral("MM-d-yyyy-H-m-s"));
}

void TRLogger::clearLogs(const QString &path)
{
    const QFileInfo info(path);
    // A missing file fails isFile and is not created. 512000 bytes stay, 512001 are emptied.
    if (info.isFile() && info.size() >= kLogSizeCap)
        AtomicFile::write(path, QByteArray());
}

void TRLogger::clearErrorLogForScheduledBackup()
{
    // Deletes the log instead of emptying it, so getErrorLogContentForScheduledBackup then returns
    // a null text.
    QFile::remove(keyPath("ErrorLogOfSchedulerFilePath"));
}

void TRLogger::writeErrorMessageForScheduledBackup(const QString &message)
{
    logMsg(message, Error, keyPath("ErrorLogOfSchedulerFilePath"));
}

QString TRLogger::getErrorLogContentForScheduledBackup()
{
    return getUTT8StringFromFile(keyPath("ErrorLogOfSchedulerFilePath"));
}

QString TRLogger::getUTT8StringFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Stateless makes a sequence cut off at the end of the file count as an error instead of being
    // held for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(file.readAll());
    // One malformed byte sequence drops the whole text, not just the spot.
    if (utf8.hasError())
        return QString();
    if (text.size() <= kTailCharacters)
        return text;
    // Of 20000 units the first 6688 are cut, which may split a surrogate pair.
    QString tail = text.right(kTailCharacters);
    // Never begin with half of a character.
    if (tail.at(0).isLowSurrogate())
        tail.remove(0, 1);
    return tail;
}

void TRLogger::appendTrace(const char *fileKey, const QString &message, bool lineFeed)
{
    if (message.isNull())
        return;
    // Without the line feed a record ends in a blank, so the next one continues on the same line.
    const QString line = traceDate(QDateTime::currentDateTime()) + QLatin1String(" : ") + message
                         + QLatin1String(lineFeed ? " \n" : " ");
    writeToFile(keyPath(fileKey), mapped(line));
}

void TRLogger::logInteractiveTrace(const QString &message)
{
    appendTrace("InteractiveTraceFilePath", message, false);
}

void TRLogger::logAppInterfaceTrace(const QString &message)
{
    appendTrace("AppInterfaceTraceFilePath", message, false);
}

void TRLogger::logDaemonTrace(const QString &message)
{
    appendTrace("DaemonTraceFilePath", message, false);
}

void TRLogger::logMonitorTrace(const QString &message)
{
    appendTrace("MonitorTraceFilePath", message, true);
    clearLogs(keyPath("MonitorTraceFilePath"));
}
