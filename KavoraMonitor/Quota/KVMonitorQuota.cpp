/*
 * Runs one quota calculation at a time and reports its figures by signal. calculateQuota reads the
 * login details once and picks the web request or the storage tool; while either runs, mRunning
 * refuses another. A tool run writes its secrets into mSecrets, starts mTool and ends in
 * stovaTaskFinished, which reads the output, lets finish() drop the process and the folder, and
 * only then emits. When the tool reports an error the stored figures are delivered, so that run
 * still counts as finished.
 */
#include "KavoraMonitor/Quota/KVMonitorQuota.h"

#include "CommonSources/AppModels/StovaQuotaCalculation.h"
#include "CommonSources/AppModels/StovaWebServer.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/StovaQuotaReading.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr double kMegabyte = 1048576.0;

// A secret in a new file that only the user can read; empty on failure.
QString writeSecret(const QTemporaryDir &folder, const QString &name, const QString &secret)
{
    const QString path = folder.filePath(name);
    // O_EXCL and O_NOFOLLOW make the open fail on a name that exists already or is a link, and the
    // mode 0600 holds from the moment the file is created.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return QString();
    const QByteArray bytes = secret.toUtf8();
    // A short write counts as a failure, as the tool would otherwise read a cut-off secret.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written ? path : QString();
}

QString toolPath()
{
    return TRLocalizedString(QStringLiteral("ExecuterPathStova"));
}

// Megabytes, stored as a number or as scrambled text.
double storedMegabytes(const QVariant &value)
{
    if (!value.isValid())
        return 0;
    if (value.typeId() == QMetaType::QString)
        return KVStringExtensions::decryptedString(value.toString()).toDouble();
    return value.toDouble();
}

} // namespace

KVMonitorQuota::KVMonitorQuota(const QString &home, QObject *parent) : QObject(parent), mHome(home)
{
}

KVMonitorQuota::~KVMonitorQuota()
{
    // Signals are cut first: waitForFinished can emit finished, which would run stovaTaskFinished
    // on an object being torn down. The tool is killed and waited for, at most 2 seconds, before
    // the members go, because mSecrets then deletes the folder the tool reads from.
    if (mTool) {
        mTool->disconnect(this);
        TRUtility::killProcess(mTool->processId());
        mTool->waitForFinished(2000);
    }
}

QVariantMap KVMonitorQuota::storedQuota(const QString &account)
{
    const QVariantMap record = PropertyList::readFile(TRLocalizedPath(QStringLiteral("UserDetailsPath"), {account})).toMap();
    // The record counts in megabytes, the result in bytes: a stored 5 becomes "5242880.000000". A
    // negative used figure is raised to 0.
    const double used = std::max(0.0, storedMegabytes(record.value(QStringLiteral("USEDQUOTASIZE")))) * kMegabyte;
    const double total = storedMegabytes(record.value(QStringLiteral("TOTALQUOTASIZE"))) * kMegabyte;
    return {{QStringLiteral("totalquota"), QString::asprintf("%f", total)},
            {QStringLiteral("usedquota"), QString::asprintf("%f", used)},
            {QStringLiteral("stored"), true},
            // The daemon's record holds the account's limit (0 for none).
            {QStringLiteral("counted"), record.contains(QStringLiteral("TOTALQUOTASIZE"))}};
}

bool KVMonitorQuota::isUsedUp(const QVariantMap &figures)
{
    const double total = figures.value(QStringLiteral("totalquota")).toDouble();
    const double used = figures.value(QStringLiteral("usedquota")).toDouble();
    // Rounding decides the edge: 995 of 1000 is 99.5 %, rounded to 100 and used up; 994 of 1000 is
    // 99.4 %, rounded to 99 and not. Testing total first avoids a division by 0.
    return total > 0 && std::llround(used * 100 / total) >= 100;
}

bool KVMonitorQuota::calculateQuota(const QString &account)
{
    // Read once: the kind of account and the run it calls for come from
    // the same details.
    const QVariantMap login = loginDetails(account);
    return StovaWebServer::isPrivateCloud(login) ? calculateQuotaForPrivateCloudForUserName(account, login)
                                                 : calculateQuotaForNormalUserWithUserName(account, login);
}

QVariantMap KVMonitorQuota::loginDetails(const QString &account) const
{
    return PropertyList::readFile(QDir::cleanPath(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {mHome, account}))).toMap();
}

bool KVMonitorQuota::calculateQuotaForPrivateCloudForUserName(const QString &account, QVariantMap login)
{
    if (mRunning)
        return false;
    if (login.isEmpty())
        login = loginDetails(account);
    if (login.isEmpty())
        return false;
    mAccount = account;
    mRunning = true;
    auto *request = new StovaQuotaCalculation(login, this);
    connect(request, &StovaQuotaCalculation::StovaRestQuotaCalculationDidFinishSuccessfully, this, [this, request](const QVariantMap &output) {
        // deleteLater, because the request is still emitting this signal. mRunning drops before
        // finished() emits, so a slot may start the next calculation.
        request->deleteLater();
        mRunning = false;
        finished(output);
    });
    connect(request, &StovaQuotaCalculation::StovaRestQuotaCalculationDidFailWithError, this,
            [this, request](const QString &message, StovaQuotaCalculation *) {
                request->deleteLater();
                mRunning = false;
                isQuotaCaculationInitiatedFromLogin = false;
                emit calculationFailed(message);
            });
    request->calculateQuota();
    return true;
}

// A result: after a sign-in, the quota used up says so once.
void KVMonitorQuota::finished(const QVariantMap &result)
{
    // The exchange stands left of the && so that the first result clears the sign-in mark whether
    // or not the quota is used up.
    if (std::exchange(isQuotaCaculationInitiatedFromLogin, false) && isUsedUp(result))
        emit quotaUsedUpAfterSignIn(result);
    emit calculationFinished(result);
}

bool KVMonitorQuota::calculateQuotaForNormalUserWithUserName(const QString &account, QVariantMap login)
{
    if (mRunning)
        return false;
    if (login.isEmpty())
        login = loginDetails(account);
    // Unlike a run that is refused, missing details leave nothing running:
    // the next request tries again.
    if (login.isEmpty())
        return false;
    mAccount = account;
    if (!login.value(QStringLiteral("isStova")).toBool()) {
        // Emitted within the call, so a directly connected slot runs before true is returned;
        // nothing was started and mRunning stays false.
        emit calculationFailed(QString());
        return true;
    }
    mSecrets = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kavora-quota-XXXXXX"));
    // The key in the login details wins; only when it is empty is privateKeyEncodedStringForUser
    // asked. If both are empty the run goes on with an empty --pvt-key.
    QString key = KVStringExtensions::decryptedString(login.value(QStringLiteral("encpvtkey")).toString());
    if (key.isEmpty())
        key = TRUtility::privateKeyEncodedStringForUser(login.value(QStringLiteral("Username")).toString());
    const QString tool = toolPath();
    const QString passwordFile = writeSecret(*mSecrets, QStringLiteral("pwd"), encodedPassword(login, tool));
    const QString keyFile = key.isEmpty() ? QString() : writeSecret(*mSecrets, QStringLiteral("key"), key);
    // A key that exists but could not be written stops the run; a missing key does not. The folder
    // goes at once, with whatever was already written to it.
    if (!mSecrets->isValid() || passwordFile.isEmpty() || (!key.isEmpty() && keyFile.isEmpty())) {
        mSecrets.reset();
        emit calculationFailed(QStringLiteral("The account's details could not be handed to the storage tool."));
        return true;
    }
    mRunning = true;
    mTool = new QProcess(this);
    connect(mTool, &QProcess::finished, this, &KVMonitorQuota::stovaTaskFinished);
    // QProcess emits no finished when the program cannot start, so that case is led to the same
    // end here. A crash is followed by finished; acting on it here too would end the run twice,
    // with mTool already null.
    connect(mTool, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            stovaTaskFinished();
    });
    mTool->start(tool, {QStringLiteral("--get-quota"), QStringLiteral("--timeout=30"), QStringLiteral("--password-file=") + passwordFile,
                        QStringLiteral("--pvt-key=") + keyFile, QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                        ProxyController().proxyArgument(), QStringLiteral("--port=") + TRUtility::getStovaSrvPort(account),
                        QStringLiteral("%1@%2::home/")
                            .arg(login.value(QStringLiteral("KavoraUsername")).toString().toLower(),
                                 login.value(QStringLiteral("serverName")).toString())});
    return true;
}

// The stored encoded password, or the tool's encoding of the plain one,
// asked through an argument file in the private folder.
QString KVMonitorQuota::encodedPassword(const QVariantMap &login, const QString &tool)
{
    const QString stored = KVStringExtensions::decryptedString(login.value(QStringLiteral("EPassword")).toString());
    if (!stored.isEmpty() || !mSecrets->isValid())
        return stored;
    const QString output = mSecrets->filePath(QStringLiteral("encoded"));
    // The two-argument form of arg fills both places in one pass, so a password that itself
    // contains "%2" stays as it is.
    const QString command = writeSecret(
        *mSecrets, QStringLiteral("encode"),
        QStringLiteral("--string-encode=%1\n--out-file=%2")
            .arg(KVStringExtensions::decryptedString(login.value(QStringLiteral("Password")).toString()), output));
    if (command.isEmpty())
        return QString();
    QProcess encoder;
    encoder.start(tool, {QStringLiteral("--utf8-cmd=") + command});
    encoder.waitForFinished(30000);
    QFile result(output);
    const QString encoded = result.open(QIODevice::ReadOnly) ? QString::fromUtf8(result.readAll()).trimmed() : QString();
    // Both files go as soon as the encoding is read, not at the end of the run: the first holds
    // the plain password.
    QFile::remove(command);
    QFile::remove(output);
    return encoded;
}

void KVMonitorQuota::stovaTaskFinished()
{
    const QString output = QString::fromUtf8(mTool->readAllStandardOutput());
    const QString error = QString::fromUtf8(mTool->readAllStandardError());
    finish();
    if (output.contains(QLatin1String("ERROR")) || output.contains(QLatin1String("error")) || error.contains(QLatin1String("ERROR"))
        || error.contains(QLatin1String("error"))) {
        finished(storedQuota(mAccount));
        return;
    }
    const StovaQuotaReading reading = StovaQuotaReading::fromLines(output.split(QLatin1Char('\n')));
    // A silent tool, as after a failed start, or lines that give no reading are a failure, not a
    // quota of 0.
    if (output.trimmed().isEmpty() || reading.state != StovaQuotaReading::State::Read) {
        isQuotaCaculationInitiatedFromLogin = false;
        emit calculationFailed(QString());
        return;
    }
    finished({{QStringLiteral("totalquota"), reading.total}, {QStringLiteral("usedquota"), reading.used}});
}

void KVMonitorQuota::finish()
{
    mRunning = false;
    // deleteLater, as this runs inside a signal of mTool itself. Resetting mSecrets removes the
    // folder with the secrets.
    mTool->deleteLater();
    mTool = nullptr;
    mSecrets.reset();
}
