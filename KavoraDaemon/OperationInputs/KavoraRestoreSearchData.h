#pragma once
#include "CommonSources/StovaLib/SearchData.h"

// One listing line of the rsync-style client as the restore search reads
// it: the seven fields of a search hit (fname, size, mod_time, perm,
// restype, file_ver, in_trash).
class KavoraRestoreSearchData : public SearchData
{
};
