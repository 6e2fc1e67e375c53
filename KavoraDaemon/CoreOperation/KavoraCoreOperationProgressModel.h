#pragma once
#include <QString>

#include <optional>

// The progress of one file of a core operation as an engine's output parser
// fills it from the storage tool's lines. A null text is a value that was
// never set; the parsers overwrite only what a line carries.
class KavoraCoreOperationProgressModel
{
public:
    QString encFilename;          // encoded name as the tool reports it
    QString mpcName;              // computer name
    QString folderID;
    QString checkSum;
    QString fileTransferedStatus; // "Inprogress" or "Done"
    QString filename;             // path of the file
    std::optional<double> filesize; // bytes
    QString tansferMode;          // "[Full Backup]", "[Sync File]", ...
    QString fileVersionNumber;    // "-1" for a file already on the server
    QString transferSpeed;        // "0.00kB/s", ...
    QString cumulativeTransferredSize;
    QString cumulativePercentage;
    QString transferedFilePath;
    QString fileSizeString;       // size as display text
    QString percentageStr;        // of the current file, "100", ...
    double totalBytesTransferred = 0; // by the engine in its current run
    double totalQuotaSize = 0;    // what this file adds to the used quota
    QString version;              // version of the stored file (deduplicated accounts)
    QString complete_seekid;
    QString soft_link;            // "1" when stored as a link to existing data
    QString checksum_changed;
    QString initial_checksum;
    bool gotParseOutPut = false;  // output was parsed since the flag was last cleared

    // A record for another owner: every value but totalQuotaSize and
    // gotParseOutPut, which start afresh.
    KavoraCoreOperationProgressModel copy() const;
};
