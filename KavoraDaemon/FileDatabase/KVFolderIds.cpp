#include "KavoraDaemon/FileDatabase/KVFolderIds.h"

const qlonglong *KVFolderIds::find(QStringView folder) const
{
    if (mLast && mLast->first == folder)
        return &mLast->second;
    const auto found = mIds.find(folder);
    return found == mIds.cend() ? nullptr : remember(*found);
}

const qlonglong *KVFolderIds::add(QStringView folder, qlonglong dirid)
{
    return remember(*mIds.insert_or_assign(folder.toString(), dirid).first);
}

const qlonglong *KVFolderIds::remember(const Entry &entry) const
{
    mLast = &entry;
    return &entry.second;
}
