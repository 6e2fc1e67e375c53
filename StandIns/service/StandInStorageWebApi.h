#pragma once
#include "StandIns/service/StandInAccountReplies.h"

#include <QMap>
#include <QString>

#include <optional>

// The storage web server of storage-service accounts, answering from the
// account's catalog in the storage root (what the storage tool stored):
//   /sc/stova/browseFolder with json=yes (uid, pwd, p: "/" and a folder;
//     with device_id and pvtkey a device of a deduplicating account):
//     JSON {"message": "SUCCESS", "contents": [{"name", "ver", "size",
//     "is_dir", "lmd" ("yyyy/MM/dd HH:mm:ss", US Pacific time),
//     "thumb_exists"}]} of the folder's children; the same form with
//     "start_date" and "end_date" (Unix seconds) on /sc/stova/snapshot
//     lists the folder as it stood at that moment. A failure is
//     {"message": "ERROR", "desc"}: "YOU ARE TRYING TO ACCESS A CANCELED
//     ACCOUNT" for a cancelled account, "Invalid username or password",
//     "encryption verification failed" for a wrong private key, "Invalid
//     device id", "Path not Found".
//   /stova/getAccountQuota (uid, pwd): XML, <root><login totalquota
//     usedquota></login></root> in bytes; an <item message="FAILURE" desc>
//     for wrong credentials.
//   /stova/postFile, the relay (headers uid, pwd, p, file_name percent-
//     encoded, file_size, json; the body the file): JSON {"message":
//     "SUCCESS", "filename"}; the file lands in "<account>/relayed/<p>/<name>"
//     of the storage root; "ERROR" with desc for wrong credentials, a bad
//     name or a body whose size is not file_size.
// The account checks and the used quota (/stova/validateAccount,
// getServerAddress, validatePvtKey, getUsedQuota) are answered by
// StandInSyncWebScripts.
// Without json=yes, browseFolder stays the sync account's XML listing.
// Accounts are read from the configuration file at each request (see
// storageAccount); the account service's own replies keep what it read at
// its start.
class StandInStorageWebApi
{
public:
    StandInStorageWebApi(const StandInAccountReplies &accounts, const StandInConfig &config)
        : mAccounts(accounts), mConfig(config)
    {
    }

    std::optional<StandInReply> reply(const QString &path, const QMap<QString, QString> &fields) const;
    // The relay's upload: lower-cased header names to values, and the body.
    StandInReply relayUpload(const QMap<QString, QString> &headers, const QByteArray &body) const;

private:
    StandInReply listing(const QMap<QString, QString> &fields, bool snapshot) const;
    StandInReply quota(const QMap<QString, QString> &fields) const;
    // The account the request names with its password, as the storage
    // knows it at this moment: like the storage tool at each run, the
    // storage web server reads the configuration at each request, so an
    // account cancelled on the storage is refused here at once while the
    // account service (which read it at its start) still signs it in.
    // Null, with the reason, for wrong credentials or an unreadable
    // configuration.
    std::optional<StandInAccount> storageAccount(const QMap<QString, QString> &fields, QString *refusal) const;
    // The account's folder in its storage root; empty when it has none yet.
    QString accountFolder(const StandInAccount &account) const;

    const StandInAccountReplies &mAccounts;
    const StandInConfig &mConfig;
};
