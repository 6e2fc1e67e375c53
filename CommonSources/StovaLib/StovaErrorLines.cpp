#include "CommonSources/StovaLib/StovaErrorLines.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace StovaErrorLines {

namespace {

const QString kClosingMarker = QStringLiteral("kvstova error: some files could not be transferred");

bool has(const QString &text, const char *key)
{
    return !text.isEmpty() && text.contains(QLatin1String(key));
}

bool hasCI(const QString &text, const char *key)
{
    return !text.isEmpty() && text.contains(QLatin1String(key), Qt::CaseInsensitive);
}

template <size_t N>
bool hasAny(const QString &text, const std::array<const char *, N> &keys)
{
    for (const char *key : keys)
        if (has(text, key))
            return true;
    return false;
}

using CodeRule = std::pair<const char *, Code>;

Code firstCode(const QString &text, const std::initializer_list<CodeRule> &rules)
{
    for (const CodeRule &rule : rules)
        if (has(text, rule.first))
            return rule.second;
    return NoCode;
}

// Lines that name one file the tool could not move.
bool isFailedFileLine(const QString &line)
{
    return hasAny(line, std::array{"failed: No such file or directory", "SFERROR", "IOERROR", "mkstemp"})
           || hasCI(line, "file name too long") || hasCI(line, "failed: Directory not empty");
}

// Texts that say the engine itself (not one file) failed.
bool isEngineFailureText(const QString &text)
{
    return hasAny(text, std::array{"kvstova error:", "Operation timed out", "nodename nor servname provided, or not known",
                                   "failed to connect", "Connection refused"});
}

FileEntry entryFromParts(const QString &line)
{
    QStringList parts = line.split(QStringLiteral(", :"));
    if (parts.size() == 1)
        parts = line.contains(QLatin1String(" (in travine), Reason:")) ? line.split(QStringLiteral(" (in travine), Reason:"))
                                                                         : line.split(QStringLiteral(", "));
    if (parts.size() < 2)
        return {};
    const QString path = pathInBrackets(parts.first());
    if (path.isNull())
        return {};
    QString reason = parts.at(1);
    if (!reason.startsWith(QLatin1String("Reason:")))
        reason.prepend(QStringLiteral("Reason:"));
    return {path, reason};
}

// The bracketed (or else quoted) name of a line, marks included.
QString outFileName(const QString &line)
{
    static const QRegularExpression bracketed(QStringLiteral("\\[.*\\]"));
    const QRegularExpressionMatch match = bracketed.match(line);
    if (match.hasMatch())
        return match.captured();
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    return first >= 0 && last > first ? line.mid(first, last - first + 1) : QString();
}

} // namespace

Code criticalCode(const QString &text)
{
    return firstCode(text, {{"@ERROR: account has been cancelled", AccountCancelled},
                            {"Invalid device id", InvalidDevice},
                            {"@ERROR: failed to get the device information", InvalidDevice},
                            {"@ERROR: account has been expired", AccountCancelled},
                            {"password mismatch", PasswordMismatch},
                            {"device is deleted/removed.", DeviceDeleted},
                            {"encryption verification failed", EncryptionFailed}});
}

Code accountCode(const QString &text)
{
    return firstCode(text, {{"account is under maintenance", UnderMaintenance},
                            {"@ERROR: account has been cancelled", AccountCancelled},
                            {"Invalid device id", InvalidDevice},
                            {"@ERROR: failed to get the device information", InvalidDevice},
                            {"device is deleted/removed.", DeviceDeleted},
                            {"encryption verification failed", EncryptionFailed},
                            {"@ERROR: account has been blocked", AccountBlocked},
                            {"@ERROR: protocol version mismatch", ProtocolMismatch}});
}

Known parseKnownErrors(const QString &text, bool restoreOrLocal, Code codeSoFar)
{
    Known result;
    if (codeSoFar == AccountCancelled || codeSoFar == ProtocolMismatch || codeSoFar == UnderMaintenance
        || codeSoFar == AccountBlocked) {
        result.known = true;
        return result;
    }
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (isFailedFileLine(line)) {
            result.known = true;
            const bool leftToReports = hasCI(line, "file name too long") || has(line, "No such file or directory")
                                       || has(line, "Path not Found");
            if (restoreOrLocal || !leftToReports)
                ++result.fileFailures;
        }
        if (const Code code = accountCode(line)) {
            result.known = true;
            result.code = code;
            return result;
        }
        const bool outOfMemory = has(line, "ERROR:") && has(line, "out of memory");
        result.outOfMemory = result.outOfMemory || outOfMemory;
        if (outOfMemory || hasCI(line, "File name too long") || has(line, "No space left on device")
            || (has(line, "write failed on") && has(line, "kvstova"))
            || (has(line, "kvstova error") && has(line, "error in file IO"))
            || (has(line, "mkdir") && has(line, "failed: No such file or directory"))
            || has(line, "not enough free space on device") || has(line, "not a file")
            || (has(line, "Permission denied") && has(line, "kvstova") && (has(line, "failed to stat") || has(line, "failed:")))
            || has(line, "No such file or directory") || has(line, "Path not Found") || has(line, "Permission denied"))
            result.known = true;
    }
    return result;
}

QString beforeClosingMarker(const QString &trimmed)
{
    if (!trimmed.contains(QLatin1String("some files could not be transferred")))
        return trimmed;
    const qsizetype at = trimmed.indexOf(kClosingMarker);
    return at > 0 ? trimmed.left(at) : trimmed;
}

InFlight classifyInFlight(const QString &text, int status, bool local, bool cancelled, bool criticalReported,
                          Code codeSoFar)
{
    InFlight result;
    static const QRegularExpression lineEnds(QStringLiteral("^[\\r\\n]+|[\\r\\n]+$"));
    const QString trimmed = QString(text).remove(lineEnds);
    if (trimmed.isEmpty())
        return result;
    if (has(text, "encryption verification failed")) {
        result.outcome = Outcome::EncryptionKey;
        return result;
    }
    result.passwordMismatch = has(text, "password mismatch");
    if (has(text, "some files could not be transferred due to quota over limit") || has(text, "[skipped-over limit]")) {
        result.outcome = Outcome::QuotaExceeded;
        return result;
    }
    if (cancelled)
        return result;
    // A critical error is reported once; what the engines say after it
    // changes nothing.
    if (criticalReported)
        return result;
    if (criticalCode(trimmed) != NoCode) {
        result.outcome = Outcome::Critical;
        return result;
    }
    result.underMaintenance = has(trimmed, "account is under maintenance");
    result.blocked = !result.underMaintenance && has(trimmed, "account has been blocked");
    result.noSpace = !result.underMaintenance && !result.blocked
                     && (has(trimmed, "No space left on device") || has(trimmed, "not enough free space on device"));
    result.unauthorized = local && !result.underMaintenance && !result.blocked && !result.noSpace
                          && has(trimmed, "unauthorized user");
    if (result.underMaintenance || result.blocked || result.noSpace || result.unauthorized) {
        result.outcome = Outcome::AccountStop;
        return result;
    }
    const QString cut = beforeClosingMarker(trimmed);
    result.known = parseKnownErrors(cut, local, codeSoFar);
    if (result.known.known || has(cut, "failed verification -- update"))
        result.outcome = Outcome::Report;
    else if ((status == 0 && !isEngineFailureText(cut))
             || hasAny(cut, std::array{"failed: No such file or directory", "SFERROR", "IOERROR", "mkstemp"})
             || hasCI(cut, "file name too long") || has(trimmed, "failed: Directory not empty"))
        result.outcome = Outcome::FileFailure;
    else if (cut.isEmpty() || has(cut, "failed verification -- update") || has(cut, "kvstova error: some files could not be transferred"))
        result.outcome = Outcome::Report;
    else if (!local && has(cut, "unauthorized user"))
        result.outcome = Outcome::Report;
    else
        result.outcome = Outcome::EngineError;
    result.unauthorized = !local && has(cut, "unauthorized user");
    return result;
}

EngineEnd classifyEngineEnd(const QString &text, bool online, Code codeSoFar)
{
    EngineEnd result;
    static const QRegularExpression lineEnds(QStringLiteral("^[\\r\\n]+|[\\r\\n]+$"));
    const QString trimmed = QString(text).remove(lineEnds);
    if (trimmed.isEmpty())
        return result;
    result.underMaintenance = has(trimmed, "account is under maintenance");
    result.blocked = has(trimmed, "account is blocked");
    result.noSpace = has(trimmed, "No space left on device");
    const QString cut = beforeClosingMarker(trimmed);
    result.unauthorized = has(cut, "unauthorized user");
    if (result.unauthorized)
        return result;
    if (online
        && (hasCI(cut, "Operation timed out") || hasCI(cut, "Network is unreachable") || hasCI(cut, "io timeout after")
            || hasCI(cut, "Network is down"))) {
        result.engineError = true;
        return result;
    }
    const Known known = parseKnownErrors(cut, !online, codeSoFar);
    if (known.known) {
        result.fileFailures = known.fileFailures;
        return result;
    }
    if (isEngineFailureText(cut)) {
        result.engineError = true;
        return result;
    }
    // A verification warning is counted by the end-of-run reading.
    if (!has(cut, "failed verification -- update"))
        result.fileFailures = 1;
    return result;
}

EndOfRun classifyEndOfRun(const QString &text)
{
    EndOfRun result;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (has(line, "unauthorized user")) {
            result.unauthorized = true;
        } else if (const Code code = accountCode(line)) {
            result.code = code;
        } else if (has(line, "failed verification -- update")) {
            ++result.fileFailures;
            if (has(line, "failed verification -- update retained (will try again)."))
                ++result.verificationFailures;
            result.code = VerificationFailed;
        }
    }
    return result;
}

QString restoreSearchFailure(const QString &error)
{
    using Rule = std::pair<const char *, const char *>;
    static const std::array<Rule, 8> rules{{
        {"account has been blocked", "Account has been blocked"},
        {"invalid device id", "Invalid device id"},
        {"failed to get the device information", "Invalid device id"},
        {"device is deleted/removed.", "device is deleted/removed"},
        {"encryption verification failed", "encryption verification failed"},
        {"password mismatch", "password mismatch"},
        {"unauthorized user", "Unable to continue the restore operation. Reason : Unexpected error. "},
        {"connection timed out", "Unable to continue the restore operation. Reason : Unable to connect to server."},
    }};
    for (const Rule &rule : rules)
        if (hasCI(error, rule.first))
            return QLatin1String(rule.second);
    return error;
}

QString errorDescription(const QString &text, Wording wording)
{
    // The first rule whose text the error holds, case ignored, gives the
    // reason; "both" marks the rules the transfer manager names too.
    struct Rule
    {
        const char *found;
        const char *reason;
        bool both;
    };
    static const std::array<Rule, 30> rules{{
        {"device is not connected", "Reason: Device is not connected", true},
        {"failed verification -- update retained", "Reason: update retained", true},
        {": syntax or usage error", "Unable to proceed. Reason : Command compatibility issue with syntax error.", true},
        {"no such file or directory", "Reason : No such file or directory", true},
        {"path not Found", "Reason: Path not Found", true},
        {"permission denied", "Reason: permission denied", true},
        {"file name too long", "Reason: File path too long", true},
        {"skipped-over limit", "Reason: Quota exceeded. For further backups, upgrade your account", true},
        {"device or resource busy", "Reason: Read error, file possibly open for access", true},
        {"mount device busy", "Reason: Read error, file possibly open for access", true},
        {"not enough free space on device", "Reason: Not enough free space on device", true},
        {"no space left on device", "Reason: Not enough free space on device", true},
        {"account has been cancelled", "Error: Account has been cancelled", true},
        {"Invalid device id", "\nUnable to perform backup operation.\nReason: Failed to get the device information", false},
        {"failed to get the device information",
         "\nUnable to perform backup operation.\nReason: Failed to get the device information", false},
        {"Unable to perform the backup operation.\nReason: Device is deleted/removed.",
         "\nUnable to perform backup operation.\nReason: Device is deleted/removed", false},
        {"Unable to perform the restore operation.\nReason: Device is deleted/removed.",
         "\nUnable to perform restore operation.\nReason: Device is deleted/removed", false},
        {"account has been expired", "Error: Account has been expired", true},
        {"password mismatch", "Error: Password Mismatch", true},
        {"error in file write", "Reason: error in file write", true},
        {"some files could not be transferred", "Error: some files could not be transferred", true},
        {"Network is unreachable", "Error: Network is unreachable", false},
        {"Network is down", "Error: Network is down", false},
        {"connection refused", "Error: Connection refused", false},
        {"Operation timed out", "Error: Operation timed out", false},
        {"encryption verification failed", "\nUnable to perform backup operation. \nReason : encryption verification failed", false},
        {"unauthorized user", "\nUnable to continue the backup operation. \nReason : Unexpected error.", false},
        {"protocol version mismatch", "Error: Protocol version mismatch.", false},
        {"account has been blocked", "Error: Account has been blocked.", false},
        {"account is under maintenance", "Account is under maintenance.", false},
    }};
    const bool transfers = wording != Wording::OperationManager;
    for (const Rule &rule : rules) {
        if ((rule.both || !transfers) && hasCI(text, rule.found)) {
            const QString reason = QLatin1String(rule.reason);
            return transfers && reason == QLatin1String("Reason: Path not Found") ? QStringLiteral("Reason: Path not found")
                                                                                   : reason;
        }
    }
    return wording == Wording::TransferManager ? QStringLiteral("Reason: Internal Error") : text;
}

QList<FileEntry> fileEntries(const QString &text)
{
    QList<FileEntry> entries;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        FileEntry entry;
        if (line.startsWith(QLatin1String("error in file write")) || line.startsWith(QLatin1String("IOERROR"))
            || line.startsWith(QLatin1String("SFERROR")))
            entry = entryFromParts(line);
        else if (hasCI(line, "file name too long"))
            entry = {outFileName(line), QStringLiteral("Reason: file name too long")};
        else if (has(line, "Directory not empty") && has(line, "delete_file: rmdir"))
            entry = {outFileName(line), QStringLiteral("Reason: Directory not empty")};
        if (!entry.path.isEmpty())
            entries << entry;
    }
    return entries;
}

bool isMissingFileReason(const QString &reason)
{
    return has(reason, "Reason: No such file or directory") || has(reason, "Reason: Path not Found")
           || reason.compare(QLatin1String("Reason: file name too long"), Qt::CaseInsensitive) == 0;
}

QString pathInBrackets(const QString &line)
{
    const qsizetype open = line.indexOf(QLatin1Char('['));
    const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < 0 || close < open)
        return QString();
    return line.mid(open + 1, close - open - 1);
}

} // namespace StovaErrorLines
