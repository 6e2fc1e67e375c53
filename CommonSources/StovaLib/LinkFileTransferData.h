#pragma once
#include "FileTransferData.h"

// One checksum or link reply line of a deduplicated account: the transfer
// fields and seven of its own.
class LinkFileTransferData : public FileTransferData
{
public:
    QString checksum() const { return field("checksum"); }
    QString fileSeekID() const { return field("fileSeekID"); }
    QString folderSeekID() const { return field("folderSeekID"); }
    QString fullPathSeekID() const { return field("fullPathSeekID"); }
    QString mdt() const { return field("mdt"); }
    QString status() const { return field("status"); }
    QString fileSize() const { return field("fileSize"); }

protected:
    bool knowsKey(const QString &key) const override;
};
