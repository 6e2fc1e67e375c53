#pragma once
#include "CommonSources/StovaLib/FileTransferData.h"

// One checksum or link reply line of a deduplicated account: the transfer
// fields and seven of its own.
class LinkFileTransferData : public FileTransferData
{
public:
    LinkFileTransferData();

    QString checksum() const { return field(LinkChecksum); }
    QString fileSeekID() const { return field(FileSeekId); }
    QString folderSeekID() const { return field(FolderSeekId); }
    QString fullPathSeekID() const { return field(FullPathSeekId); }
    QString mdt() const { return field(Mdt); }
    QString status() const { return field(Status); }
    QString fileSize() const { return field(FileSize); }

private:
    enum LinkField { LinkChecksum = FieldCount, FileSeekId, FolderSeekId, FullPathSeekId, Mdt, Status, FileSize };

    static const Fields &linkFields();
};
