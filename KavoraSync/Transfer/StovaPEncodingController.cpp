#include "KavoraSync/Transfer/StovaPEncodingController.h"

#include "KavoraSync/Shell/SyncStringTable.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <sys/stat.h>

QByteArray StovaPEncodingController::commandText(const QString &secret, const QString &outputFile)
{
    const QString prefix = SyncStringTable::value(QStringLiteral("SyncStringEncodePrefix"));
    return (QStringLiteral("--string-encode=") + prefix + urlEncode::encodePerRequirementForCLUEncoding(secret)
            + QStringLiteral("\n--out-file=") + outputFile)
        .toUtf8();
}

QString StovaPEncodingController::getEncodedPassword(const QString &secret)
{
    mLastStarts = 0;
    if (!QDir().mkpath(mWorkFolder) || ::chmod(QFile::encodeName(mWorkFolder).constData(), 0700) != 0) {
        SyncTrace::daemon(QStringLiteral("String encoding: no private folder at %1").arg(mWorkFolder));
        return {};
    }
    // Both files are made owner-only before anything is written into them.
    QTemporaryFile output(QDir(mWorkFolder).filePath(QStringLiteral("EncodedXXXXXX")));
    QTemporaryFile command(QDir(mWorkFolder).filePath(QStringLiteral("EncodeCmdXXXXXX")));
    if (!output.open() || !command.open()) {
        SyncTrace::daemon(QStringLiteral("String encoding: its files cannot be made in %1").arg(mWorkFolder));
        return {};
    }
    output.close();
    const QByteArray text = commandText(secret, output.fileName());
    const bool written = command.write(text) == text.size() && command.flush();
    command.close();
    if (!written) {
        SyncTrace::daemon(QStringLiteral("String encoding: the command file cannot be written"));
        return {};
    }
    SyncToolInvocation::Result run;
    while (mLastStarts < kMaxStarts && run.exitCode != 0) {
        ++mLastStarts;
        run = SyncToolInvocation::run(excuterPath, {QStringLiteral("--utf8-cmd=") + command.fileName()});
    }
    if (run.exitCode != 0)
        SyncTrace::daemon(QStringLiteral("String encoding: the tool ended with %1 at each of %2 starts")
                              .arg(run.exitCode)
                              .arg(mLastStarts));
    if (!output.open())
        return {};
    return QString::fromUtf8(output.readAll()).trimmed();
}
