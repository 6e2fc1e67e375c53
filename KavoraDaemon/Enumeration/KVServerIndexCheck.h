#pragma once
#include <QString>
#include <QVariantMap>

// The sync check of a deduplicated account and profile against the
// service's file index. It keeps two facts learned from the index: when the
// service last re-created the account's index ("LastCreateTime.txt", the
// tool's "last_recreate_time", nanoseconds since 1970 as text) and the last
// file index the service holds.
//
// "LastCreateTime.txt" lies in the account's folder of the profile's home
// (path key UserFolder), one file per account and profile, and every reader
// and writer uses that one path; the daemon writes it with the profile
// user's rights. The tool runs with those rights too, its work files beside
// that file.
class KVServerIndexCheck
{
public:
    enum class LastIndexResult {
        Nothing,            // no usable answer, or nothing to compare with
        IndexStored,        // the last file index was stored (account type 2)
        RecreateTimeKept,   // the service's recreate time is the stored one
        RecreateTimeChanged // stored anew: the account mirror must be reloaded
    };

    KVServerIndexCheck(const QString &userName, const QString &profileName, const QString &profileHome);

    // "--port=" value of the profile ("443" when not set).
    void setPort(const QString &port) { mPort = port; }

    static QString lastCreateTimePath(const QString &userName, const QString &profileHome);
    QString lastCreateTimePath() const { return lastCreateTimePath(mUserName, mProfileHome); }

    // The index search: while "LastCreateTime.txt" is missing, asks the tool
    // for the index after the stored file index and keeps the recreate time
    // of its last line that has one. True when the tool ran.
    bool performSyncCheck(const QVariantMap &login);
    // The last-index query: stores the last file index for an account of
    // type 2; for type 1 compares the service's recreate time with the stored
    // one and stores it when it changed.
    LastIndexResult getLastIndexAndUpdate(const QVariantMap &login, int accountType);

    // The recreate time of the last output line (of 31 characters or more)
    // that carries one; empty when none does.
    static QString lastRecreateTimeFromIndexOutput(const QString &output);
    // The attributes of the first answer line of the last-index query.
    static QVariantMap lastIndexItem(const QString &output);

private:
    QString deviceId() const;
    QString workFolder() const;
    bool writeLastCreateTime(const QString &value) const;
    QString readLastCreateTime(bool *readable) const;

    QString mUserName;
    QString mProfileName;
    QString mProfileHome;
    QString mPort = QStringLiteral("443");
};
