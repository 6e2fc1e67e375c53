#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class ScriptURLConnection;

// Deletes files and folders of an account of the older type through the
// delete script of its web host, in batches of at most 25 paths, until the
// server has confirmed every item. Each reply's confirmed items leave the
// pending set and are reported; the next batch follows the reply. A path
// the script must not get (";" in it, "." or empty) or one too long for a
// request is never sent: it leaves the pending set and the deletion ends
// with a failure that names it. A reply that confirms nothing ends the
// deletion too, rather than sending the same batch for ever.
class RSyncDeleteController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBatchLimit = 25;
    static constexpr int kBodyLengthLimit = 8000;

    explicit RSyncDeleteController(const QVariantMap &userDetails, QObject *parent = nullptr);

    QStringList DeleteSet() const { return mDeleteSet; }
    void addItemToDeleteSet(const QString &path) { mDeleteSet.append(path); }
    bool isRunning() const { return mRunning; }
    void setRunningState(bool running) { mRunning = running; }
    bool isErrorOccurred() const { return mErrorOccurred; }

    // Starts with the account-relative paths, or goes on with the pending
    // set while there is one (the paths are then not looked at).
    void startDelete(const QStringList &paths);
    // Gives the run up (the window closes, the account signs out): the
    // batch the server has takes its course and is reported, no other goes
    // out, and the run fails with givenUpText of its counts.
    void cancelDelete() { mCanceled = true; }
    // What a run given up fails with: it was stopped, and how many of the
    // paths it was given had left the account.
    static QString givenUpText(qsizetype deleted, qsizetype total);

    // The form body of one batch: the paths taken, numbered from 1, while
    // the body stays under the length limit; *taken counts the paths
    // looked at (sent or refused), from the front of the batch.
    static QByteArray paramenterForUser(const QString &user, const QString &password, const QStringList &paths, int length,
                                        int *taken = nullptr);
    static bool canDeleteFile(const QString &path);
    // The script's URL on a host.
    QUrl urlForUser(const QString &host) const;
    // Takes the confirmed items of a reply out of the pending set and
    // returns their records {"FilePath" "/..." , "FileType" "File" or
    // "Folder"}; a reply line "Invalid path." sets the error flag.
    QVariantList parseOutput(const QString &reply);

signals:
    void deleteDidStart(RSyncDeleteController *controller);
    void deleteDidReceiveData(const QVariantList &records);
    void deleteDidFinishSuccessfully(RSyncDeleteController *controller);
    void deleteDidFailWithError(const QString &message, RSyncDeleteController *controller);

private:
    void received(const QString &reply, int sentCount);
    void fail(const QString &message);

    QVariantMap mUserDetails;
    QStringList mDeleteSet;
    QStringList mRefused;
    qsizetype mTotal = 0;
    bool mHasPendingSet = false;
    bool mRunning = false;
    bool mErrorOccurred = false;
    bool mCanceled = false;
};
