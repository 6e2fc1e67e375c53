#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// Asks the storage tool for the size and file count of one folder of the
// account (of a device on deduplicated accounts, as it stood at a moment in
// the snapshot view), or the daemon for those of a folder of a local backup
// on a drive (the drive's database opens only with the daemon's key). One
// controller serves one request; the tool runs off the window's thread and
// the answers come back on the controller's.
class StovaFolderSizeController : public QObject
{
    Q_OBJECT
public:
    explicit StovaFolderSizeController(const QVariantMap &userDetails, QObject *parent = nullptr);

    // The folder's item path (a leading "/" is dropped).
    void setFilePath(const QString &path) { mFilePath = path; }
    QString filePath() const { return mFilePath; }
    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    // Microseconds since 1970 of the snapshot's moment; empty sizes the
    // folder as it stands.
    void setEndDateForSnapShot(const QString &microseconds) { endDateForSnapShot = microseconds; }

    // The tool reads the run's arguments from "Args_<index>.txt" in the
    // account's folder-size work folder (argumentFolder): its owner's
    // alone, so the folder's names stay off the command line every local
    // user can read. Runs at once each have an index of their own; the run
    // (KVDeviceCommand::runNow) removes its file when the tool ends, though
    // this controller went first.
    void setFolderSizeArgumentIndex(qint64 index) { folderSizeArgumentIndex = index; }
    qint64 getFolderSizeArgumentIndex() const { return folderSizeArgumentIndex; }
    // The work folder of the signed-in account ("FolderSizeCalculationArgPath"),
    // in a folder of the user's alone (StovaArgumentFile::RunFile::privateFolder);
    // empty when nobody is signed in or no such folder can be made.
    static QString argumentFolder();
    // Removes the work folder with what it holds, when it is this user's
    // own: a link planted in its place is neither followed nor emptied.
    static void removeArgumentFolder();
    QString argumentFilePath() const;
    void startFolderSizeCalculation();

    // The drive that holds the local backup and how a request reaches the
    // daemon; the daemon's "LocalRestoreProperties" answers are handed to
    // queryFinishedWithOutput.
    void setLocalDrive(const QString &drive) { mLocalDrive = drive; }
    void setDaemonSender(std::function<void(const QVariantMap &)> sender) { mDaemonSender = std::move(sender); }
    // Asks the daemon for the total size and file count of the folder
    // (filePath) in the drive's database. No drive or no road: nothing
    // is asked and nothing is reported.
    void startLocalFolderSizeCalculation();
    // A daemon answer: the one for this controller's request reports its
    // whole dictionary ("Status" "Success") or its "ErrorMssg" ("Failure");
    // an answer with another status reports nothing. Answers for another
    // drive or folder, or a second answer, are not this request's.
    void queryFinishedWithOutput(const QVariantMap &answer);
    // The daemon request of an item's properties on a drive: the item
    // path without its leading "/", and the restore set's is-file flag
    // (true: a file's size and date; false: a folder's total and count).
    static QVariantMap localPropertiesRequest(const QString &drive, const QString &itemPath, bool isFile);
    // The request's item path, never null.
    static QString localRequestPath(const QVariantMap &request);
    // Whether a daemon answer is the one to a request of that path.
    static bool answersLocalRequest(const QVariantMap &answer, const QString &drive, const QString &requestPath);

    // {"fileSize", "FileCount"} of the tool's answer. An error puts a code
    // in "fileSize" ("-2" maintenance, "-3" cancelled account, "-4" the
    // device is gone, "-5" the key, "-1" anything else), which a size line
    // replaces; no size and no error give an empty map.
    static QVariantMap folderSizeResult(const QString &output, const QString &error);

signals:
    void FolderSizeCalculationDidFinishSuccessfully(StovaFolderSizeController *controller, const QVariantMap &result);
    void FolderSizeCalculationDidFailWithError(const QString &error, StovaFolderSizeController *controller);

private:
    QVariantMap mUserDetails;
    QString mFilePath;
    QString mDeviceId;
    QString endDateForSnapShot;
    qint64 folderSizeArgumentIndex = 0;
    QString mLocalDrive;
    // The path of the local request on its way (null: none waits).
    QString mLocalRequestPath;
    std::function<void(const QVariantMap &)> mDaemonSender;
};
