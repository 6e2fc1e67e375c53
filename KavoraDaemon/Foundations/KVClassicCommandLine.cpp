#include "KavoraDaemon/Foundations/KVClassicCommandLine.h"

#include "KavoraDaemon/Foundations/KVPeerValues.h"

namespace KVClassicCommandLine {

QStringList rsyncBackupArguments(const Inputs &inputs, QString *refused)
{
    *refused = KVPeerValues::refusalForAccount(inputs.accountName, inputs.server);
    if (refused->isEmpty() && !KVPeerValues::isPort(inputs.port))
        *refused = QStringLiteral("the engine port is not a port");
    if (!refused->isEmpty())
        return {};
    // Engine one has always named the account in lower case on the direct
    // road; the server's module accepts either form.
    const QString user = inputs.engine == 1 ? inputs.accountName.toLower() : inputs.accountName;
    const QString remote = (inputs.useSSL ? QStringLiteral("%1@localhost::travine").arg(inputs.accountName)
                                          : QStringLiteral("%1@%2::travine").arg(user, inputs.server))
                           + inputs.remotePath;
    QStringList arguments = {inputs.executable,
            QStringLiteral("--relative"),
            QStringLiteral("-z"),
            QStringLiteral("--compress"),
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            QStringLiteral("--inplace"),
            QStringLiteral("--bwlimit=32765"),
            QStringLiteral("--timeout=900"),
            QStringLiteral("--port=") + inputs.port,
            QStringLiteral("--errlog-from=") + inputs.errorFile,
            QStringLiteral("--o=") + inputs.outputFile,
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--files-from=") + inputs.listFile,
            inputs.source,
            remote};
    if (inputs.outputFile.isEmpty())
        arguments.removeAll(QStringLiteral("--o="));
    return arguments;
}

QStringList rsyncMeasureArguments(const Inputs &inputs, const Measurement &files, QString *refused)
{
    QStringList arguments = rsyncBackupArguments(inputs, refused);
    if (arguments.isEmpty())
        return {};
    arguments.insert(1, inputs.engine == 1 ? QStringLiteral("-j") : QStringLiteral("-J"));
    // The source and the module stay last.
    arguments.insert(arguments.size() - 2, QStringLiteral("--request-list=") + files.requestList);
    arguments.insert(arguments.size() - 2, QStringLiteral("--increment-list=") + files.incrementList);
    arguments.insert(arguments.size() - 2, QStringLiteral("--size-file=") + files.sizeFile);
    return arguments;
}

} // namespace KVClassicCommandLine
