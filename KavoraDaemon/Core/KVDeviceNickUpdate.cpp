/*
 * Renames the account's device at the storage service with one run of the storage tool, and
 * returns an empty string or the reason for the failure. The steps build on each other: the user's
 * home and rights, the login details, the device id, the work folder, the password and then the
 * run. When one of these cannot be had, the call ends before the tool starts.
 */
#include "KavoraDaemon/Core/KVDeviceNickUpdate.h"

#include "KavoraDaemon/Enumeration/KVAccountToolRun.h"
#include "KavoraDaemon/Enumeration/KVToolProxy.h"
#include "KavoraDaemon/Foundations/KVLoginAccountName.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/Core/UserDS.h"
#include "Platform/UserDatabase.h"

#include <QMutex>
#include <QSysInfo>

namespace KVDeviceNickUpdate {

QString invokeMPCNameUpdateCommand(const QString &name, const QString &account, const QString &profile)
{
    // The settings page and the dashboard may rename at once, each on a
    // worker: the runs share the profile's work folder, so one at a time.
    static QMutex oneRun;
    // Held until the function returns, so the next rename waits until this one's output has been
    // read. The one mutex serves all profiles, so renames of different users wait for each other
    // too.
    const QMutexLocker lock(&oneRun);
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    // The account becomes part of the work folder's path below, so it has to be a plain name.
    if (home.isEmpty() || !access.canActAsUser() || !TRUtility::isPlainName(account))
        return QStringLiteral("The profile %1 cannot run the storage tool.").arg(profile);
    QVariantMap login;
    {
        // The user's rights are needed only for the login details in the home; the device file
        // further down is read after this scope has ended.
        const KVProfileAccess::Scope scope(access);
        login = KVLoginAccountName::detailsForAccount(home, account);
    }
    if (login.isEmpty())
        return QStringLiteral("The profile %1 is not signed in to the account.").arg(profile);
    const QString device =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {account})).toMap().value(QStringLiteral("device_id")).toString();
    if (device.isEmpty())
        return QStringLiteral("The account has no device on this computer.");
    KVAccountToolRun run(home + TRLocalizedString(QStringLiteral("ApplicationSupportFolderPath")) + QLatin1Char('/') + account
                             + QStringLiteral("/NickUpdate/"),
                         login, access);
    // Has to come before the arguments are put together, since the output, the error text and the
    // password pass through this folder.
    if (!run.prepare())
        return QStringLiteral("The storage tool's work folder could not be made.");
    const QString output = run.workFolder() + QStringLiteral("nickUpdate_OutData.txt");
    const QString errors = run.workFolder() + QStringLiteral("nickUpdate_ErrorData.txt");
    const QString password = run.passwordArgument();
    if (password.isEmpty())
        return QStringLiteral("The account's password could not be handed to the storage tool.");
    QStringList arguments{QStringLiteral("--nick-update"), QStringLiteral("--xml-output"), QStringLiteral("--encode"), password};
    // Unlike the password, the private key may be missing; its argument is then left out instead
    // of being passed on empty.
    if (const QString key = run.privateKeyArgument(); !key.isEmpty())
        arguments << key;
    // Empty when no port is known for the profile; the argument then carries 443, the standard
    // HTTPS port.
    const QString port = UserDS::userDsObject()->getStovaSrvPort(profile);
    arguments << QStringLiteral("--nick-name=") + name << QStringLiteral("--os=Linux ") + QSysInfo::kernelVersion()
              << QStringLiteral("--device-id=") + device << KVToolProxy::addressOnlyArgument()
              << QStringLiteral("--port=") + (port.isEmpty() ? QStringLiteral("443") : port) << QStringLiteral("--o=") + output
              << QStringLiteral("--e=") + errors << run.remoteArgument();
    const KVAccountToolRun::Result result = run.run(TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")), arguments, output, errors);
    if (!result.errors.isEmpty())
        return result.errors;
    // A run without error text is not enough: the output has to mention nick_name, or the rename
    // counts as not taken and the caller keeps the old name.
    return result.output.contains(QLatin1String("nick_name")) ? QString() : QStringLiteral("The storage service did not take the name.");
}

} // namespace KVDeviceNickUpdate
