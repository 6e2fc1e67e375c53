#include "KavoraDaemon/Scheduler/KavoraUploadRateCheck.h"

#include "Platform/AtomicFile.h"
#include "Platform/KVProfileAccess.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "KavoraDaemon/Enumeration/KVToolProxy.h"
#include "KavoraDaemon/Scheduler/KavoraStorageToolRun.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/StovaLib/UploadRateLine.h"
#include "Platform/UserDatabase.h"

#include <QDir>

KavoraUploadRateCheck::KavoraUploadRateCheck(const QString &user, const QString &profile, int accountType)
    : mUser(user), mProfile(profile), mAccountType(accountType)
{
}

QStringList KavoraUploadRateCheck::toolArguments(const QString &user, const QVariantMap &login)
{
    const auto text = [&login](const char *key) { return login.value(QLatin1String(key)).toString(); };
    const bool defaultKey = text("EncType").compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) == 0;
    QStringList arguments{QStringLiteral("--trf-uprate"), QStringLiteral("--trf-time=10"), QStringLiteral("--xml-output"),
                          QStringLiteral("--encode"),
                          QStringLiteral("--password-file=") + KVStringExtensions::decryptedString(text("EPassword")),
                          defaultKey ? QString() : QStringLiteral("--pvt-key=") + TRUtility::privateKeyEncodedStringForUser(user),
                          KVToolProxy::addressOnlyArgument(), KavoraStorageToolRun::portOption(login),
                          QStringLiteral("%1@%2::home/").arg(user.toLower(), text("serverName"))};
    arguments.removeAll(QString());
    return arguments;
}

std::optional<QString> KavoraUploadRateCheck::rateFromOutput(const QString &output)
{
    return UploadRateLine::rateFromOutput(output);
}

bool KavoraUploadRateCheck::fetchAndUpdateUploadTransferRate()
{
    TRBackupProgressLogger *logger = TRBackupProgressLogger::progressLogger();
    const QString home = UserDatabase::homeDirectoryForUser(mProfile);
    const QVariantMap login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, mUser})).toMap();
    const auto failed = [&](const QString &why) {
        logger->logScheduleTrace(QStringLiteral("Error in fetching bandwidth upload rate%1").arg(why), true);
        return false;
    };
    if (home.isEmpty() || login.value(QStringLiteral("EPassword")).toString().isEmpty()
        || login.value(QStringLiteral("serverName")).toString().isEmpty())
        return failed(QStringLiteral(": the login details hold no password or no server"));
    const QString folder = TRLocalizedPath(QStringLiteral("UserFolder"), {home, mUser}) + QStringLiteral("/Operation/UploadRate");
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    bool prepared = false;
    {
        const KVProfileAccess::Scope scope(access);
        prepared = scope.isActive() && QDir().mkpath(folder);
    }
    if (!prepared)
        return failed(QStringLiteral(": the work folder %1 could not be made").arg(folder));
    QString error;
    const QString output = KavoraStorageToolRun::run(KavoraStorageToolRun::toolPath(mAccountType), toolArguments(mUser, login),
                                                     folder + QStringLiteral("/ArgData.txt"), mProfile, login, &error);
    const std::optional<QString> rate = rateFromOutput(output);
    if (!rate)
        return failed(QStringLiteral(": %1").arg(error.isEmpty() ? QStringLiteral("no upload rate in the answer") : error));
    bool written = false;
    {
        const KVProfileAccess::Scope scope(access);
        written = scope.isActive()
                  && AtomicFile::write(TRLocalizedPath(QStringLiteral("BandwidthRate"), {home, mUser}), rate->toUtf8());
    }
    if (!written)
        return failed(QStringLiteral(": the rate file could not be written"));
    logger->logScheduleTrace(QStringLiteral("Upload rate of %1 measured: %2 KB/s").arg(mUser, *rate), true);
    return true;
}
