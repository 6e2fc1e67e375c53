/*
 * Builds the table of engine options for a backup out of a single Inputs value. build lets
 * addOperationPart choose by operation type and addServerPart by server type, the latter also
 * returning the path of the tool, and then adds what depends on the account's transfer client. The
 * server address comes from userAtServer, but addRsyncPart replaces it for server type 3, so it
 * enters the table only after that branch. Both pointers in Inputs are dereferenced without a test
 * and must be set before build is called.
 */
#include "KavoraDaemon/CoreOperation/KavoraBackupArgumentTable.h"

#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>

QString KavoraBackupArgumentTable::key(const QString &optionText)
{
    // The text passed in is the option's pattern with its placeholder left in, not the finished
    // argument: "--timeout=%d" finds the key under which "--timeout=900" is stored. A changed
    // pattern would therefore change the lookup, not the argument.
    return KavoraEngineArgumentKeyTable::keyForOption(optionText);
}

QString KavoraBackupArgumentTable::cancelFilePath(const QString &pathForOperationFolder)
{
    // Plain concatenation, so the folder must end with a slash: "/op/7/" gives "/op/7/intCancel",
    // while "/op/7" would give "/op/7intCancel".
    return pathForOperationFolder + QStringLiteral("intCancel");
}

QString KavoraBackupArgumentTable::userAtServer(const Inputs &inputs)
{
    const KavoraOperationDataModel &operation = *inputs.operationData;
    QString address = QStringLiteral("%1@%2::home").arg(inputs.userObject->userName().toLower(),
                                                        inputs.userObject->stovaServerIP());
    // Operation type 1 appends the destination as it stands, so "/Disk" ends the address in
    // "::home/Disk". Type 0 on server type 0 adds the slash itself, so "Disk" gives the same
    // ending. In the other cases the address stops at "::home".
    if (operation.operationType() == 1)
        address += operation.destinationForEngine();
    else if (operation.operationType() == 0 && operation.serverType() == 0)
        address += QLatin1Char('/') + operation.destinationForEngine();
    return address;
}

void KavoraBackupArgumentTable::addOperationPart(const Inputs &inputs, KavoraEngineArguments &table)
{
    const KavoraOperationDataModel &operation = *inputs.operationData;
    table.insert(key(QStringLiteral("/")), QStringLiteral("/"));
    // Types other than 1 are finished inside this branch and return; what follows it is for type 1
    // alone.
    if (operation.operationType() != 1) {
        table.insert(key(QStringLiteral("--timeout=%d")), QStringLiteral("--timeout=900"));
        table.insert(key(QStringLiteral("--chk-cancel=%@")),
                     QStringLiteral("--chk-cancel=") + cancelFilePath(inputs.pathForOperationFolder));
        // An unset rate leaves the entry out altogether, so no empty option reaches the table.
        if (inputs.uploadRateArgument)
            table.insert(key(QStringLiteral("--bwrate=%@")), *inputs.uploadRateArgument);
        return;
    }
    const bool defaultKey = inputs.userObject->isDefaultKeyAccount();
    table.insert(key(QStringLiteral("--no-versions")), QStringLiteral("--no-versions"));
    table.insert(key(QStringLiteral("--def-local=%d")), QStringLiteral("--def-local=%1").arg(defaultKey ? 1 : 0));
    table.insert(key(QStringLiteral("--enc-opt")), QStringLiteral("--enc-opt"));
    table.insert(key(QStringLiteral("--portable")), QStringLiteral("--portable"));
    table.insert(key(QStringLiteral("--portable-dest=%@/")),
                 QStringLiteral("--portable-dest=%1/").arg(operation.destinationForEngine()));
}

QString KavoraBackupArgumentTable::addServerPart(const Inputs &inputs, KavoraEngineArguments &table)
{
    const KavoraOperationDataModel &operation = *inputs.operationData;
    // Only server type 0 has a tool of its own here; the other types, 3 included, share the second
    // path.
    if (operation.serverType() == 0)
        return TRLocalizedString(QStringLiteral("ExecuterPathStova"));
    if (operation.operationType() == 0) {
        const KavoraUserData &user = *inputs.userObject;
        table.insert(key(QStringLiteral("--device-id=%@")), QStringLiteral("--device-id=") + user.deviceID());
        table.insert(key(QStringLiteral("--nick-name=%@")), QStringLiteral("--nick-name=") + user.mpcName());
        // The option is left out only when the start type is 2 and the account type is not 1.
        // Start type 2 with account type 0 goes without it; start type 2 with account type 1, or
        // start type 0 with account type 0, gets it.
        if (operation.operationStartType() != 2 || inputs.accountType == 1)
            table.insert(key(QStringLiteral("--seekid")), QStringLiteral("--seekid"));
    }
    return TRLocalizedString(QStringLiteral("ExecuterPathDedupStova"));
}

void KavoraBackupArgumentTable::addRsyncPart(const Inputs &inputs, KavoraEngineArguments &table, QString &address)
{
    const KavoraUserData &user = *inputs.userObject;
    // This assigns, so the address userAtServer built is discarded. With SSL the host is localhost
    // and the login name keeps its case; without it the name is lower-cased and the server's own
    // host is used.
    address = user.isSSL() ? QStringLiteral("%1@localhost::travine/").arg(user.loggedUserName())
                           : QStringLiteral("%1@%2::travine/").arg(user.loggedUserName().toLower(), user.stovaServerIP());
    address += inputs.operationData->destinationForEngine();
    table.insert(key(QStringLiteral("--progress")), QStringLiteral("--progress"));
    table.insert(key(QStringLiteral("-v")), QStringLiteral("-v"));
    table.insert(key(QStringLiteral("-t")), QStringLiteral("-t"));
    table.insert(key(QStringLiteral("--compress")), QStringLiteral("--compress"));
    table.insert(key(QStringLiteral("--inplace")), QStringLiteral("--inplace"));
    // The input is already a whole "--bwlimit=..." argument. KavoraBandwidthThrottle uses the same
    // pattern for its key when it puts a newer limit into the engine pool's table, so the two must
    // stay alike.
    table.insert(key(QStringLiteral("--bwlimit=%.0f")), inputs.rsyncBandwidthLimit);
}

KavoraEngineArguments KavoraBackupArgumentTable::build(const Inputs &inputs)
{
    const KavoraUserData &user = *inputs.userObject;
    const bool rsyncAccount = inputs.operationData->serverType() == 3;
    KavoraEngineArguments table;
    addOperationPart(inputs, table);
    const QString toolPath = addServerPart(inputs, table);
    QString address = userAtServer(inputs);
    if (rsyncAccount) {
        addRsyncPart(inputs, table, address);
    } else {
        // The Operation folder that holds this operation's folder.
        QString temporaryFolder = QDir::cleanPath(inputs.pathForOperationFolder);
        // "/run/Operation/7/" is first cleaned to "/run/Operation/7" and then cut to
        // "/run/Operation"; without the cleaning only the final slash would go. A path with no
        // slash gives -1, which qMax turns into an empty text.
        temporaryFolder.truncate(qMax(0, int(temporaryFolder.lastIndexOf(QLatin1Char('/')))));
        table.insert(key(QStringLiteral("--add-progress")), QStringLiteral("--add-progress"));
        table.insert(key(QStringLiteral("--encode")), QStringLiteral("--encode"));
        table.insert(key(QStringLiteral("--bw-file=%@")), QStringLiteral("--bw-file=") + inputs.bandwidthThrottleEngineFilePath);
        table.insert(key(QStringLiteral("--pvt-key=%@")), QStringLiteral("--pvt-key=") + user.encodedPrivKey());
        table.insert(key(QStringLiteral("--temp=%@")), QStringLiteral("--temp=") + temporaryFolder);
        table.insert(key(QStringLiteral("--password-file=%@")), QStringLiteral("--password-file=") + user.encodedPwd());
    }
    table.insert(key(QStringLiteral("--xml-output")), QStringLiteral("--xml-output"));
    // No proxy configured: no entry (and never an empty argument).
    if (!inputs.proxyArgument.isEmpty() && inputs.proxyArgument != QLatin1String("--proxy="))
        table.insert(key(QStringLiteral("proxy")), inputs.proxyArgument);
    // These two keys are plain names and not option patterns, yet they go through the same lookup
    // as the rest.
    table.insert(key(QStringLiteral("cluPath")), toolPath);
    table.insert(key(QStringLiteral("userAtServer")), address);
    table.insert(key(QStringLiteral("--relative")), QStringLiteral("--relative"));
    table.insert(key(QStringLiteral("--port=")), user.port());
    return table;
}
