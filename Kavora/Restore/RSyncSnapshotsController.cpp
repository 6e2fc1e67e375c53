/*
 * Posts the account's login to an enable or disable script and works out the new snapshot state
 * from the reply text. Both switches go through send, which returns once loading has started. The
 * reply later reaches received, which judges it and, on success, flips the state, stores it and
 * emits the matching signal.
 */
#include "Kavora/Restore/RSyncSnapshotsController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RSyncScriptHost.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// The trailing space is part of the stored key: without it, entries already saved would read as
// off.
const QString kShowSnapshotsKey = QStringLiteral("ShowSnapshotsKey ");

// Beside the application's own settings, in the user's configuration folder.
QString statusPath()
{
    return QFileInfo(KVAppUser::homePath(QStringLiteral("AppDefaultSettings"))).dir().filePath(QStringLiteral("SnapshotStatus.plist"));
}

// The stored state is filed under this name, while the login sent to the script comes from
// LoginValidator and can differ for a mapped account.
QString accountUser(const QVariantMap &userDetails)
{
    return userDetails.value(QStringLiteral("Username")).toString();
}

} // namespace

RSyncSnapshotsController::RSyncSnapshotsController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails), mSnapShotsStatus(FetchSnapshotStatusForUser(accountUser(userDetails)))
{
}

bool RSyncSnapshotsController::FetchSnapshotStatusForUser(const QString &user)
{
    return PropertyList::readFile(statusPath()).toMap().value(user).toMap().value(kShowSnapshotsKey).toBool();
}

bool RSyncSnapshotsController::SetSnapShotStatusTo(bool on, const QString &user)
{
    QVariantMap all = PropertyList::readFile(statusPath()).toMap();
    // The user's existing entry is changed rather than replaced, so its other keys survive; a user
    // without one starts from an empty map.
    QVariantMap entry = all.value(user).toMap();
    entry.insert(kShowSnapshotsKey, on);
    all.insert(user, entry);
    QString error;
    QDir().mkpath(QFileInfo(statusPath()).path());
    if (PropertyList::writeFile(statusPath(), all, &error))
        return true;
    KVAppTrace::log(QStringLiteral("The snapshot state could not be saved: %1").arg(error));
    return false;
}

QString RSyncSnapshotsController::failureOfReply(const QString &reply)
{
    if (!reply.contains(QLatin1Char('N')))
        return {};
    // "OK" has no N and has passed already; "NO" (2 characters) gets the text about the account,
    // "NOT DONE" (8) the general one.
    if (reply.size() < 6)
        return QStringLiteral("Snapshots are not configured for this account. Please contact support at %1.")
            .arg(TRLocalizedString(QStringLiteral("SupportMailAddress")));
    return QStringLiteral("Failed to enable/disable 'Snapshots'. Try again later.");
}

void RSyncSnapshotsController::enableSnapshots()
{
    send(QStringLiteral("/cgi-bin/enable_snapshots"));
}

void RSyncSnapshotsController::disableSnapshots()
{
    send(QStringLiteral("/cgi-bin/disable_snapshots"));
}

void RSyncSnapshotsController::send(const QString &script)
{
    const RSyncScriptHost account(mUserDetails);
    // The scripts are on the application host, tried last on the web host.
    const QString appHost = QString(account.webServerIP()).replace(QLatin1String("web"), QLatin1String("app"));
    // A host named "web5" gives "app5" here; a name without "web" stays as it is, and both
    // requests then go to the same host.
    const QNetworkRequest request = RSyncScriptHost::scriptRequest(appHost, script);
    const QNetworkRequest retry = RSyncScriptHost::scriptRequest(account.webServerIP(), script);
    // The mapped account's name goes with its own password: the typed one
    // belongs to the sign-in name, and the server refuses the mixed pair.
    const auto [name, password] = LoginValidator::accountLogin(mUserDetails);
    // Encoding keeps a "&" or "=" in the password from splitting the form: "a&b" is sent as
    // "a%26b".
    const QByteArray body = "USER=" + QUrl::toPercentEncoding(name) + "&PASSWORD=" + QUrl::toPercentEncoding(password);
    auto *connection = new ScriptURLConnection(request, body, retry, this);
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this, [this, connection](const QByteArray &data) {
        // Deleted later, not at once, because the connection is still emitting the signal that
        // runs this handler.
        connection->deleteLater();
        received(QString::fromUtf8(data));
    });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [this, connection](const QString &error) {
        connection->deleteLater();
        emit RSyncSnapShotsOperationDidFailWithError(error, this);
    });
    connection->startLoading();
    emit RSyncSnapShotsOperationDidStart(this);
}

// The new state follows from the old one, whichever script was asked.
void RSyncSnapshotsController::received(const QString &reply)
{
    if (const QString failure = failureOfReply(reply); !failure.isEmpty()) {
        mSnapShotsStatus = false;
        emit RSyncSnapShotsOperationDidFailWithError(failure, this);
        return;
    }
    mSnapShotsStatus = !mSnapShotsStatus;
    // A failed save is only logged: the signal below still goes out, as the service has made the
    // switch.
    SetSnapShotStatusTo(mSnapShotsStatus, accountUser(mUserDetails));
    if (mSnapShotsStatus)
        emit RSyncSnapshotsEnabledSuccessfully(this);
    else
        emit RSyncSnapshotsDisabledSuccessfully(this);
}
