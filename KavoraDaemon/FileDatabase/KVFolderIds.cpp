#include "KVFolderIds.h"

const qlonglong *KVFolderIds::find(QStringView folder) const
{
    const auto found = mIds.find(folder);
    return found == mIds.cend() ? nullptr : &found->second;
}

const qlonglong *KVFolderIds::add(QStringView folder, qlonglong dirid)
{
    return &mIds.insert_or_assign(folder.toString(), dirid).first->second;
}
