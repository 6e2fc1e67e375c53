/*
 * Supplies the field names that the base class is given at construction.
 */
#include "CommonSources/StovaLib/LinkFileTransferData.h"

LinkFileTransferData::LinkFileTransferData() : FileTransferData(linkFields())
{
}

// In the order of LinkField, after the transfer fields.
const FileTransferData::Fields &LinkFileTransferData::linkFields()
{
    // Built once, on first use, and shared by all objects; a name inserted mid-list would shift
    // what the later getters return.
    static const Fields fields(transferFieldNames()
                               + QList<QLatin1String>{QLatin1String("checksum"), QLatin1String("fileSeekID"),
                                                      QLatin1String("folderSeekID"), QLatin1String("fullPathSeekID"),
                                                      QLatin1String("mdt"), QLatin1String("status"),
                                                      QLatin1String("fileSize")});
    return fields;
}
