#pragma once
#include "KavoraLocalRestoreDatabase.h"

// Answers the restore searches of local restores from the master database a
// destination keeps (one connection per request, so requests from several
// threads do not wait on each other). Requests of type 3 (named files) and 5
// (every file below a folder) are answered; folder-version (2) and search-key
// (4) requests do nothing yet: they fail with their reason until the
// local-backup database's queries come.
class LocalFMDBQueueWrapper : public KavoraLocalRestoreDatabase
{
public:
    bool selectQueryLocalDatabase(const QString &databasePath, bool isDedupUser, const QVariantMap &request,
                                  QVariantList *rows, QString *error) override;
    // Nothing is kept open between requests.
    void closeDatabase(const QString &) override {}
};
