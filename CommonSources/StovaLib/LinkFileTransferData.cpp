#include "LinkFileTransferData.h"

#include <QSet>

bool LinkFileTransferData::knowsKey(const QString &key) const
{
    static const QSet<QString> keys = {"checksum", "fileSeekID", "folderSeekID", "fullPathSeekID",
                                       "mdt",      "status",     "fileSize"};
    return keys.contains(key) || FileTransferData::knowsKey(key);
}
