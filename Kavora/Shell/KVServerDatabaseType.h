#pragma once
#include <QObject>
#include <QVariantMap>

// Whether a storage-service account that is not deduplicated lives on the
// server's newer database (isNewDBStovaUser): learned after each sign-in by
// the storage tool's status request, run off the window's thread. Until the
// answer comes, and after any error, the account counts as one of the older
// database. The trash of a newer-database account is the tree of the
// deduplicated accounts' trash page rather than the searched one.
class KVServerDatabaseType : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~KVServerDatabaseType() override;

    bool isNewDBStovaUser() const { return mIsNewDBStovaUser; }
    // After a sign-in: clears the flag and, for a storage-service account
    // that is not deduplicated, asks the server in the background.
    void fetchServerDBTypeForStovaUserWithDetails(const QVariantMap &userDetails, bool storageAccount, bool deduplicated);
    // The account signed out: a question on its way is dropped.
    void signedOut();
    // Whether the tool's answer names the newer database: a line with the
    // message "SUCCESS" and the description "new db".
    static bool namesNewDatabase(const QString &output);

signals:
    // The answer is in (also when it says the older database).
    void serverDatabaseTypeLearned(bool newDatabase);

private:
    bool mIsNewDBStovaUser = false;
    int mAsked = 0;
};
