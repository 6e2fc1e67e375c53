/*
 * Searches the error text of an engine run for fixed words. From that text it decides whether the
 * list is worth sending again, which files failed and why, which copies failed verification, and
 * whether the server stopped the run. The free functions keep nothing between calls.
 * SessionFailures alone holds state: two sets of paths, so that a list sent several times in a
 * session still reports each named file once. Some searches respect case and others do not, which
 * matters when words are added.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicErrors.h"

#include <QSet>
#include <QStringList>

#include <array>
#include <utility>

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Words of the client that name a single file's failure.
bool isFileFailure(const QString &text)
{
    return containsAny(text, {"failed: No such file or directory", "Directory not empty", "SFERROR", "IOERROR",
                              "some files could not be transferred", "mkstemp", "received SIGINT, SIGTERM, or SIGHUP",
                              "skipping non-regular"})
           || text.contains(QLatin1String("file name too long"), Qt::CaseInsensitive);
}

// Lines of the end-of-run report: those that name a file that failed.
bool isFileErrorLine(const QString &line)
{
    // This is not the list that decides on a retry. The quota marker and the two write and
    // transfer errors mark a file as failed here, yet on their own they do not keep a run from
    // being retried.
    return containsAny(line, {"SFERROR", "[skipped-over limit]", "IOERROR", "mkstemp", "failed: No such file or directory",
                              "error in file write", "Directory not empty", "skipping non-regular",
                              "Error in transfer to device"})
           || line.contains(QLatin1String("file name too long"), Qt::CaseInsensitive);
}

} // namespace

namespace KVClassicErrors {

// A crash decides first, whatever the text says. Exit status 0 settles it only when the text
// reports no error either. After that, one file-failure word anywhere in the text stops the retry,
// even beside a protocol error. Status 12 with only "rsync error: error in rsync protocol data
// stream" gives true; status 23 with "some files could not be transferred" gives false.
bool shouldRetry(const QString &errorText, int exitStatus, bool crashed)
{
    if (crashed)
        return true;
    const bool reportsError = errorText.contains(QLatin1String("rsync error:")) || errorText.contains(QLatin1String("kvstova error:"));
    if (exitStatus == 0 && !reportsError)
        return false;
    return !isFileFailure(errorText);
}

QString getErrorDescription(const QString &line)
{
    const auto has = [&line](const char *word) { return line.contains(QLatin1String(word), Qt::CaseInsensitive); };
    static const std::array<std::pair<const char *, const char *>, 3> first{{
        {"device is not connected", " Reason: Device is not connected"},
        {"failed verification -- update retained", " Reason: update retained"},
        {": syntax or usage error", " Unable to proceed. Reason : Command compatibility issue with syntax error."},
    }};
    // The first match wins, so the order of the checks is part of the result: these words are
    // looked for before the general ones below.
    for (const auto &[word, reason] : first) {
        if (has(word))
            return QLatin1String(reason);
    }
    // A line such as: mkdir "/r/a" failed: No such file or directory, is told as a missing restore
    // location; without "mkdir" it is told as a missing file.
    if (has("no such file or directory"))
        return has("mkdir") ? QStringLiteral(" Reason: Restore location does not exist")
                            : QStringLiteral(" Reason: No such file or directory");
    static const std::array<std::pair<const char *, const char *>, 15> rest{{
        {"path not Found", " Reason: Path not Found"},
        {"permission denied", " Reason: permission denied"},
        {"file name too long", " Reason: file name too long"},
        {"skipped-over limit", " Reason: Quota exceeded. For further backups, upgrade your account"},
        {"device or resource busy", " Reason: Read error, file possibly open for access"},
        {"mount device busy", " Reason: Read error, file possibly open for access"},
        {"not enough free space on device", " Reason: Not enough free space on device"},
        {"no space left on device", " Reason: Not enough free space on device"},
        {"account has been blocked", "Error: Account has been blocked"},
        {"account has been cancelled", " Reason: account has been cancelled"},
        {"password mismatch", " Reason: Password mismatch"},
        {"account is under maintenance", " Reason: account is under maintenance"},
        {"error in file write", "Reason: error in file write"},
        {"directory not empty", "Reason: Directory not empty"},
        {"skipping non-regular", "Reason: Skipping non-regular"},
    }};
    for (const auto &[word, reason] : rest) {
        if (has(word))
            return QLatin1String(reason);
    }
    if (has("Error in transfer to device"))
        return QStringLiteral("Reason: Error in transfer to device");
    return line;
}

// The outermost pair counts, so quotes inside a file name stay part of the path. With the same
// character as both delimiters, a single one in the text makes start equal end and gives a null
// string.
QString PathInBack(const QString &text, QChar open, QChar close)
{
    const qsizetype start = text.indexOf(open);
    const qsizetype end = text.lastIndexOf(close);
    if (start < 0 || end <= start)
        return {};
    return text.mid(start + 1, end - start - 1);
}

QList<FileError> fileErrors(const QString &errorText)
{
    QList<FileError> errors;
    for (const QString &line : errorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!isFileErrorLine(line))
            continue;
        // A failing line that quotes no path still gives an entry, with an empty path and its
        // reason.
        FileError error;
        // The client quotes the path it names.
        error.path = PathInBack(line, QLatin1Char('"'), QLatin1Char('"'));
        error.reason = getErrorDescription(line.trimmed());
        error.counted = !line.contains(QLatin1String("No such file or directory"))
                        && !line.contains(QLatin1String("Path not Found"));
        errors.append(error);
    }
    return errors;
}

QStringList verificationFailures(const QString &errorText)
{
    QStringList paths;
    // A run's error text can hold a great many such lines (the user's engine
    // writes it): a name is looked up in a set, not in the list.
    QSet<QString> seen;
    for (const QString &line : errorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(QLatin1String("failed verification -- update retained")))
            continue;
        // The client quotes the name; the words may follow it, never stand in it.
        const qsizetype words = line.lastIndexOf(QLatin1String("failed verification"));
        // Only the text before the words is searched. Otherwise a quote further along the line
        // would be taken as the closing one and the path would run on past the name.
        const QString path = PathInBack(line.left(words), QLatin1Char('"'), QLatin1Char('"'));
        if (!path.isEmpty() && !seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    }
    return paths;
}

QList<FileError> SessionFailures::takeRun(const QString &runErrors)
{
    for (const QString &path : KVClassicErrors::verificationFailures(runErrors))
        mVerificationFailed.insert(path);
    QList<FileError> fresh;
    // Entries without a path cannot be told apart, so they are passed on each time. A named file
    // is dropped when an earlier run, or an earlier line of this one, already gave it.
    for (FileError &error : fileErrors(runErrors)) {
        if (!error.path.isEmpty() && mReported.contains(error.path))
            continue;
        mReported.insert(error.path);
        fresh.append(std::move(error));
    }
    return fresh;
}

void SessionFailures::clear()
{
    // Both sets go together. A path left in the first would keep that file's failure from being
    // given in the next session.
    mReported.clear();
    mVerificationFailed.clear();
}

namespace {

// Lines holding a quote are passed over, so a file named "unauthorized user.txt" that the client
// quotes cannot stop the run.
bool accountLineHas(const QString &errorText, QLatin1String words)
{
    for (const QString &line : errorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.contains(QLatin1Char('"')) && line.contains(words, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

ServerStop serverStopOf(const QString &errorText)
{
    // Maintenance is looked for first and wins when the text holds both messages.
    if (accountLineHas(errorText, QLatin1String("account is under maintenance")))
        return ServerStop::Maintenance;
    if (accountLineHas(errorText, QLatin1String("unauthorized user")))
        return ServerStop::Unauthorised;
    return ServerStop::None;
}

bool reachedHardLimit(const QString &errorText)
{
    return errorText.contains(QLatin1String("skipped-over limit"), Qt::CaseInsensitive);
}

} // namespace KVClassicErrors
