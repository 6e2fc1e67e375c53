#pragma once
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The storage tool's error vocabulary as both error parsers read it: the
// engines' parser (KavoraCoreOperationErrorParserController) and the one of
// the tool users outside the engine pool (KavoraUniversalErrorParserController).
//
// Tests are plain substring tests. "contains" is case-sensitive, "containsCI"
// ignores case; both are false when either text is empty.
class KavoraErrorTextRules
{
public:
    KavoraErrorTextRules() = delete;

    static bool contains(const QString &text, const QString &key);
    static bool containsCI(const QString &text, const QString &key);
    static bool containsAny(const QString &text, const QStringList &keys);
    static bool containsAnyCI(const QString &text, const QStringList &keys);

    // The text without "\n" and "\r" at both ends; null when nothing is left.
    static QString filteredErrorStringWithoutSpace(const QString &text);
    // When the text holds the tool's closing sentence about files that could
    // not be transferred, the part before that sentence; else the text.
    static QString filterSkipMessageString(const QString &text);
    // The text between the first "[" (not the last character) and the last
    // "]" after it; else, for a line beginning with "SFERROR", the rest of the
    // line; else null.
    static QString pathvalueForError(const QString &line);
    // A file name as an error line brackets it: the text without its
    // enclosing "[" and "]" (brackets inside the name stay), split at "$$$"
    // (name, full-path seek id and checksum in the deduplicated form).
    static QStringList fileNameParts(const QString &bracketText);
    // The path of a "skipping non-regular file \"<path>\"" line, without its
    // quotes; null for any other line.
    static QString getFileNameFromSkippingError(const QString &line);

    // Network failures (any case): the run is retried.
    static bool isNetworkError(const QString &text);
    // Texts that make an engine run again (case-sensitive).
    static const QStringList &retryTexts();
    // Per-file failures and skips; they rule out a retry of the whole run.
    static bool containFailureSkipErrors(const QString &text);
    // rsync's "mkdir "<folder>" ... failed: File exists": a folder another
    // engine made meanwhile. The tool gave its list up; a new run finds the
    // folder there.
    static bool isFolderMadeMeanwhile(const QString &text);
    // The per-file error texts both parsers take apart (any case).
    static const QStringList &fileLevelTexts();
    // Whether a line of the known-error scan is a per-file error of its own,
    // whatever the record builder made of it.
    static bool isKnownFileErrorLine(const QString &line);

    // A "file name too long" line about a folder that exists: the tool also
    // reports the folder's files one by one, so the line itself is dropped.
    static bool isLongNameOfExistingFolder(const QString &line);
    // Whether a line names a failed write because the file is too large for
    // the destination.
    static bool isWriteFailedTooLarge(const QString &line);
    // Reason and file of a per-file error line, as a flat list of groups:
    // a reason text and the file's name; in the deduplicated form a group
    // may also carry the file's full-path seek id and checksum (4 entries).
    // Empty when the line has none of the forms the tool writes.
    static QStringList errorDictionary(const QString &line);
    static QStringList errorDictionaryDedupFlow(const QString &line);
    // The error-log description of a list of one group; null for any other list.
    static QString updateErrorFileData(const QStringList &errorDetails);

    // The whole-text outcomes both parsers share, on their shared record.
    // Critical: clears description and code, looks the text up and, when it
    // is an account or device failure, sets failure type 1. Network: sets
    // the network description (when there is one) and failure type 2.
    // Each answers whether the text was of its kind.
    static bool takeCriticalError(KavoraOperationErrorDataModel &record, const QString &text);
    static bool takeNetworkError(KavoraOperationErrorDataModel &record, const QString &text);
    // The record of a listed file error line from its error-detail list:
    // failure type 4, the file and error-log description of the list (the
    // line itself when the list gives none), code 3002 for "Path not Found"
    // and 3001 for "No such file or directory", and then failure type 3 when
    // missing files are skips.
    static KavoraOperationErrorDataModel fileErrorRecord(const QString &line, const QStringList &errorDetails,
                                                         bool missingIsSkip);
    static bool isMissingFileCode(qint64 code) { return code == 3001 || code == 3002; }
    // The known-error scan: every line goes to the builder of per-file
    // records, which answers whether it was a listed file error; true when
    // some line is a known file error. Stops before a line when stop is set.
    static bool scanKnownErrors(const QString &text, const std::atomic<bool> &stop,
                                const std::function<bool(const QString &)> &fileErrorBuilder);

    // The session-log time in upper case, as error-log lines carry it.
    static QString errorLogTime();
    // "Error Info: [time] path reason".
    static QString errorInfoLine(const QString &path, const QString &reason);
    // The one-line error-log description of a file error: the FAT32 size
    // notice for a failed write, else errorInfoLine.
    static QString fileErrorDescription(const QString &reason, const QString &path);
};
