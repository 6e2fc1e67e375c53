#pragma once
#include "StandIns/service/StandInAccountReplies.h"

#include <QMap>
#include <QString>

#include <optional>

// The listing scripts of the older account type's web host. The account's
// files on its rsync server lie in the folder its "listingFolder" field
// names; the scripts read and change that folder:
//   /cgi-bin/localdb_list_files_server.cgi and _long.cgi (user, passwd):
//     writes the listing of the folder as "filelist.ldb" and then
//     "filelist_final.ldb" at its top and answers "SUCCESS"; "Invalid
//     account." for a wrong password or an account without the folder. The
//     listing holds one block per folder, blocks apart by an empty line: a
//     header line "<five server folders>/<folder>:", a "total" line, a
//     "d..." line per subfolder and a "-..." line per file, "-rw-r--r-- 1
//     <user> <user> <size> <yyyy/MM/dd> x <HH:mm> <name>";
//   /cgi-bin/ldb_file_present.cgi (user, num): "filelist.ldb:yes" (num 1)
//     or "filelist_final.ldb:yes" (num 2) while that file is there, ":no"
//     otherwise;
//   /cgi-bin/delete_mac_1206.cgi and delete_mac_long_1206.cgi (user,
//     password, path1, path2 ...): removes each path (relative to the
//     folder, its encoded "+" and "&" restored) and answers a line
//     "unlink <folder>/<path>" per removed item, "Invalid path." per path
//     that climbs out or names nothing.
class StandInListingScripts
{
public:
    explicit StandInListingScripts(const StandInAccountReplies &accounts, const StandInConfig &config)
        : mAccounts(accounts), mConfig(config)
    {
    }

    // The reply when the path is one of the listing scripts.
    std::optional<StandInReply> reply(const QString &path, const QMap<QString, QString> &fields) const;

private:
    StandInReply listing(const QMap<QString, QString> &fields) const;
    StandInReply presence(const QMap<QString, QString> &fields) const;
    // The account's server folder, empty when it has none.
    QString folderOf(const QString &user) const;

    const StandInAccountReplies &mAccounts;
    const StandInConfig &mConfig;
};
