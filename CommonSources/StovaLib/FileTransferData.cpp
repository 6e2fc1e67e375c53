#include "FileTransferData.h"

#include <QSet>

bool FileTransferData::knowsKey(const QString &key) const
{
    static const QSet<QString> keys = {"offset", "size", "tottrf_sz", "tot_sz", "cum_size", "per", "rate_trf",
                                       "remain_time", "trf_type", "fname", "file_ver", "mpc", "enc_name",
                                       "folder_id", "mod_time", "chk", "checksum_changed", "initial_checksum",
                                       "version", "complete_seekid"};
    return keys.contains(key);
}

void FileTransferData::Data(const QString &value, const QString &key)
{
    if (knowsKey(key))
        mFields.insert(key, value);
}

void FileTransferData::ClearData()
{
    mFields.clear();
}

QString FileTransferData::description() const
{
    return QStringLiteral("mModTime %1 \nmEncFile %2 \nmMPCName %3 \nmFolderID %4")
        .arg(mod_time(), enc_name(), mpc(), folder_id());
}
