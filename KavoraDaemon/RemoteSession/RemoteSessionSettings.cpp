#include "KavoraDaemon/RemoteSession/RemoteSessionSettings.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraDaemon/RemoteChannels/DashboardServerTime.h"
#include "KavoraDaemon/RemoteChannels/DashboardSocketAddress.h"

#include <QVariantMap>

namespace {

int seconds(const QVariantMap &preferences, const char *key, int least, int otherwise)
{
    bool number = false;
    const int value = preferences.value(QLatin1String(key)).toInt(&number);
    return number && value >= least ? value : otherwise;
}

} // namespace

RemoteSessionSettings RemoteSessionSettings::read()
{
    const QVariantMap preferences = PropertyList::readFile(TRLocalizedString(QStringLiteral("DeamonPreferencePath"))).toMap();
    RemoteSessionSettings settings;
    const int port = seconds(preferences, "RemoteManagePort", 1, 443);
    settings.port = QString::number(port > 65535 ? 443 : port);
    const int webSocketPort = seconds(preferences, "RemoteWebSocketPort", 1, 443);
    settings.webSocketPort = QString::number(webSocketPort > 65535 ? 443 : webSocketPort);
    DashboardSocketAddress::setSharedValues(preferences.value(QStringLiteral("DashboardSlashToken")).toString(),
                                            preferences.value(QStringLiteral("DashboardClientId")).toString());
    settings.aliveSeconds = seconds(preferences, "RemoteAliveIntervalSeconds", 1, settings.aliveSeconds);
    settings.browserPollSeconds = seconds(preferences, "RemoteBrowserPollSeconds", 1, settings.browserPollSeconds);
    settings.restartPauseSeconds = seconds(preferences, "RemoteRestartPauseSeconds", 0, settings.restartPauseSeconds);
    settings.tokenRetryPauseSeconds = seconds(preferences, "RemoteTokenRetryPauseSeconds", 0, settings.tokenRetryPauseSeconds);
    settings.refusedTokenPauseSeconds =
        seconds(preferences, "RemoteRefusedTokenPauseSeconds", 0, settings.refusedTokenPauseSeconds);
    settings.channelPauseSeconds = seconds(preferences, "RemoteChannelPauseSeconds", 0, settings.channelPauseSeconds);
    settings.switchOffPauseSeconds = seconds(preferences, "RemoteSwitchOffPauseSeconds", 0, settings.switchOffPauseSeconds);
    settings.adminRegisterSeconds = seconds(preferences, "RemoteAdminRegisterSeconds", 1, settings.adminRegisterSeconds);
    settings.adminPollSeconds = seconds(preferences, "RemoteAdminPollSeconds", 1, settings.adminPollSeconds);
    settings.adminPollTimeoutSeconds = seconds(preferences, "RemoteAdminPollTimeoutSeconds", 1, settings.adminPollTimeoutSeconds);
    settings.adoptRetryPauseSeconds = seconds(preferences, "RemoteAdoptRetryPauseSeconds", 0, settings.adoptRetryPauseSeconds);
    settings.reconnectSeconds = seconds(preferences, "RemoteReconnectSeconds", 1, settings.reconnectSeconds);
    settings.holdBackSeconds = seconds(preferences, "RemoteHoldBackSeconds", 0, settings.holdBackSeconds);
    const auto time = DashboardServerTime::timePermutationFrom(preferences.value(QStringLiteral("DashboardTimePermutation")).toString());
    DashboardServerTime::setTimePermutation(time.value_or(DashboardServerTime::kDefaultTimePermutation));
    return settings;
}
