#include "StandInSession.h"

#include "StandInPaths.h"
#include "StandInStringEncode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

StandInRemote StandInRemote::parse(const QString &argument)
{
    StandInRemote remote;
    const qsizetype separator = argument.indexOf(QLatin1String("::"));
    const qsizetype at = argument.left(separator).lastIndexOf(QLatin1Char('@'));
    if (separator < 0 || at <= 0)
        return remote;
    remote.user = argument.left(at);
    remote.host = argument.mid(at + 1, separator - at - 1);
    const QString rest = argument.mid(separator + 2);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    remote.module = slash < 0 ? rest : rest.left(slash);
    remote.path = StandInSession::clean(slash < 0 ? QString() : rest.mid(slash));
    remote.valid = !remote.host.isEmpty() && !remote.user.contains(QLatin1Char('/'))
        && remote.user != QLatin1String(".") && remote.user != QLatin1String("..");
    return remote;
}

StandInSession::StandInSession(const StandInArguments &arguments, StandInReport &report)
    : mArguments(arguments), mReport(report)
{
}

int StandInSession::fail(const QString &text, int exit)
{
    mReport.error(text);
    return exit;
}

QString StandInSession::clean(const QString &path)
{
    return StandInPaths::join({u"", path});
}

int StandInSession::loadConfig()
{
    QString error;
    if (!mConfig.load(StandInConfig::defaultPath(), &error))
        return fail(QStringLiteral("kvstova error: %1").arg(error), Usage);
    return Ok;
}

int StandInSession::connect(const QString &argument, const QString &operation)
{
    mRemote = StandInRemote::parse(argument);
    if (!mRemote.valid)
        return fail(QStringLiteral("kvstova error: syntax or usage error: bad remote %1").arg(argument), Usage);
    const int port = int(mArguments.number(QStringLiteral("--port"), 443));
    const QString root = mConfig.storageRoot(mRemote.host);
    if (root.isEmpty())
        return fail(StandInFaultPlan::networkText(QStringLiteral("dns"), mRemote.host, port), Network);
    if (!mConfig.acceptsPort(mRemote.host, port))
        return fail(StandInFaultPlan::networkText(QStringLiteral("refused"), mRemote.host, port), Network);
    mFaults.begin(root, operation, mRemote.host, port);
    if (const std::optional<StandInFault> fault = mFaults.runFault())
        return fail(fault->text, fault->exitCode);
    const int account = checkAccount();
    if (account != Ok)
        return account;
    QString error;
    if (!mStore.open(QDir(root).filePath(mRemote.user.toLower()), mAccount->devices, &error))
        return fail(QStringLiteral("kvstova error: %1").arg(error), Refused);
    const int device = checkDevice();
    if (device == Ok)
        mReport.output(QStringLiteral("connection established"));
    return device;
}

bool StandInSession::beginLocalRun(const QString &operation)
{
    QString error;
    if (!mConfig.load(StandInConfig::defaultPath(), &error) || mConfig.firstStorageRoot().isEmpty())
        return false;
    const QString folder = QDir(mConfig.firstStorageRoot()).filePath(operation);
    if (!QFileInfo(folder).isDir())
        return false;
    mFaults.begin(folder, operation, QStringLiteral("localhost"), 0);
    return true;
}

int StandInSession::openPortable(const QString &folder, const QString &operation)
{
    if (folder.isEmpty())
        return fail(QStringLiteral("kvstova error: syntax or usage error: --portable needs --portable-dest"), Usage);
    mFaults.begin(folder, operation, QStringLiteral("localhost"), 0);
    if (const std::optional<StandInFault> fault = mFaults.runFault())
        return fail(fault->text, fault->exitCode);
    QString error;
    if (!mStore.open(folder, {}, &error))
        return fail(QStringLiteral("kvstova error: %1").arg(error), Usage);
    return Ok;
}

QString StandInSession::secret(const QString &value)
{
    const QFileInfo info(value);
    if (!value.isEmpty() && info.isFile()) {
        QFile file(value);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll()).trimmed();
    }
    return value;
}

int StandInSession::checkAccount()
{
    mAccount = mConfig.account(mRemote.user);
    if (!mAccount)
        return fail(QStringLiteral("@ERROR: user information not found"), Refused);
    // An account marked "encodedSecretsOnly" takes its secrets only in the
    // form the string encoding gives.
    const bool encodedOnly = mAccount->fields.value(QStringLiteral("encodedSecretsOnly")).toBool();
    const auto matches = [encodedOnly](const QString &given, const QString &secret) {
        return given == StandInStringEncode::encodedForm(secret) || (!encodedOnly && given == secret);
    };
    const QString password = secret(mArguments.value(QStringLiteral("--password-file")));
    if (password.isEmpty()
        || (!matches(password, mAccount->password)
            && (mAccount->encodedPassword.isEmpty() || password != mAccount->encodedPassword)))
        return fail(QStringLiteral("@ERROR: password mismatch"), Refused);
    if (mAccount->blocked)
        return fail(QStringLiteral("@ERROR: account has been blocked"), Refused);
    if (mAccount->status == QLatin1String("C"))
        return fail(QStringLiteral("@ERROR: account has been cancelled"), Refused);
    if (mAccount->status == QLatin1String("E"))
        return fail(QStringLiteral("@ERROR: account has been expired"), Refused);
    if (mAccount->status == QLatin1String("M"))
        return fail(QStringLiteral("@ERROR: account is under maintenance"), Refused);
    if (!mAccount->privateKey.isEmpty() && !matches(secret(mArguments.value(QStringLiteral("--pvt-key"))), mAccount->privateKey))
        return fail(QStringLiteral("@ERROR: encryption verification failed"), Refused);
    return Ok;
}

QString StandInSession::deviceId() const
{
    const QString given = mArguments.value(QStringLiteral("--device-id"));
    if (given.size() > 8 && given.startsWith(QLatin1String("kvd_")) && given.endsWith(QLatin1String("_dvk")))
        return given.mid(4, given.size() - 8);
    return given;
}

int StandInSession::checkDevice()
{
    const QString id = deviceId();
    if (id.isEmpty())
        return Ok;
    for (const StandInDevice &device : mStore.catalog().devices()) {
        if (device.id == id) {
            mDeviceRoot = device.serverRoot.isEmpty() ? QString() : clean(device.serverRoot);
            return Ok;
        }
    }
    return fail(QStringLiteral("@ERROR: Invalid device id"), Refused);
}

QString StandInSession::accountPath(const QString &remotePath) const
{
    return clean(mDeviceRoot + QLatin1Char('/') + remotePath);
}

bool StandInSession::isInsideDevice(const QString &accountPath) const
{
    return mDeviceRoot.isEmpty() || mDeviceRoot == QLatin1String("/") || accountPath == mDeviceRoot
        || accountPath.startsWith(mDeviceRoot + QLatin1Char('/'));
}

QString StandInSession::devicePath(const QString &accountPath) const
{
    if (mDeviceRoot.isEmpty() || mDeviceRoot == QLatin1String("/") || !isInsideDevice(accountPath))
        return accountPath;
    return accountPath == mDeviceRoot ? QStringLiteral("/") : accountPath.mid(mDeviceRoot.size());
}

StandInTransferControl StandInSession::transferControl() const
{
    // The state folder is known once the session has connected.
    const auto heldMarker = [this] {
        const QString state = mFaults.stateFolder();
        return state.isEmpty() ? QString() : QStringLiteral("%1/held-%2").arg(state).arg(QCoreApplication::applicationPid());
    };
    return StandInTransferControl(mArguments.value(QStringLiteral("--bw-file")),
                                  mArguments.value(QStringLiteral("--chk-cancel")),
                                  mConfig.maxRateBytesPerSecond(), heldMarker);
}

StandInTransferReporter StandInSession::transferReporter()
{
    return StandInTransferReporter(mReport, xml(), mArguments.has(QStringLiteral("--add-progress")));
}

int StandInSession::transferResult(int failedFiles)
{
    if (failedFiles == 0)
        return Ok;
    return fail(QStringLiteral("kvstova error: some files could not be transferred (code 23)"), Partial);
}

bool StandInSession::readList(QStringList *lines)
{
    const QString path = mArguments.value(QStringLiteral("--files-from"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mReport.error(QStringLiteral("kvstova error: syntax or usage error: cannot read the --files-from file %1: %2")
                          .arg(path, file.errorString()));
        return false;
    }
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            lines->append(line);
    }
    return true;
}
