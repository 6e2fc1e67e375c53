#pragma once
#include "KavoraDaemon/Core/KVMessageHandlerGroup.h"
#include "KavoraDaemon/Core/KVUserWorkQueue.h"

#include <QSet>

// The local databases and the accounts' records: the listings, Get Info and
// re-index of a local backup drive's database, the search of an older
// account, what is taken out of a database (a drive's or the account's
// file database), the enumeration of the sets and what it follows (a
// changed exclusion, an archive cleanup, the continuous backup's timer,
// the deduplication switch), the account's device record, the deletion of
// this computer from the account and the reset of the profile's backup
// status.
class KVLocalDatabaseRequests : public KVMessageHandlerGroup
{
    Q_OBJECT
public:
    KVLocalDatabaseRequests(KVMessageDispatcher &dispatcher, KavoraDaemonController *controller);

    KVMessageRoutes routes() override;

    // What the daemon's deduplication check is told when the account's
    // deduplication was switched on or off.
    static QVariantMap deduplicationSwitchDetails(const QString &account, const QString &profile, bool enabled);
    // The settings tab switched the account's deduplication.
    void deduplicationSwitched(const QString &account, const QString &profile, bool enabled);
    void startEnumeration(const QVariantMap &details);
    // The application's file count of the set starts again from nothing.
    void updateUI(const QVariantMap &details);
    void callForPerformSyncCheck(const QVariantMap &details);

private:
    void recreateLocalDbConnections(const QVariantMap &details);
    void reindexLocalDatabase(const QVariantMap &data, QTcpSocket *socket);
    // A listing or Get Info of a local drive, answered on its connection
    // once read.
    void answerLocalListing(const QString &type, const QVariantMap &data, QTcpSocket *socket);
    void enumeration(const QVariantMap &data);
    void insertFilesDB(const QVariantMap &details);
    void enumerationNowFromSetting(const QString &user, const QString &profile);
    void deleteFilesDB(const QVariantMap &details);
    void deleteFilesFromDB(const QVariantList &message, const QVariantMap &data, QTcpSocket *socket);
    // Takes paths and their copies out of a local backup drive: the one the
    // restore page names (which is answered), else the profile's
    // destination.
    void deleteRecordInLocalDB(const QVariantList &message, QTcpSocket *socket);
    void removeEntriesFromTrfile_cleanupAfterRestoreDeleteForUser(const QString &user, const QString &profile);
    void excludeSettingsChanged(const KVMessageRequest &request);
    void performArchiveCleanup(const QVariantMap &details, QTcpSocket *socket);
    void startArchiveCleanupDBRecreation(const QVariantMap &details);
    void deduplicationCheckMethodWithDetails(const QVariantMap &details);
    void saveDeviceInfoWithDict(const QVariant &deviceInfo);
    // The device files, for the account the sender's connection is bound
    // to only.
    void saveAccountDeviceInfo(const QVariantMap &deviceInfo, QTcpSocket *socket);
    void machineDelete(const QVariantMap &data, QTcpSocket *socket);
    void resetBackupStatus(const QVariantMap &data, QTcpSocket *socket);
    // A request whose work the daemon has no part for: answered with a
    // trace line that says why, never dropped silently.
    static void notServedYet(const QString &name, const QString &subject, const QString &why);

    // Drives (real paths) whose local-backup database is being rebuilt.
    QSet<QString> mReindexingDrives;
    // Each user's listings and Get Info of a local backup drive, read from
    // the drive's database: the restore page asks folder by folder.
    KVUserWorkQueue mLocalListings{this, 8};
};
