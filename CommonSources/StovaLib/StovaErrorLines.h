#pragma once
#include <QString>
#include <QStringList>

// How the storage tool's error texts are read by the daemon's operation
// manager: the account-level codes, the per-file failures, the engine errors
// to retry and the reason texts of the session log. Pure text rules, so that
// the three readings of an engine's error file (while it runs, when it ends
// and at the end of the run) judge a text the same way. The sync engine's
// transfer manager gives its reasons from the same table.
namespace StovaErrorLines {

// Account-level codes of a run.
enum Code {
    NoCode = 0,
    AccountCancelled = 1001,
    VerificationFailed = 1002,
    ProtocolMismatch = 1003,
    UnderMaintenance = 1004,
    PasswordMismatch = 1005,
    AccountBlocked = 1006,
    InvalidDevice = 1007,
    EncryptionFailed = 1008,
    DeviceDeleted = 1009,
};

// The text of a critical error (the account or device can no longer be
// used) and its code; NoCode for any other text.
Code criticalCode(const QString &text);

// The code a text names of the account-level list (critical ones and the
// maintenance, blocked and protocol conditions); NoCode when none.
Code accountCode(const QString &text);

// What one reading of ParseERROR found in a text: whether it held a known
// error, how many of its lines are failed files, and the account code.
struct Known
{
    bool known = false;
    int fileFailures = 0;
    Code code = NoCode;
    bool outOfMemory = false;
};
// restoreOrLocal: failed-file lines count whatever their reason; an online
// backup leaves missing files and long names to the per-file reports.
Known parseKnownErrors(const QString &text, bool restoreOrLocal, Code codeSoFar);

// The part of a text before the tool's closing sentence about files that
// could not be transferred; the text itself without it.
QString beforeClosingMarker(const QString &trimmed);

// The outcome of new error text while an engine runs.
enum class Outcome { Ignore, EncryptionKey, QuotaExceeded, Critical, AccountStop, FileFailure, Report, EngineError };
struct InFlight
{
    Outcome outcome = Outcome::Ignore;
    bool passwordMismatch = false;
    bool unauthorized = false;
    // For AccountStop: which condition.
    bool underMaintenance = false;
    bool blocked = false;
    bool noSpace = false;
    Known known;
};
// status: the engine's exit status (0 while it runs); criticalReported: a
// critical error of the run was reported already.
InFlight classifyInFlight(const QString &text, int status, bool local, bool cancelled, bool criticalReported,
                          Code codeSoFar);

// The outcome of an engine's whole error file when its process has ended.
struct EngineEnd
{
    bool underMaintenance = false;
    bool blocked = false;
    bool noSpace = false;
    bool unauthorized = false;
    bool engineError = false;
    int fileFailures = 0;
};
EngineEnd classifyEngineEnd(const QString &text, bool online, Code codeSoFar);

// What the run's collected error text says once the run is over: account
// conditions known only from the whole text, and the files whose update
// the tool kept back because it failed verification (each counts as a
// failed file, and no longer as one backed up). A verification warning is
// counted here only: the reading while the engine runs reports it and no
// more.
struct EndOfRun
{
    bool unauthorized = false;
    Code code = NoCode;
    int fileFailures = 0;
    int verificationFailures = 0;
};
EndOfRun classifyEndOfRun(const QString &text);

// The reason a restore gives when the search of its folders failed: the
// account and device conditions in the words the restore reports; any
// other text as it is.
QString restoreSearchFailure(const QString &error);

// Whose words a reason is given in. The operation manager's table names
// every condition below and gives any other text back as it is. The
// transfer manager names the conditions of file transfers only (not the
// device, network, key and account states the operation manager adds),
// words a missing path "Path not found", and calls any other text an
// internal error. The rsync-style client's manager names what the transfer
// manager names and gives any other text back as it is.
enum class Wording { OperationManager, TransferManager, RsyncTransferManager };

// The reason text of an error for the session logs and failure reports.
QString errorDescription(const QString &text, Wording wording = Wording::OperationManager);

// Per-file entries of an error text: path and reason, in line order.
struct FileEntry
{
    QString path;
    QString reason;
};
QList<FileEntry> fileEntries(const QString &text);
// Whether an entry's reason says the file was gone (or its name too long to
// reach it) when the tool came to it.
bool isMissingFileReason(const QString &reason);

// The text between the first "[" and the last "]"; null when there is none.
QString pathInBrackets(const QString &line);

} // namespace StovaErrorLines
