#pragma once
#include <QString>
#include <QVariantList>

#include <memory>

class DataBaseController;
class KVServerDatabaseController;

// The account-mirror check of one batch of checksum records: files whose
// content and place the service already holds (same checksum and full-path
// seek id in the account mirror) are marked as considered and backed up in
// the batch itself, and their paths join the archive-cleanup table, since
// they now are on the account. Lives for one batch.
class KavoraSyncCheckDedup
{
public:
    KavoraSyncCheckDedup(const QString &userName, const QString &profileName,
                         std::shared_ptr<KVServerDatabaseController> accountMirror,
                         std::shared_ptr<DataBaseController> database);

    // Returns the number of records marked.
    qsizetype syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(QVariantList &records);

private:
    QString mUserName;
    QString mProfileName;
    std::shared_ptr<KVServerDatabaseController> mAccountMirror;
    std::shared_ptr<DataBaseController> mDatabase;
};
