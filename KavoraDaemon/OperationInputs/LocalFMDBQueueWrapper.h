#pragma once
#include "KavoraLocalRestoreDatabase.h"

// Answers the restore searches of local restores from the master database a
// destination keeps (one connection per request, so requests from several
// threads do not wait on each other). Every request kind is answered: folder
// versions (2), named files (3), a search key (4) and every file below a
// folder (5); another kind fails with its reason.
class LocalFMDBQueueWrapper : public KavoraLocalRestoreDatabase
{
public:
    bool selectQueryLocalDatabase(const QString &databasePath, bool isDedupUser, const QVariantMap &request,
                                  QVariantList *rows, QString *error) override;
    // Nothing is kept open between requests.
    void closeDatabase(const QString &) override {}
};
