// The dashboard deleted this computer for one account and profile: that
// account's work and remote management stop on the profile, its sign-in
// and backup-set files go, and its programs are told to sign out. Other
// accounts of the machine keep everything.
#include "KavoraDaemonController.h"

#include "ConnectedChannels.h"
#include "KVProfileAccess.h"
#include "KavoraDaemonControllerCoreOperations.h"
#include "PropertyList.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"
#include "UserDS.h"

#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace {

constexpr int kOperationChecks = 10;

int loginType(const QVariantMap &login)
{
    const QString type = login.value(QStringLiteral("LoginType")).toString();
    return type == QLatin1String("LoginTypeSSO") ? 1 : type == QLatin1String("LoginTypeGoogle") ? 2 : 0;
}

} // namespace

void KavoraDaemonController::stopAllOperationOnMachineDeleteForUser(const QString &user, const QString &profile, const QVariantMap &data)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const QString home = homeOf(profile);
    if (data.isEmpty() || !TRUtility::isPlainName(user) || home.isEmpty() || !access.canActAsUser())
        return;
    const auto remoteTrace = [](const QString &line) { TRBackupProgressLogger::progressLogger()->logRemoteTrace(line, true); };
    remoteTrace(QStringLiteral("Delete Computer Request handled for User:%1  Profile: %2 Content:%3")
                    .arg(user, profile, QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact))));
    // The profile's files are touched with its user's rights only.
    {
        const KVProfileAccess::Scope scope(access);
        QVariantMap record = data;
        record.insert(QStringLiteral("loginType"),
                      loginType(PropertyList::readFile(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user})).toMap()));
        const QString list = TRLocalizedPath(QStringLiteral("RemoteManageInfoPath"), {home});
        QVariantList records = PropertyList::readFile(list).toList();
        if (!records.contains(record)) {
            records.append(record);
            PropertyList::writeFile(list, records);
        }
    }
    bool complete = true;
    for (const char *key : {"mid", "pname", "hname", "cname"})
        complete = complete && data.contains(QLatin1String(key));
    if (complete) {
        remoteTrace(QStringLiteral("Stopping and removing connected channel for User:%1 Profile : %2").arg(user, profile));
        stopAllOperationsForUser(user, profile);
    } else {
        remoteTrace(QStringLiteral("Delet computer request is not handled for User:%1 Profile : %2").arg(user, profile));
    }
    {
        const KVProfileAccess::Scope scope(access);
        QFile::remove(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}));
        for (const char *key : {"LoginDetailsFilePath", "BackupsetPath", "LocalBackupsetPath", "DedupBackupsetOrder", "NetworkBackupsetPath"})
            QFile::remove(TRLocalizedPath(QLatin1String(key), {home, user}));
    }
    // The account's locks and taken propagations are root's own files.
    QFile::remove(TRLocalizedPath(QStringLiteral("lockDetailsPath"), {user}));
    const QString taken = TRLocalizedPath(QStringLiteral("WebsockPropagationDetails"), {user});
    if (QFile::exists(taken)) {
        QVariantMap all = PropertyList::readFile(taken).toMap();
        all.remove(profile);
        PropertyList::writeFile(taken, all);
    }
    for (int check = 0; check < kOperationChecks && KavoraDaemonControllerCoreOperations::shared()->doesOperationExistForUser(user, profile); ++check)
        QThread::sleep(1);
    UserDS *registry = UserDS::userDsObject();
    if (const auto hub = registry->connChannelForProfile(profile); hub && hub->userName() == user) {
        hub->setStopOperation(true);
        registry->removeConnChannelsforProfile(profile);
    }
    TRUtility::updateTrustInfoForUser(user, 0);
    const QVariantMap logout{{QStringLiteral("type"), QStringLiteral("logoutOnMachineDelete")},
                             {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), profile}}}};
    sendTCPToClientSpecifiedProfileWithData(logout, 100, profile, user);
    sendData(logout, 1, profile);
    remoteTrace(QStringLiteral("logoutOnMachineDelete message sent to App  on machine Delete for user : %1  profile: %2").arg(user, profile));
}
