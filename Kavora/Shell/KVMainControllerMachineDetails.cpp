// The report of this computer to the account web service after a sign-in:
// its name, identifier, system and application versions, so that the
// account's device list on the web stays current.
#include "Kavora/Shell/KVMainController.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>

namespace {

constexpr int kMachineDetailsDays = 30;
const QString kInstalledTime = QStringLiteral("AppInstalledTime");

QString installedTimePath()
{
    return KVAppUser::homePath(QStringLiteral("InstalledTimeFilePath"));
}

} // namespace

bool KVMainController::shouldUpdateMachineDetails(const QDateTime &now)
{
    QVariantMap installed = PropertyList::readFile(installedTimePath()).toMap();
    const QDateTime since = installed.value(kInstalledTime).toDateTime();
    if (!since.isValid() || since.date().daysTo(now.date()) < kMachineDetailsDays)
        return false;
    installed.insert(kInstalledTime, now);
    if (!PropertyList::writeFile(installedTimePath(), installed))
        KVAppTrace::log(QStringLiteral("The installed time could not be written to %1").arg(installedTimePath()));
    return true;
}

void KVMainController::noteInstalledTime()
{
    if (!QFile::exists(installedTimePath()))
        PropertyList::writeFile(installedTimePath(), QVariantMap{{kInstalledTime, QDateTime::currentDateTime()}});
}

QByteArray KVMainController::machineDetailsBody(const QStringList &values)
{
    static const char *const names[] = {"username", "password", "device_name", "device_id", "enabled", "os", "version"};
    QByteArray body;
    for (int i = 0; i < values.size() && i < int(std::size(names)); ++i) {
        // Every value is escaped: a password holding "&" or "=" must stay
        // one field, not end the form early.
        body += (i ? "&" : "") + QByteArray(names[i]) + '=' + QUrl::toPercentEncoding(values.at(i));
    }
    return body;
}

void KVMainController::updateUserMachineDetails()
{
    KVAppTrace::log(QStringLiteral("updating User Machine Details"));
    const QString password = KVStringExtensions::decryptedString(mUserDetails.value(QStringLiteral("KavoraPassword")).toString());
    const QByteArray body = machineDetailsBody({mAccountUserName, password, TRUtility::currentMachineName(), TRUtility::machineID(),
                                                QStringLiteral("1"), QStringLiteral("Linux %1").arg(TRUtility::MacOSVersionWithBugfix()),
                                                QStringLiteral(KAVORA_VERSION)});
    const QNetworkRequest request =
        ScriptURLConnection::formRequest(KVAppSettings::serviceURL(QStringLiteral("/cgi-bin/update_user_device_info.cgi")));
    // The reply says nothing the application acts on; the request only has
    // to be made, without holding the window's thread.
    auto *connection = new ScriptURLConnection(request, body, request, this);
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, connection, &QObject::deleteLater);
    connect(connection, &ScriptURLConnection::connectionFailedWithError, connection, [connection](const QString &error) {
        KVAppTrace::log(QStringLiteral("The machine details were not reported: %1").arg(error));
        connection->deleteLater();
    });
    connection->startLoading();
}

void KVMainController::reportMachineDetailsAfterSignIn(bool firstTime)
{
    noteInstalledTime();
    if (!mIsStova)
        return;
    const QString marker = KVAppUser::homePath(QStringLiteral("UpdateUserMachineDetails"));
    // The 30-day check runs whatever the other reasons, so its date moves on.
    const bool due = shouldUpdateMachineDetails();
    if (QFile::exists(marker) || due || firstTime) {
        updateUserMachineDetails();
        QFile::remove(marker);
    }
}
