#include "KavoraDaemon/OperationManager/StovaEngineCommandLine.h"

namespace StovaEngineCommandLine {

namespace {

QString option(const char *name, const QString &value)
{
    return QLatin1String(name) + value;
}

struct Common
{
    QString o, e, bw, files, key, pwd, def, cancel, temp;
};

Common common(const Inputs &in)
{
    return {option("--o=", in.outputFile),        option("--e=", in.errorFile),
            option("--bw-file=", in.bandwidthFile), option("--files-from=", in.sourceFile),
            option("--pvt-key=", in.privateKey),  option("--password-file=", in.password),
            in.vouchedOffline ? QStringLiteral("--def-local=%1").arg(in.defaultKey ? 1 : 0) : QString(),
            option("--chk-cancel=", in.cancelFile),
            option("--temp=", in.operationFolder)};
}

QString userAtServer(const Inputs &in)
{
    return QStringLiteral("%1@%2::home").arg(in.user.toLower(), in.server);
}

QStringList backup(const Inputs &in, const Common &c)
{
    const bool small = !in.smallFileDestination.isEmpty();
    if (in.kind == LocalBackup) {
        const QString place = small ? in.smallFileDestination : in.destination;
        QStringList line{in.tool, c.o, c.e, c.bw, in.proxyArgument, c.def, QStringLiteral("--relative"),
                         QStringLiteral("--no-versions"), QStringLiteral("--encode"), QStringLiteral("--enc-opt"),
                         QStringLiteral("--add-progress"), QStringLiteral("--xml-output"), QStringLiteral("--portable"),
                         QStringLiteral("--portable-dest=%1/").arg(place), c.temp, in.portArgument, c.key, c.pwd};
        if (!in.dedupAccount)
            line << c.cancel;
        return line << c.files << QStringLiteral("/") << userAtServer(in) + place;
    }
    QString remote = userAtServer(in);
    if (small)
        remote += in.smallFileDestination;
    else if (in.kind != DedupOnlineBackup)
        remote += in.destination;
    QStringList line{in.tool, c.o, c.e, c.bw, in.proxyArgument,
                     in.relativeBackup ? QStringLiteral("--no-relative") : QStringLiteral("--relative"),
                     QStringLiteral("--add-progress"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                     QStringLiteral("--timeout=900"), c.temp, in.portArgument, c.key, c.pwd, c.cancel, c.files,
                     in.sourceRoot, remote};
    if (in.kind == DedupOnlineBackup) {
        if (in.seekId)
            line << QStringLiteral("--seekid");
        line << option("--nick-name=", in.nickName) << option("--device-id=", in.deviceId);
    }
    return line;
}

// Every restore takes its hold file: a pause reaches the running tool
// through it (the older account's client below takes none).
QStringList restore(const Inputs &in, const Common &c)
{
    QString root = in.restoreRoot;
    QString relative = QStringLiteral("--relative");
    if (root.isNull()) {
        root = QStringLiteral("/");
    } else if (root == kFullPathMarker) {
        root = QStringLiteral("/");
        relative = QStringLiteral("--no-relative");
    }
    if (in.kind == LocalRestore) {
        const QString place = in.smallFileDestination.isEmpty() ? in.destination : in.smallFileDestination;
        return {in.tool, c.o, c.e, relative, c.bw, c.def, QStringLiteral("--encode"), QStringLiteral("--enc-opt"),
                QStringLiteral("--mask-name"), QStringLiteral("--portable"), QStringLiteral("--portable-dest=%1/").arg(place),
                QStringLiteral("--add-progress"), QStringLiteral("--xml-output"), c.temp, in.portArgument,
                QStringLiteral("--timeout=900"), in.proxyArgument, c.key, c.pwd, c.cancel, c.files,
                userAtServer(in) + place + root, in.restoreTarget};
    }
    const QString remote = userAtServer(in) + QLatin1Char('/') + root;
    if (in.kind == DedupOnlineRestore) {
        QStringList line{in.tool, QStringLiteral("--xml-output"), c.o, c.e, c.bw, in.portArgument, QStringLiteral("--add-progress"),
                         QStringLiteral("--encode"), c.key, c.pwd};
        if (in.trash)
            line << QStringLiteral("--trash");
        return line << c.temp << option("--device-id=", in.deviceId) << QStringLiteral("--type") << c.cancel << c.files
                    << remote << in.restoreTarget;
    }
    return {in.tool, c.o, c.e, relative, c.bw, QStringLiteral("--type"), QStringLiteral("--add-progress"),
            QStringLiteral("--xml-output"), QStringLiteral("--encode"), c.temp, in.portArgument,
            QStringLiteral("--timeout=900"), in.proxyArgument, c.key, c.pwd, c.cancel, c.files, remote, in.restoreTarget};
}

// Folders of the list come back whole (-r); the password goes in the
// client's environment, never on its command line.
QStringList rsyncRestore(const Inputs &in, const Common &c)
{
    const bool flat = in.restoreRoot == kFullPathMarker;
    const QString root = in.restoreRoot.isNull() || flat ? QStringLiteral("/") : in.restoreRoot;
    const QString remote = in.tunnel ? QStringLiteral("%1@localhost::travine%2").arg(in.loginName, root)
                                     : QStringLiteral("%1@%2::travine%3").arg(in.loginName, in.server, root);
    return {in.tool, flat ? QStringLiteral("--no-relative") : QStringLiteral("--relative"), QStringLiteral("-r"),
            QStringLiteral("--compress"), QStringLiteral("-v"), QStringLiteral("-t"), QStringLiteral("--timeout=900"),
            QStringLiteral("--port=") + in.rsyncPort, c.e, c.o,
            QStringLiteral("--progress"), QStringLiteral("--block-size=30720"), c.files, c.cancel, remote, in.restoreTarget};
}

} // namespace

QStringList arguments(const Inputs &inputs)
{
    const Common c = common(inputs);
    QStringList line = inputs.kind == RsyncRestore ? rsyncRestore(inputs, c)
                       : inputs.kind >= OnlineRestore ? restore(inputs, c)
                                                      : backup(inputs, c);
    // An account without a proxy passes no proxy option at all.
    line.removeAll(QStringLiteral("--proxy="));
    line.removeAll(QString());
    return line;
}

} // namespace StovaEngineCommandLine
