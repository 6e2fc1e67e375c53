#pragma once
#include <QIODevice>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class DataBaseController;

// Rebuilds an account's cleanup table on a profile from what the account
// holds: the current cleanup file is closed and set aside, an empty one is
// opened, a full search of the account with the storage tool lists every
// file, and the files are inserted in batches of 5000. A failed search
// brings the old file back; a good one drops it. The end is reported once,
// on the job's own thread, to the completion callback.
class ArchiveCleanupDBRecreateController
{
public:
    // The request: "ProfileName", "UserName", "isDedup" and, for accounts
    // without deduplication, "MPCName".
    explicit ArchiveCleanupDBRecreateController(const QVariantMap &details);

    QString profileName() const { return mProfileName; }
    QString userName() const { return mUserName; }
    void setDbController(std::shared_ptr<DataBaseController> database) { mDbController = std::move(database); }
    void setCompletion(std::function<void(ArchiveCleanupDBRecreateController *, bool)> completion)
    {
        mCompletion = std::move(completion);
    }

    // Runs the whole rebuild on the calling thread and reports its end.
    void InitializeArchiveCleanupDBRecreation();

    // The path a search line names, as the cleanup table stores it: an
    // account without deduplication loses its computer folder.
    static QString GetFolderPathToBeInserted(const QString &name, bool isDedup);
    // A line of the search output past this is refused: a file's line is
    // far shorter.
    static constexpr qint64 kMaxSearchLineBytes = qint64(1) << 20;
    // Reads the search output line by line and hands the files over in
    // batches of at most batchSize; the number of files, or -1 (with the
    // reason) at a line longer than kMaxSearchLineBytes.
    static qint64 insertSearchOutput(QIODevice &output, bool isDedup, int batchSize,
                                     const std::function<void(const QStringList &)> &insert, QString *refusal);

    // The storage tool's options for the full search of the account into
    // folder, the proxy's address included when a proxy is set.
    QStringList searchArguments(const QVariantMap &login, const QString &folder) const;

private:
    QString workFolder() const;
    bool search(QString *error);
    // Reads the search's error file and inserts its output; *error gets
    // why the rebuild fails.
    void insertSearchFiles(const QString &folder, QString *error);
    void finish(bool success);

    QString mProfileName;
    QString mUserName;
    bool mIsDedupUser = false;
    QString mMpcName;
    QString mHome;
    std::shared_ptr<DataBaseController> mDbController;
    std::function<void(ArchiveCleanupDBRecreateController *, bool)> mCompletion;
};
