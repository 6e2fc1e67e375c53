#include "KavoraDaemon/CoreOperation/KavoraErrorTextRules.h"

#include "KavoraDaemon/CoreOperation/KavoraOperationErrorTexts.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

namespace {

const QString kClosingSentence = QStringLiteral("kvstova error: some files could not be transferred");

void errorRulesTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
}

// The forms of file error a line names; each gives its own reason.
enum class Flag { FileNameTooLong, WriteFailed, DirectoryNotEmpty, SameName, NoSuchFile, NonRegular };

struct LineFlags
{
    explicit LineFlags(const QString &line)
        : errorInFileWrite(line.startsWith(QLatin1String("error in file write"))),
          set{{Flag::FileNameTooLong, KavoraErrorTextRules::containsCI(line, QStringLiteral("file name too long"))},
              {Flag::WriteFailed, KavoraErrorTextRules::isWriteFailedTooLarge(line)},
              {Flag::DirectoryNotEmpty,
               KavoraErrorTextRules::containsCI(line, QStringLiteral("Directory not empty"))
                   || KavoraErrorTextRules::containsCI(line, QStringLiteral("delete_file: rmdir"))},
              {Flag::SameName, KavoraErrorTextRules::containsCI(
                                   line, QStringLiteral("A file name with the same directory name already exists"))},
              {Flag::NoSuchFile, KavoraErrorTextRules::containsCI(line, QStringLiteral("No such file or directory"))},
              {Flag::NonRegular, KavoraErrorTextRules::containsCI(line, QStringLiteral("skipping non-regular"))}}
    {
    }
    bool has(Flag flag) const { return set.value(flag); }
    // Whether the line is a file error line at all.
    bool isFileErrorLine(const QString &line) const
    {
        if (line.startsWith(QLatin1String("IOERROR")) || line.startsWith(QLatin1String("SFERROR")) || errorInFileWrite)
            return true;
        for (const bool value : set)
            if (value)
                return true;
        return false;
    }
    // The line's own (path, reason) pair counts unless a flag names the reason.
    bool allowsGeneralPair() const
    {
        return !has(Flag::FileNameTooLong) && !has(Flag::DirectoryNotEmpty) && !has(Flag::NoSuchFile)
               && !has(Flag::SameName);
    }

    bool errorInFileWrite;
    QMap<Flag, bool> set;
};

// The path part and the reason part of a file error line.
QStringList splitErrorLine(const QString &line, bool errorInFileWrite)
{
    QStringList parts = line.split(QStringLiteral(", :"));
    if (parts.size() > 1)
        return parts;
    static const QString travine = QStringLiteral(" (in travine), Reason:");
    if (line.contains(travine))
        return line.split(travine);
    if (errorInFileWrite) {
        // Only the first "for": the file's name may hold the word too.
        const qsizetype at = line.indexOf(QLatin1String("for"));
        return at < 0 ? QStringList{line} : QStringList{line.left(at), line.mid(at + 3)};
    }
    // At the last ", " only: the path may hold one too.
    const qsizetype lastComma = line.lastIndexOf(QLatin1String(", "));
    return lastComma < 0 ? QStringList{line} : QStringList{line.left(lastComma), line.mid(lastComma + 2)};
}

// The group the line's own path and reason give: [reason, path] or, for a
// deduplicated path "name$$$seek id$$$checksum", [reason, name, seek id,
// checksum] (only the name unless dedup).
QStringList generalPair(const QString &line, const LineFlags &flags, bool dedup)
{
    const QStringList parts = splitErrorLine(line, flags.errorInFileWrite);
    if (!flags.allowsGeneralPair() || parts.size() < 2)
        return {};
    const QString path = KavoraErrorTextRules::pathvalueForError(parts.at(flags.errorInFileWrite ? 1 : 0));
    if (path.isNull())
        return {};
    QString reason = parts.at(flags.errorInFileWrite ? 0 : 1);
    if (!reason.startsWith(QLatin1String("Reason:")))
        reason.prepend(QLatin1String("Reason:"));
    const QStringList pathParts = path.split(QStringLiteral("$$$"));
    if (pathParts.size() != 3)
        return {reason, path};
    return dedup ? QStringList{reason} + pathParts : QStringList{reason, pathParts.first()};
}

// The group of one flag: its reason and the line's file name.
QStringList flagGroup(Flag flag, const QString &line, bool dedup)
{
    static const QMap<Flag, QString> reasons = {
        {Flag::FileNameTooLong, QStringLiteral("Reason: file name too long")},
        {Flag::WriteFailed, QStringLiteral("Reason: Write failed. File too large")},
        {Flag::DirectoryNotEmpty, QStringLiteral("Reason: A directory name with the same file name already exists")},
        {Flag::SameName, QStringLiteral("Reason: A file name with the same directory name already exists")},
        {Flag::NoSuchFile, QStringLiteral("Reason: File / Folder does not exist")},
        {Flag::NonRegular, QStringLiteral("Reason: skipping non-regular file")}};
    const QString reason = reasons.value(flag);
    const QString nonRegularPath = KavoraErrorTextRules::getFileNameFromSkippingError(line);
    if (flag == Flag::NonRegular && !nonRegularPath.isEmpty())
        return {reason, nonRegularPath};
    QString raw = TRUtility::getStovaOutFileName(line);
    if (flag == Flag::FileNameTooLong && raw.isEmpty()) {
        raw = TRUtility::getStovaOutSpecialFileName(line);
        errorRulesTrace(QStringLiteral("File parsing failure for: %1  so trying special parsing").arg(line));
    }
    const QStringList parts = KavoraErrorTextRules::fileNameParts(raw);
    if (dedup && parts.size() == 3)
        return {reason, parts.at(0), parts.at(1), parts.at(2)};
    const QString name = parts.size() == 3 ? parts.first() : parts.join(QStringLiteral("$$$"));
    if (name.isEmpty() && (flag == Flag::WriteFailed || flag == Flag::DirectoryNotEmpty || flag == Flag::NoSuchFile)) {
        errorRulesTrace(QStringLiteral("File parsing failure for: %1 ").arg(line));
        if (dedup && flag == Flag::NoSuchFile)
            return {};
    }
    return {reason, name};
}

QString firstLineContaining(const QString &text, const QString &phrase)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (line.contains(phrase, Qt::CaseInsensitive))
            return line.trimmed();
    return {};
}

} // namespace

bool KavoraErrorTextRules::contains(const QString &text, const QString &key)
{
    return TRUtility::isString(text, key);
}

bool KavoraErrorTextRules::containsCI(const QString &text, const QString &key)
{
    return TRUtility::isStringContainsKeyStringCaseInsesitive(text, key);
}

bool KavoraErrorTextRules::containsAny(const QString &text, const QStringList &keys)
{
    for (const QString &key : keys)
        if (contains(text, key))
            return true;
    return false;
}

bool KavoraErrorTextRules::containsAnyCI(const QString &text, const QStringList &keys)
{
    for (const QString &key : keys)
        if (containsCI(text, key))
            return true;
    return false;
}

QString KavoraErrorTextRules::filteredErrorStringWithoutSpace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    while (begin < end && isBreak(text.at(begin)))
        ++begin;
    while (end > begin && isBreak(text.at(end - 1)))
        --end;
    return begin == end ? QString() : text.mid(begin, end - begin);
}

QString KavoraErrorTextRules::filterSkipMessageString(const QString &text)
{
    if (!containsCI(text, QStringLiteral("some files could not be transferred")))
        return text;
    const qsizetype at = text.indexOf(kClosingSentence);
    return at < 0 ? text : text.left(at);
}

QString KavoraErrorTextRules::pathvalueForError(const QString &line)
{
    const qsizetype open = line.isEmpty() ? -1 : line.left(line.size() - 1).indexOf(QLatin1Char('['));
    const qsizetype close = open < 0 ? -1 : line.lastIndexOf(QLatin1Char(']'));
    if (open >= 0 && close > open)
        return line.mid(open + 1, close - open - 1);
    if (line.startsWith(QLatin1String("SFERROR")))
        return line.mid(7);
    return {};
}

QStringList KavoraErrorTextRules::fileNameParts(const QString &bracketText)
{
    const bool enclosed = bracketText.size() >= 2 && bracketText.startsWith(QLatin1Char('['))
                          && bracketText.endsWith(QLatin1Char(']'));
    return (enclosed ? bracketText.mid(1, bracketText.size() - 2) : bracketText).split(QStringLiteral("$$$"));
}

QString KavoraErrorTextRules::getFileNameFromSkippingError(const QString &line)
{
    static const QString prefix = QStringLiteral("skipping non-regular file ");
    if (!line.startsWith(prefix))
        return {};
    const QString quoted = line.mid(prefix.size());
    return quoted.size() >= 2 ? quoted.mid(1, quoted.size() - 2) : QString();
}

bool KavoraErrorTextRules::isNetworkError(const QString &text)
{
    static const QStringList texts = {QStringLiteral("Network is unreachable"), QStringLiteral("io timeout after"),
                                      QStringLiteral("Operation timed out"), QStringLiteral("Network is down"),
                                      QStringLiteral("kvstova: getaddrinfo")};
    return containsAnyCI(text, texts);
}

const QStringList &KavoraErrorTextRules::retryTexts()
{
    static const QStringList texts = {QStringLiteral("kvstova error"),
                                      QStringLiteral("Operation timed out"),
                                      QStringLiteral("nodename nor servname provided, or not known"),
                                      QStringLiteral("hostname nor servname provided, or not known"),
                                      QStringLiteral("failed to connect"),
                                      QStringLiteral("connection refused"),
                                      QStringLiteral("software caused connection abort")};
    return texts;
}

bool KavoraErrorTextRules::isFolderMadeMeanwhile(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\bmkdir \".*\" (\\(in [^)]*\\) )?failed: File exists \\(17\\)"));
    return pattern.match(text).hasMatch();
}

bool KavoraErrorTextRules::containFailureSkipErrors(const QString &text)
{
    static const QStringList caseSensitive = {
        QStringLiteral("No such file or directory"), QStringLiteral("SFERROR"), QStringLiteral("IOERROR"),
        QStringLiteral("mkstemp"), QStringLiteral("Directory not empty"),
        QStringLiteral("A file name with the same directory name already exists")};
    return containsCI(text, QStringLiteral("file name too long")) || containsAny(text, caseSensitive);
}

const QStringList &KavoraErrorTextRules::fileLevelTexts()
{
    static const QStringList texts = {QStringLiteral("SFERROR"),
                                      QStringLiteral("IOERROR"),
                                      QStringLiteral("mkstemp"),
                                      QStringLiteral("Directory not empty"),
                                      QStringLiteral("error in file write"),
                                      QStringLiteral("A file name with the same directory name already exists"),
                                      QStringLiteral("file name too long"),
                                      QStringLiteral("delete_file: rmdir"),
                                      QStringLiteral("No such file or directory"),
                                      QStringLiteral("Path not Found"),
                                      QStringLiteral("skipping non-regular")};
    return texts;
}

bool KavoraErrorTextRules::isKnownFileErrorLine(const QString &line)
{
    static const QStringList texts = {QStringLiteral("file name too long"), QStringLiteral("No such file or directory"),
                                      QStringLiteral("Path not Found"),     QStringLiteral("not a file"),
                                      QStringLiteral("Permission denied"),  QStringLiteral("operation not permitted")};
    const auto both = [&line](const char *a, const char *b) {
        return containsCI(line, QLatin1String(a)) && containsCI(line, QLatin1String(b));
    };
    return containsAnyCI(line, texts) || both("write failed on", "kvstova") || both("kvstova error", "error in file IO")
           || both("ERROR:", "out of memory");
}

bool KavoraErrorTextRules::isLongNameOfExistingFolder(const QString &line)
{
    if (!containsCI(line, QStringLiteral("file name too long")))
        return false;
    const QString path = pathvalueForError(line);
    return !path.isEmpty()
           && (TRUtility::isDirectory(path) || TRUtility::isDirectory(QLatin1Char('/') + path + QLatin1Char('/')));
}

bool KavoraErrorTextRules::isWriteFailedTooLarge(const QString &line)
{
    return containsCI(line, QStringLiteral("write failed on")) && containsCI(line, QStringLiteral("file too large"));
}

QStringList KavoraErrorTextRules::errorDictionary(const QString &line)
{
    const LineFlags flags(line);
    if (!flags.isFileErrorLine(line))
        return {};
    QStringList details = generalPair(line, flags, false);
    for (const Flag flag : {Flag::FileNameTooLong, Flag::WriteFailed, Flag::DirectoryNotEmpty, Flag::SameName,
                            Flag::NoSuchFile, Flag::NonRegular})
        if (flags.has(flag))
            details << flagGroup(flag, line, false);
    return details;
}

QStringList KavoraErrorTextRules::errorDictionaryDedupFlow(const QString &line)
{
    if (containsCI(line, QStringLiteral("invalid entry found in --files-from file"))) {
        // "path:checksum$time$size$file seek id$folder seek id$full-path seek id"
        const QString entry = pathvalueForError(line);
        const QStringList fields = entry.mid(entry.lastIndexOf(QLatin1Char(':')) + 1).split(QLatin1Char('$'));
        return {QStringLiteral("Reason:Invalid entry found"), entry.section(QLatin1Char(':'), 0, 0), fields.last(),
                fields.first()};
    }
    const LineFlags flags(line);
    if (!flags.isFileErrorLine(line))
        return {};
    QStringList details = generalPair(line, flags, true);
    for (const Flag flag : {Flag::WriteFailed, Flag::FileNameTooLong, Flag::DirectoryNotEmpty, Flag::SameName,
                            Flag::NoSuchFile, Flag::NonRegular})
        if (flags.has(flag))
            details << flagGroup(flag, line, true);
    return details;
}

QString KavoraErrorTextRules::updateErrorFileData(const QStringList &errorDetails)
{
    if (errorDetails.size() != 2 && errorDetails.size() != 4)
        return {};
    const QString path = errorDetails.size() == 4 ? errorDetails.at(1) : errorDetails.last();
    return fileErrorDescription(errorDetails.first(), path);
}

bool KavoraErrorTextRules::takeCriticalError(KavoraOperationErrorDataModel &record, const QString &text)
{
    record.errorDescription.clear();
    record.errorCode = 0;
    KavoraOperationErrorTexts::erroCodeAndDescriptionForCriticalError(record, text);
    if (record.errorCode == 0)
        return false;
    record.FailureType = KavoraOperationErrorTexts::Critical;
    if (record.errorCode == KavoraOperationErrorTexts::kCommandLineRefused)
        record.errorDescription += QLatin1Char(' ') + firstLineContaining(text, QStringLiteral("syntax or usage error"));
    return true;
}

bool KavoraErrorTextRules::takeNetworkError(KavoraOperationErrorDataModel &record, const QString &text)
{
    if (!isNetworkError(text))
        return false;
    KavoraOperationErrorTexts::errorDescriptionForNetworkErros(record, text);
    record.FailureType = KavoraOperationErrorTexts::Retry;
    return true;
}

KavoraOperationErrorDataModel KavoraErrorTextRules::fileErrorRecord(const QString &line, const QStringList &errorDetails,
                                                                    bool missingIsSkip)
{
    KavoraOperationErrorDataModel record;
    record.errorDescription = updateErrorFileData(errorDetails);
    if (record.errorDescription.isEmpty())
        record.errorDescription = line;
    // A group of four is name, full-path seek id and checksum after the reason.
    if (!errorDetails.isEmpty())
        record.errorFileName = errorDetails.size() == 4 ? errorDetails.at(1) : errorDetails.last();
    record.FailureType = KavoraOperationErrorTexts::Failure;
    if (containsCI(line, QStringLiteral("Path not Found")))
        record.errorCode = 3002;
    else if (containsCI(line, QStringLiteral("No such file or directory")))
        record.errorCode = 3001;
    if (missingIsSkip && isMissingFileCode(record.errorCode))
        record.FailureType = KavoraOperationErrorTexts::Skip;
    return record;
}

bool KavoraErrorTextRules::scanKnownErrors(const QString &text, const std::atomic<bool> &stop,
                                           const std::function<bool(const QString &)> &fileErrorBuilder)
{
    bool result = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (stop)
            return result;
        // Recognised without a record: a name clash the tool resolves itself,
        // and a folder's long name (its files come on their own).
        if (containsCI(line, QStringLiteral("kvstova:(Directory) A file name with the same directory name already exists"))
            || isLongNameOfExistingFolder(line)) {
            result = true;
            continue;
        }
        if (fileErrorBuilder(line) || isKnownFileErrorLine(line))
            result = true;
    }
    return result;
}

QString KavoraErrorTextRules::errorLogTime()
{
    return TRUtility::getSessionLogTime().toUpper();
}

QString KavoraErrorTextRules::errorInfoLine(const QString &path, const QString &reason)
{
    return QStringLiteral("Error Info: [%1] %2 %3").arg(errorLogTime(), path, reason);
}

QString KavoraErrorTextRules::fileErrorDescription(const QString &reason, const QString &path)
{
    if (!containsCI(reason, QStringLiteral("error in file write")))
        return errorInfoLine(path, reason);
    const QFileInfo file(path);
    const qint64 size = file.exists() ? file.size() : 0;
    return QStringLiteral("[Error] [%1] File: %2, %3  File size: %4 Description: The destination drive format is of "
                          "FAT32, so it can backup files only up to 4 GB in size.")
        .arg(errorLogTime(), path, reason, TRUtility::formatedFileSizeAsString(size));
}
