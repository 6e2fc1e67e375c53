#pragma once
#include "StandIns/service/StandInAccountReplies.h"

#include <QMap>
#include <QString>
#include <optional>

// The web-host scripts that serve accounts of the older type, over the
// account's folder on its storage server (the account field
// "travineFolder": the folder the rsync daemon serves as the user's part of
// its module). Paths in the forms carry "+", "&" and "*" as
// "plus_encode_mac", "and_encode_mac" and "star_encode_mac".
//   /cgi-bin/list_files_mac_new.cgi, list_files_mac_new_long.cgi (user,
//     passwd, path "/<folder>"): one record per entry of the folder,
//     "<folder>//<path>|<size>|<date>|<mode>" joined by "||", the path from
//     the account's top, the date "EEE MMM dd HH:mm:ss yyyy" in Pacific
//     time, the mode octal (a folder's begins with 4); "Invalid username or
//     password" for wrong credentials, "Invalid path." for a path that leaves
//     the folder; the answer goes after the account's
//     "olderListingDelayMsecs" (a slow service);
//   /cgi-bin/delete_mac_1206.cgi, delete_mac_long_1206.cgi (user, password,
//     path1 ... path25): deletes each path, a line per file removed
//     ("unlink /<user>/<path>") and per folder ("rmdir /<user>/<path>"),
//     the folder's contents first; "Invalid path." for a path that is not
//     there or leaves the folder, and the rest of that request is not done;
//   /cgi-bin/compute_size_long.cgi (user, pass, path "<folder>/"): the
//     folder's size in kilobytes of 1000 bytes (three decimals), a blank
//     and the folder, or "Error";
//   /cgi-bin/enable_snapshots, disable_snapshots (USER, PASSWORD):
//     "SUCCESS"; "NO" for an account whose "snapshots" field is "none";
//     "AUTHENTICATION FAILED" for wrong credentials.
class StandInOlderScripts
{
public:
    explicit StandInOlderScripts(const StandInAccountReplies &replies) : mReplies(replies) {}

    // The reply of a script this class serves; nothing for other paths.
    std::optional<StandInReply> reply(const QString &path, const QMap<QString, QString> &fields) const;

private:
    StandInReply listing(const QMap<QString, QString> &fields) const;
    StandInReply deletion(const QMap<QString, QString> &fields) const;
    StandInReply folderSize(const QMap<QString, QString> &fields) const;
    StandInReply snapshots(const QMap<QString, QString> &fields) const;
    // The account's folder for a user and password; empty when they are
    // wrong or the account has no folder.
    QString accountFolder(const QString &user, const QString &password) const;

    const StandInAccountReplies &mReplies;
};
