#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// What the error text of a classic engine (the rsync-style client) says.
// A failure of a whole run (server, tunnel, protocol) is worth sending the
// list again; a failure of single files (gone, unreadable, a name too long)
// fails again on every retry, so the engine goes on to its next list and the
// files are reported one by one at the end of the run.
namespace KVClassicErrors {

// Whether an engine that ended with this exit status and error text is to
// be sent its list again. A killed engine (crashed) is.
bool shouldRetry(const QString &errorText, int exitStatus, bool crashed);

// The reason a user reads for an error line ("Reason: ..."), most with a
// leading blank so that it follows a path; the line itself when no known
// words are in it.
QString getErrorDescription(const QString &line);

// The text between the first opening and the last closing delimiter; null
// when either is missing or they are out of order.
QString PathInBack(const QString &text, QChar open, QChar close);

struct FileError
{
    QString path;
    QString reason;
    // Whether the file counts as failed: one that is gone, or whose path
    // was never found, is no longer part of the set; one whose name is too
    // long for the server still is, and was not backed up.
    bool counted = true;
};

// The files that failed, one per error line that names one, in the order
// of the text.
QList<FileError> fileErrors(const QString &errorText);

// The files whose copy the client found damaged after sending it and kept
// on the server all the same ("failed verification -- update retained"),
// each once: what the account holds of them is not the user's file. A copy
// the client discarded to send again is not among them.
QStringList verificationFailures(const QString &errorText);

// The files of one session that failed, taken a run's error text at a time
// at the end of that run, so that what the session keeps of its text does
// not bound what it counts. Each file is given once a session however often
// its list was sent.
class SessionFailures
{
public:
    // The files of this run's text not given before, in its order.
    QList<FileError> takeRun(const QString &runErrors);
    // The files of the session whose damaged copy the client kept.
    int verificationFailures() const { return int(mVerificationFailed.size()); }
    void clear();

private:
    QSet<QString> mReported;
    QSet<QString> mVerificationFailed;
};

// What the server says of the whole run, on a line that quotes no path (a
// file's name may hold any words): the account is under maintenance, or
// the server does not take the account as authorised. Either stops the
// run; no retry passes. Or it refused files for the account's hard quota
// limit, which the run reports at its end.
enum class ServerStop { None, Maintenance, Unauthorised };
ServerStop serverStopOf(const QString &errorText);
bool reachedHardLimit(const QString &errorText);

} // namespace KVClassicErrors
