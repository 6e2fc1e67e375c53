/*
 * Turns the figures of one restore run into a log text, a short summary file and a record for the
 * log index. The log opens with the summary text and goes on with the caller's lines, while the
 * file beside it holds the summary alone. Both files go through one helper that replaces a file
 * whole or not at all. The index record is built apart from the writing, so the caller hands it
 * the path that the writing returned.
 */
#include "Kavora/Search/KVRRestoreSessionLog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

QString sessionTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

// QSaveFile fills a temporary file and commit() moves it to path, so a failed open, write or
// commit leaves an earlier file there untouched. error is written on failure and must not be null.
bool writeOwn(const QString &path, const QString &text, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

QString KVRRestoreSessionLog::summaryText(const Summary &summary)
{
    return QStringLiteral("%1\nStart Time: %2\nEnd Time: %3\nFiles considered for restore: %4\nFiles restored: %5\n"
                          "Files not restored: %6\nRestored to: %7\n")
        .arg(summary.outcome, sessionTime(summary.start), sessionTime(summary.end))
        .arg(summary.considered)
        .arg(summary.restored)
        .arg(summary.failed)
        .arg(summary.destination);
}

QString KVRRestoreSessionLog::write(const QString &folder, const Summary &summary, const QStringList &lines, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The session log folder %1 could not be made.").arg(folder);
        return {};
    }
    // A start at 14:07:09.250 ends the name in "_14-07-09-250.log"; the milliseconds keep two runs
    // begun in the same second from sharing a file.
    const QString path = QDir(folder).filePath(
        QStringLiteral("Restore_%1.log").arg(summary.start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz"))));
    QString text = summaryText(summary);
    if (!lines.isEmpty())
        text += QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // The summary is tried only once the log is in place, so an empty result can still leave a log
    // on disk.
    if (!writeOwn(path, text, error) || !writeOwn(path + QStringLiteral(".summary"), summaryText(summary), error))
        return {};
    return path;
}

QVariantMap KVRRestoreSessionLog::recordDetails(const Summary &summary, const QString &logPath)
{
    // The counts go in as decimal text, and both total keys carry the number considered.
    return {{QStringLiteral("opType"), QStringLiteral("Restore")},
            {QStringLiteral("status"), summary.success ? QStringLiteral("Success") : QStringLiteral("Failure")},
            {QStringLiteral("startTime"), sessionTime(summary.start)},
            {QStringLiteral("TotalFileCount"), QString::number(summary.considered)},
            {QStringLiteral("SyncFileCount"), QStringLiteral("0")},
            {QStringLiteral("FileCount"), QString::number(summary.considered)},
            {QStringLiteral("SuccessCount"), QString::number(summary.restored)},
            {QStringLiteral("FailureCount"), QString::number(summary.failed)},
            {QStringLiteral("logFilePath"), logPath}};
}
