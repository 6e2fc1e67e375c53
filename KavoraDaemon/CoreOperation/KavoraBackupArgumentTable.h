#pragma once
#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"

#include <QString>

#include <optional>

class KavoraOperationDataModel;
class KavoraUserData;

// The engine argument table of a backup: the options every engine of the
// operation shares, keyed by the argument key table, built once before any
// engine starts (and again when an operation of the older account type
// drops SSL). The engine pool adds each engine's own options.
//
// The table by account and operation:
//   always: "MCluPath" (the tool for server type 0, the deduplicating
//     variant otherwise), "MUserAtServer", "MRelativeArgument",
//     "MPortArgument", "MXmlOutputrgument", "MRootArgument", and "MProxy"
//     when a proxy is configured;
//   other than local backups: "MTimeoutArgument" (900 s),
//     "MChkCancelArgument", and "MBandWidthUpRateArgument" when a rate is
//     known;
//   local backups: "MNoVersionArgument", "MNoAuthArgument",
//     "MEncryptedFileOptionArgument", "MPortableArgument",
//     "MPortableDestinationArgument";
//   online backups of server types 1 and 3: "MDeviceIdArgument",
//     "MNickNameArgument", and "MSeekIdArgument" unless a continuous backup
//     (start type 2) of an account whose type is not 1;
//   server types 0 and 1: "MAddProgressArgument", "MEncodeArgument",
//     "MBandWidthArgument", "MPrivateKeyArgument", "MtempPathArgument",
//     "MPasswordFileArgument";
//   server type 3 (rsync-style client): "MProgressForRsyncArgument", "MV",
//     "MT", "MCompress", "MInplace", "Mbwlimit".
class KavoraBackupArgumentTable
{
public:
    KavoraBackupArgumentTable() = delete;

    struct Inputs
    {
        const KavoraUserData *userObject = nullptr;
        const KavoraOperationDataModel *operationData = nullptr;
        // The proxy option ("--proxy=" alone when none is configured).
        QString proxyArgument;
        // The operation folder, ending with "/".
        QString pathForOperationFolder;
        QString bandwidthThrottleEngineFilePath;
        // "--bwrate=..." when the user's upload rate is known.
        std::optional<QString> uploadRateArgument;
        // "--bwlimit=..." for the older account type (server type 3).
        QString rsyncBandwidthLimit;
        // Account type of the user registry (0 to 3).
        int accountType = 0;
    };

    static KavoraEngineArguments build(const Inputs &inputs);
    // The operation folder's cancel file ("intCancel" inside it).
    static QString cancelFilePath(const QString &pathForOperationFolder);

private:
    static QString key(const QString &optionText);
    static QString userAtServer(const Inputs &inputs);
    static void addOperationPart(const Inputs &inputs, KavoraEngineArguments &table);
    static QString addServerPart(const Inputs &inputs, KavoraEngineArguments &table);
    static void addRsyncPart(const Inputs &inputs, KavoraEngineArguments &table, QString &userAtServer);
};
