/*
 * Turns each transfer run into text in the day's upload or download log. A run begins with
 * startSessionLog, which gives back the log's path; the caller hands that same path to
 * logSessionFile for the files and to endSessionLog at the end, because file lines gather in
 * memory under it. Folders and account must be set first, as paths and headers are built from them
 * at the moment of the call. With an empty path, the later calls write nothing.
 */
#include "KavoraSync/Engine/SyncSessionLog.h"
#include "KavoraSync/Transfer/OnlineLogController.h"
#include "CommonSources/Utility/TRUtility.h"

#include "Platform/AtomicFile.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLogger.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

namespace {

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

// Characters of file lines gathered before they go to the log writer.
constexpr qsizetype kSessionLinesHandedOver = 32768;

void writeLine(const QString &path, const QString &line, bool flush)
{
    if (!path.isEmpty())
        TRBackupProgressLogger::progressLogger()->writeSessionLog(line, path, flush);
}

} // namespace

QString SyncSessionLog::sessionLogBase() const
{
    // The date is read at each call, so a run that passes midnight stays in the log it began only
    // because its path is kept by the caller. The space that opens the date is part of the file
    // name.
    return mLogFolder + QLatin1Char('/')
        + QDate::currentDate().toString(QStringLiteral(" MM-dd-yyyy")) + QStringLiteral("_sync");
}

QString SyncSessionLog::createSessionFileForOperation(int operation, const QString &name)
{
    // The day's record goes first; if it cannot be written, that is traced and the session log
    // goes on. Any operation other than 1 gives the download log.
    CreateXmlLogFile();
    const QString path = sessionLogBase() + (operation == 1 ? QStringLiteral(".sync-up") : QStringLiteral(".sync-down"));
    SyncTrace::daemon(QStringLiteral("createSessionFileForOperation path %1 (%2)").arg(path, name));
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

QByteArray SyncSessionLog::constructXMLRequest() const
{
    // The base name without ".sync-up" or ".sync-down", so that one record stands for both logs of
    // the day. Spaces are taken out of logname alone; logfile must still match the name on disk.
    const QString logfile = sessionLogBase();
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("records"));
    xml.writeStartElement(QStringLiteral("record"));
    const QList<QPair<QString, QString>> elements = {
        {QStringLiteral("datetime"), now()},
        {QStringLiteral("uname"), QString()},
        {QStringLiteral("status"), QStringLiteral("--")},
        {QStringLiteral("content"), QString()},
        {QStringLiteral("optype"), QStringLiteral("12")},
        {QStringLiteral("lpath"), QString()},
        {QStringLiteral("files"), QStringLiteral("--")},
        {QStringLiteral("filesinsync"), QString()},
        {QStringLiteral("logfile"), logfile},
        {QStringLiteral("logname"), QFileInfo(logfile).fileName().remove(QLatin1Char(' '))},
        {QStringLiteral("duration"), QStringLiteral("--:--:--")}};
    // writeTextElement escapes characters such as "&", so a folder name cannot break the document.
    for (const auto &[element, value] : elements)
        xml.writeTextElement(element, value);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return document;
}

void SyncSessionLog::CreateXmlLogFile()
{
    const QByteArray document = constructXMLRequest();
    // One file a day, named without the logs' leading space: a later run the same day replaces the
    // record, with a newer datetime.
    const QString file = mIndexFolder + QLatin1Char('/')
        + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral("_sync.xml");
    QString error;
    // Rewritten at every run's start, on the cycle's thread: a log's record
    // is replaced whole but not waited for on disk (under heavy writing
    // that wait took a fifth of a second and more per run).
    if (!QDir().mkpath(QFileInfo(file).path()) || !AtomicFile::writeWorkingFile(file, document, &error))
        SyncTrace::daemon(QStringLiteral("The day's sync log record %1 could not be written: %2").arg(file, error));
}

QString SyncSessionLog::startSessionLog(bool upload)
{
    const QString path = createSessionFileForOperation(upload ? 1 : 2, upload ? QStringLiteral("Sync-Up") : QStringLiteral("Sync-Down"));
    writeLine(path,
              QStringLiteral("\nUsername: %1\nMy Devar Ereze folder: %2 \nStart Time: %3\n")
                  .arg(mUserName, mSyncRoot, now()),
              true);
    return path;
}

void SyncSessionLog::logSessionFile(const QString &path, bool upload, const QString &relativePath, qint64 size)
{
    // Without this check, lines for an empty path would pile up in the hash under an empty key.
    if (path.isEmpty())
        return;
    // A reference into the hash: the first line of a path makes its entry, and what is appended
    // below stays there for the next call.
    QString &lines = mSessionLines[path];
    if (!lines.isEmpty())
        lines += QLatin1Char('\n');
    lines += QStringLiteral(" %1 File: %2 File size: %3")
                 .arg(upload ? QStringLiteral("Sync up") : QStringLiteral("Sync down"), relativePath)
                 .arg(size);
    // Counted in characters, not lines: with lines of 100 characters and their separators, the
    // 325th reaches the limit. The exchange leaves the entry empty, so no line is handed over
    // twice.
    if (lines.size() >= kSessionLinesHandedOver)
        writeLine(path, std::exchange(lines, {}), false);
}

void SyncSessionLog::endSessionLog(const QString &path, bool upload, int succeeded)
{
    // Taking the entry out of the hash lets the next run on the same day's log start with no old
    // lines.
    const QString lines = mSessionLines.take(path);
    if (!lines.isEmpty())
        writeLine(path, lines, false);
    // An empty text with the flush set, sent even when no file went through, so that this request
    // follows the file lines handed over without one.
    writeLine(path, QString(), true);
    if (succeeded <= 0 || path.isEmpty())
        return;
    // From here on only for runs in which a file succeeded. The closing lines are handed over
    // before the upload to the account is asked for, or the account's copy could lack them.
    TRLogger::logSuccessToFile(path, upload ? QStringLiteral("Synced up successfully") : QStringLiteral("Synced down successfully"));
    writeLine(path, QStringLiteral("\nEnd Time : %1").arg(now()), false);
    writeLine(path, QStringLiteral("--------------------------------------------------\n"), true);
    // The account keeps the computer's session logs; no other computer syncs them down.
    OnlineLogController::SharedOnlineLogController()->AppendMessageSessionUpload(
        path, OnlineLogController::serverFolder(TRUtility::machineName()));
}
