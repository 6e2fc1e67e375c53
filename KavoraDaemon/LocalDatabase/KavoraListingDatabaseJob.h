#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

class QThread;
class QTimer;

// The daemon's keeper of the accounts' listing databases. A repeating timer
// takes the first account of the listing-refresh queue ("BGFilePath",
// {"Users": [...]}) and brings it up to date on a thread of its own: one
// account at a time, the next on a later tick. An account whose
// local-database details ("LDBDetailsFilePath") hold no password is dropped
// from the queue untouched. For an account that is not deduplicated and not
// a storage-tool account ("Account Type" YES), the used quota is computed
// again from its listing database. All files are root's own, below the
// daemon's data folder.
class KavoraListingDatabaseJob : public QObject
{
    Q_OBJECT
public:
    using DedupCheck = std::function<bool(const QString &user)>;

    KavoraListingDatabaseJob(DedupCheck isDeduplicated, QObject *parent = nullptr);
    ~KavoraListingDatabaseJob() override;

    // Starts the repeating timer; the first tick comes one interval later.
    void start(int intervalMs);
    // One tick: starts the update of the first queued account unless one runs.
    void poll();
    bool isUpdating() const { return mUpdating; }

    // The update of one account (the tick runs it on a thread of its own).
    void updateDatabase(const QString &user);
    // Merges every closed journal (".trt") below the account's listing
    // folder into its listing database, oldest first, and deletes each one
    // merged (KVListingDatabaseWrapper::cleanupDatabaseAtPath). False when there is no listing database or no
    // journal.
    static bool mergeJournals(const QString &user, QString *error = nullptr);
    // The used quota of the account from its listing database, in megabytes:
    // the sum of FILE_SIZE of every row. False, with the record untouched,
    // when there is no readable listing database.
    static bool updateLDBforSize(const QString &user, QString *error = nullptr);
    // Takes the account out of the queue file; its other entries stay.
    static void removeUser(const QString &user);

private:
    static QVariant ldbDetailForKey(const QString &user, const QString &key);
    static void setLDBDetails(const QString &user, const QVariantMap &changes, const QStringList &removed = {});

    DedupCheck mIsDeduplicated;
    QTimer *mTimer = nullptr;
    QThread *mThread = nullptr;
    std::atomic<bool> mUpdating{false};
    QString mLdbUserName;
};
