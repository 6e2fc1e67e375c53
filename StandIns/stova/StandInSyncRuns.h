#pragma once
#include "StandIns/stova/StandInSession.h"

#include <optional>
#include <string>

// The runs of the sync variant of the tool that have no counterpart in the
// backup variant: the listing of every change after a file-index row, the
// collective rename, the creation of an empty folder and the version list.
class StandInSyncRuns
{
public:
    explicit StandInSyncRuns(StandInSession &session);

    // "--search --file-index64=N --ref-id": the present state of every path
    // changed after row N (its last change only), then the count line
    // <item files_found="K"/>.
    int listing();
    // "--rename2" with a list of "--O=old" / "--N=new" line pairs.
    int rename();
    // "--create-dir=NAME" below the remote folder.
    int createDir();
    // "--version-info": the versions of the remote file, oldest first.
    int versionInfo();
    // "--make-current=N": version N of the remote file becomes its current
    // copy, as a new change of the file; the copy it replaces is kept as a
    // version, so nothing is lost.
    int makeCurrent();
    // "--get-quota": <item quota_used="U" totalquota="T"/> in bytes (T 0
    // for an account without a limit); "--quota-fromfile" (fromFile) as the
    // server's file records give it: <item usedquota="U bytes" totalquota="T"/>.
    int quota(bool fromFile = false);

private:
    int connect(const std::string &operation);
    bool renameOne(const std::string &oldPath, const std::string &newPath, std::string *reason);
    // The item line of the row's path as it is now; none when the path
    // holds nothing any more.
    std::optional<std::string> changeLine(const StandInIndexRow &row);
    // The account's record id ("recordId" of its entry, "0" without one):
    // a new one tells the client the catalogue was built anew.
    std::string recordId() const;

    StandInSession &mSession;
};
