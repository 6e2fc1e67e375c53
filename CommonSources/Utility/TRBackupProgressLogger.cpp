/*
 * Turns messages into dated lines, gathers them in memory for each log and appends them to files
 * through OpenLogFiles. A log call builds its line and enters the serial queue that guards the
 * buffer; the text goes to disk when the buffer reaches kWriteThreshold or the caller asks for a
 * flush. Some calls also put the thread's current profile, set by a Subject object, in front of
 * the message, and linesOfProfile later picks lines by that tag. Text still buffered when the
 * process ends is lost unless flushAll or another flush has run.
 */
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include "CommonSources/Utility/KVRetainSettings.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/OpenLogFiles.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QLocale>

namespace {

// A null message and an empty one are different requests. In bufferTrace, an empty message with
// flush writes what is waiting, while a null one writes nothing and only has the file's size
// looked at.
bool isMissing(const QString &message)
{
    return message.isNull();
}

const QLatin1String kTraceSeparator(" : ");
const QLatin1String kSessionSeparator(" : Information : ");
const QLatin1String kLineEnd(" \n");

// Trace lines come by the thousand in a backup: the time's text is made
// once a second (a local-time conversion reads the zone file each time).
QString traceTimeNow()
{
    struct Made
    {
        // No current time equals -1, so a thread's first call always makes the text.
        qint64 second = -1;
        QString text;
    };
    // Each thread keeps its own copy, so the cache needs no lock.
    static thread_local Made made;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (made.second != second)
        made = {second, TRBackupProgressLogger::formattedDate(QDateTime::fromSecsSinceEpoch(second))};
    return made.text;
}

QString &threadSubject()
{
    // One value for each thread, handed out by reference so that Subject can set it and the log
    // calls can read it.
    static thread_local QString subject;
    return subject;
}

// The message with the calling thread's profile field in front.
QString withSubject(const QString &message)
{
    const QString &subject = threadSubject();
    if (subject.isEmpty() || message.isEmpty())
        return message;
    return TRBackupProgressLogger::subjectField(subject) + message;
}

} // namespace

// The old profile is saved before the body replaces it, so Subjects can nest: an inner one hides
// the outer profile until it ends.
TRBackupProgressLogger::Subject::Subject(const QString &profile) : mPrevious(threadSubject())
{
    threadSubject() = profile;
}

TRBackupProgressLogger::Subject::~Subject()
{
    // This restores the value of the thread that runs the destructor, so a Subject must end on the
    // thread it began on, the innermost first.
    threadSubject() = mPrevious;
}

QString TRBackupProgressLogger::Subject::current()
{
    return threadSubject();
}

QString TRBackupProgressLogger::subjectField(const QString &profile)
{
    // For the profile Home this gives "[profile=Home] ". The closing bracket keeps Home from
    // matching lines of Home2. linesOfProfile searches for this exact text, so a changed format
    // would no longer find lines already in the files.
    return QLatin1String("[profile=") + profile + QLatin1String("] ");
}

QString TRBackupProgressLogger::linesOfProfile(const QString &text, const QString &profile)
{
    if (profile.isEmpty())
        return {};
    const QString field = subjectField(profile);
    QStringList kept;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The field stands where this logger writes it: right after the
        // date's separator, or after the session lines' "Information : ".
        const qsizetype separator = line.indexOf(kTraceSeparator);
        // Lines without a separator are dropped, such as the empty piece after the last line break
        // or the later lines of a message that holds breaks itself.
        if (separator < 0)
            continue;
        QStringView rest = QStringView(line).mid(separator + kTraceSeparator.size());
        // The session separator begins with the trace separator, so one search finds both kinds of
        // line; "Information : " is 14 characters long. The colons in the time have no spaces
        // around them and cannot be taken for it.
        if (rest.startsWith(QLatin1String("Information : ")))
            rest = rest.mid(14);
        if (rest.startsWith(field))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

void writeToFile(const QString &path, const QString &text)
{
    if (path.isEmpty() || text.isEmpty())
        return;
    OpenLogFiles::shared().append(path, text.toUtf8());
}

// Methods that touch a buffer do so inside its queue, and a new one must use the same queue. Some
// buffers share one: post-request lines use the daemon trace queue, application-interface lines
// the interactive one, and both session maps the session queue.
TRBackupProgressLogger::TRBackupProgressLogger()
    : remoteTraceQueue(QStringLiteral("remote_trace_queue"), SerialQueue::SyncRuns::OnIdleCaller),
      daemonTraceQueue(QStringLiteral("daemon_trace_queue"), SerialQueue::SyncRuns::OnIdleCaller),
      interactiveTraceQueue(QStringLiteral("interactive_trace_queue"), SerialQueue::SyncRuns::OnIdleCaller),
      operationsTraceQueue(QStringLiteral("interactive_trace_queue"), SerialQueue::SyncRuns::OnIdleCaller),
      dedupTraceQueue(QStringLiteral("dedupTrace"), SerialQueue::SyncRuns::OnIdleCaller),
      daemonSessionQueue(QStringLiteral("daemon_session"), SerialQueue::SyncRuns::OnIdleCaller),
      scheduleTraceQueue(QStringLiteral("scheduleTrace"), SerialQueue::SyncRuns::OnIdleCaller)
{
}

TRBackupProgressLogger *TRBackupProgressLogger::progressLogger()
{
    // Created at the first call and never deleted, so destructors that run at exit can still log.
    static TRBackupProgressLogger *const instance = new TRBackupProgressLogger;
    return instance;
}

// ---- line formats

QString TRBackupProgressLogger::formattedDate(const QDateTime &when)
{
    // A fixed locale keeps the date's words the same whatever language the user has chosen. With
    // AP the hours run to 12, so 15:00 is written as 03:00:00 PM.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(when, QStringLiteral("ddd MMM d yyyy hh:mm:ss AP"));
}

QString TRBackupProgressLogger::traceLine(const QString &message)
{
    return traceTimeNow() + kTraceSeparator + message + kLineEnd;
}

QString TRBackupProgressLogger::sessionLine(const QString &message)
{
    return traceTimeNow() + kSessionSeparator + message + kLineEnd;
}

QString TRBackupProgressLogger::traceLine(const QString &message, const QDateTime &when)
{
    // The time is the caller's, so the text is made anew instead of coming from the current
    // second's cache.
    return formattedDate(when) + kTraceSeparator + message + kLineEnd;
}

QString TRBackupProgressLogger::sessionLine(const QString &message, const QDateTime &when)
{
    return formattedDate(when) + kSessionSeparator + message + kLineEnd;
}

QString TRBackupProgressLogger::plainLine(const QString &message)
{
    return message + QLatin1Char('\n');
}

QString TRBackupProgressLogger::substituteModuleName(const QString &text)
{
    // Only the name after "::" is replaced, in any letter case: with the application name Sample,
    // "::Travine" becomes "::sample", while a bare "Travine" stays.
    const QString module = QLatin1String("::") + TRLocalizedString(QStringLiteral("ApplicationName")).toLower();
    return QString(text).replace(QLatin1String("::travine"), module, Qt::CaseInsensitive);
}

// ---- writing and the size cap

void TRBackupProgressLogger::writeBuffer(const QString &path, QString &buffer)
{
    writeToFile(path, buffer);
    // Emptied even when the path was empty and nothing was written, so lines without a file do not
    // pile up.
    buffer.clear();
}

void TRBackupProgressLogger::clearLogs(const QString &path)
{
    OpenLogFiles::shared().emptyWhenAtLeast(path, kLogSizeCap, [] { return !KVRetainSettings::shouldRetainLogs(); });
}

// ---- traces

void TRBackupProgressLogger::logTrace(SerialQueue &queue, QString &buffer, const char *fileKey,
                                      const QString &message, bool flush)
{
    // The profile belongs to the calling thread, so it is read before the queue is entered; the
    // tag is then right whichever thread runs the block.
    const QString line = withSubject(message);
    // The block refers to this call's locals, so it must have finished before the call returns;
    // posting it to run later would leave those references dangling.
    queue.sync([&] {
        try {
            bufferTrace(buffer, TRLocalizedString(QLatin1String(fileKey)), line, flush);
        } catch (...) {
            // A failing trace must never take its caller down.
        }
    });
}

void TRBackupProgressLogger::bufferTrace(QString &buffer, const QString &path, const QString &message, bool flush)
{
    if (!message.isEmpty())
        buffer += substituteModuleName(traceLine(message));
    // The threshold counts UTF-16 units, not the bytes written. An empty message adds no line but
    // can still cause a write, by flush or by a buffer already full.
    const bool write = !isMissing(message) && (flush || buffer.size() >= kWriteThreshold);
    if (write)
        writeBuffer(path, buffer);
    // A line only buffered leaves the file as it was: its size is looked at
    // when something is written, or when asked with no line.
    if (write || message.isEmpty())
        clearLogs(path);
}

void TRBackupProgressLogger::logOperationTraces(const QStringList &messages)
{
    QStringList lines;
    lines.reserve(messages.size());
    for (const QString &message : messages)
        lines << withSubject(message);
    // The whole batch goes in under one turn of the queue, so lines from other threads cannot come
    // between its messages, and the path is looked up once.
    operationsTraceQueue.sync([&] {
        try {
            const QString path = TRLocalizedString(QStringLiteral("OperationTraceFilePath"));
            for (const QString &message : lines)
                bufferTrace(mOperationTraceMsgs, path, message, false);
        } catch (...) {
        }
    });
}

void TRBackupProgressLogger::logDaemonTrace(const QString &message, bool flush)
{
    logTrace(daemonTraceQueue, mDaemonTraceMsgs, "DaemonTraceFilePath", message, flush);
}

void TRBackupProgressLogger::logInteractiveTrace(const QString &message, bool flush)
{
    logTrace(interactiveTraceQueue, mInteractiveTraceMsgs, "InteractiveTraceFilePath", message, flush);
}

void TRBackupProgressLogger::logAppInterfaceTrace(const QString &message, bool flush)
{
    // Shares the interactive trace's queue but has its own buffer and file.
    logTrace(interactiveTraceQueue, mAppInterfaceTraceMsgs, "AppInterfaceTraceFilePath", message, flush);
}

void TRBackupProgressLogger::logOperationTrace(const QString &message, bool flush)
{
    logTrace(operationsTraceQueue, mOperationTraceMsgs, "OperationTraceFilePath", message, flush);
}

void TRBackupProgressLogger::logDedupTrace(const QString &message, bool flush)
{
    logTrace(dedupTraceQueue, mDedupTraceMsgs, "DeduplicationTraceFilePath", message, flush);
}

void TRBackupProgressLogger::logScheduleTrace(const QString &message, bool flush)
{
    logTrace(scheduleTraceQueue, mScheduleTraceMsgs, "ScheduleTraceFilePath", message, flush);
}

void TRBackupProgressLogger::logRemoteTrace(const QString &message, bool flush)
{
    remoteTraceQueue.sync([&] {
        try {
            if (!message.isEmpty())
                mRemoteTraceMsgs += traceLine(message);
            // Unlike bufferTrace, a flush here writes waiting text even when the message is null.
            // These lines also get no profile tag and no module name change, and the file's size
            // is not capped here.
            const bool due = !isMissing(message) && mRemoteTraceMsgs.size() >= kWriteThreshold;
            if (due || (flush && !mRemoteTraceMsgs.isEmpty()))
                writeBuffer(TRLocalizedString(QStringLiteral("RemoteTraceFile")), mRemoteTraceMsgs);
        } catch (...) {
        }
    });
}

void TRBackupProgressLogger::postRequestTrace(const QString &message, bool flush)
{
    daemonTraceQueue.sync([&] {
        try {
            if (!message.isEmpty())
                mPostRequestTraceMsgs += substituteModuleName(traceLine(message));
            // A null message writes nothing, even with flush; an empty one with flush writes what
            // is waiting. No size cap is applied to this file here.
            if (!isMissing(message) && (flush || mPostRequestTraceMsgs.size() >= kWriteThreshold))
                writeBuffer(TRLocalizedString(QStringLiteral("PostRequestTraceFilePath")), mPostRequestTraceMsgs);
        } catch (...) {
        }
    });
}

void TRBackupProgressLogger::writeUsingMainThread()
{
    // Nothing here moves to the main thread: the write takes its turn in the daemon trace queue,
    // as the other uses of this buffer do.
    daemonTraceQueue.sync([&] {
        writeBuffer(TRLocalizedString(QStringLiteral("DaemonTraceFilePath")), mDaemonTraceMsgs);
    });
}

// ---- session logs and session files

void TRBackupProgressLogger::appendSessionText(QHash<QString, QString> &buffers, const QString &path,
                                               const QString &text, bool writeNow, bool capped)
{
    daemonSessionQueue.sync([&] {
        // The entry is created when the path is new. The reference is valid only until the entry
        // is removed below, so nothing may use it after that.
        QString &buffer = buffers[path];
        buffer += text;
        if (writeNow || buffer.size() >= kWriteThreshold) {
            writeToFile(path, buffer);
            // Removing the entry, not just emptying it, keeps the map from growing by one key for
            // each session file written.
            buffers.remove(path);
        }
        // The size is looked at on each call for a capped log, even when the line was only
        // buffered.
        if (capped)
            clearLogs(path);
    });
}

void TRBackupProgressLogger::logKeyedSession(const char *fileKey, const QString &line, bool flush)
{
    const QString path = TRLocalizedString(QLatin1String(fileKey));
    appendSessionText(mSessionLogBuffers, path, line, flush, true);
}

void TRBackupProgressLogger::logDaemonSession(const QString &message, bool flush)
{
    // A null message is dropped together with its flush request, since sessionLine would make a
    // dated line without text from it. An empty message does write such a line.
    if (!isMissing(message))
        logKeyedSession("ScheduledBackupLog", substituteModuleName(sessionLine(withSubject(message))), flush);
}

void TRBackupProgressLogger::logTravineSession(const QString &message, bool flush)
{
    if (!isMissing(message))
        logKeyedSession("InteractiveSessionLog", substituteModuleName(sessionLine(withSubject(message))), flush);
}

void TRBackupProgressLogger::logDaemonSessionforTRCleanup(const QString &message, bool flush, const QString &)
{
    // No null check and no profile tag here: a null message gives a dated line without text. The
    // last argument is ignored.
    logKeyedSession("ScheduledBackupLog", substituteModuleName(sessionLine(message)), flush);
}

void TRBackupProgressLogger::logTravineSessionforTRCleanup(const QString &message, bool flush, const QString &)
{
    logKeyedSession("InteractiveSessionLog", substituteModuleName(sessionLine(message)), flush);
}

void TRBackupProgressLogger::logSyncInteractiveSession(const QString &message, bool flush)
{
    const QString application = TRLocalizedString(QStringLiteral("ApplicationName"));
    QString line = substituteModuleName(sessionLine(message));
    line.replace(QLatin1String("in travine"), QLatin1String("in ") + application.toLower(), Qt::CaseInsensitive);
    // Runs after the other replacements and over the whole line, so under this name every "kavora"
    // left in it, in any case, becomes "travine".
    if (application == QLatin1String("Travine"))
        line.replace(QLatin1String("kavora"), QLatin1String("travine"), Qt::CaseInsensitive);
    // The path is also the buffer's key, so two spellings of it would make two buffers for one
    // file.
    const QString path = KVStringExtensions::stringByStandardizingPath(
        TRLocalizedString(QStringLiteral("SyncInteractiveSessionLogFilePath")));
    appendSessionText(mSessionLogBuffers, path, line, flush, true);
}

void TRBackupProgressLogger::writeSessionLog(const QString &message, const QString &path, bool flush)
{
    // A null message adds nothing and forces out what is waiting for the path, while an empty one
    // adds a blank line. These lines carry no date.
    const QString line = isMissing(message) ? QString() : substituteModuleName(plainLine(message));
    appendSessionText(mSessionFileBuffers, path, line, flush || isMissing(message), false);
}

void TRBackupProgressLogger::writeSessionLogforTRCleanup(const QString &message, const QString &path, bool flush,
                                                         const QString &)
{
    writeSessionLog(message, path, flush);
}

void TRBackupProgressLogger::refreshSessionLogBuffer()
{
    // Throws away session-file text not yet written; the session log buffers stay. Lines still
    // needed must be flushed first.
    daemonSessionQueue.sync([&] { mSessionFileBuffers.clear(); });
}

void TRBackupProgressLogger::flushAll()
{
    const auto flushTrace = [](SerialQueue &queue, QString &buffer, const char *fileKey) {
        // Each buffer is written in a separate turn of its own queue, so no queue is held while
        // waiting for another. A line logged after its buffer's turn stays in memory until a later
        // write.
        queue.sync([&] { writeBuffer(TRLocalizedString(QLatin1String(fileKey)), buffer); });
    };
    flushTrace(daemonTraceQueue, mDaemonTraceMsgs, "DaemonTraceFilePath");
    flushTrace(daemonTraceQueue, mPostRequestTraceMsgs, "PostRequestTraceFilePath");
    flushTrace(interactiveTraceQueue, mInteractiveTraceMsgs, "InteractiveTraceFilePath");
    flushTrace(interactiveTraceQueue, mAppInterfaceTraceMsgs, "AppInterfaceTraceFilePath");
    flushTrace(operationsTraceQueue, mOperationTraceMsgs, "OperationTraceFilePath");
    flushTrace(dedupTraceQueue, mDedupTraceMsgs, "DeduplicationTraceFilePath");
    flushTrace(scheduleTraceQueue, mScheduleTraceMsgs, "ScheduleTraceFilePath");
    flushTrace(remoteTraceQueue, mRemoteTraceMsgs, "RemoteTraceFile");
    daemonSessionQueue.sync([&] {
        for (auto *buffers : {&mSessionLogBuffers, &mSessionFileBuffers}) {
            // The map is cleared only after the loop, since removing entries inside it would
            // invalidate the iterator.
            for (auto it = buffers->cbegin(); it != buffers->cend(); ++it)
                writeToFile(it.key(), it.value());
            buffers->clear();
        }
    });
}
