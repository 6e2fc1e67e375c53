#pragma once
#include <QString>

// The daemon's remote-management settings (daemon preference file, which is
// root's): the dashboard's port ("RemoteManagePort", 443), the seconds of
// the alive push ("RemoteAliveIntervalSeconds", 25), of the browser poll
// ("RemoteBrowserPollSeconds", 10), of the pause before a hub is rebuilt
// ("RemoteRestartPauseSeconds", 10) and between token attempts
// ("RemoteTokenRetryPauseSeconds", 120), after a second refused token
// ("RemoteRefusedTokenPauseSeconds", 120), between the passes of a
// browser's long-poll channels ("RemoteChannelPauseSeconds", 5), and the
// rearrangement of the server-time token ("DashboardTimePermutation"),
// which the dashboard shares.
struct RemoteSessionSettings
{
    QString port = QStringLiteral("443");
    // The WebSocket flow's connections ("RemoteWebSocketPort"); the values
    // of their paths and headers are shared with the dashboard as well
    // ("DashboardSlashToken", "DashboardClientId").
    QString webSocketPort = QStringLiteral("443");
    int aliveSeconds = 25;
    int browserPollSeconds = 10;
    int restartPauseSeconds = 10;
    int tokenRetryPauseSeconds = 120;
    // The token advances by this many seconds every this many seconds.
    int clockStepSeconds = 10;
    // A second refusal of the token waits this long before the refresh.
    int refusedTokenPauseSeconds = 120;
    int channelPauseSeconds = 5;
    // The web-access switch-off leaves the dashboard this long to read the
    // account status before the hub stops ("RemoteSwitchOffPauseSeconds").
    int switchOffPauseSeconds = 10;
    // An administrator channel registers its sub-accounts this often
    // ("RemoteAdminRegisterSeconds") and polls its parent's group after
    // every answer this long ("RemoteAdminPollSeconds").
    int adminRegisterSeconds = 120;
    int adminPollSeconds = 20;
    // A group poll not answered in this long ("RemoteAdminPollTimeoutSeconds")
    // is given up, and the next one follows after the usual pause: a
    // service can lose a request, and the channel must not wait on it.
    int adminPollTimeoutSeconds = 100;
    // A device record that got no answer goes again after this long
    // ("RemoteAdoptRetryPauseSeconds"), five attempts in all.
    int adoptRetryPauseSeconds = 180;
    // A WebSocket channel the dashboard dropped connects again after this
    // long ("RemoteReconnectSeconds").
    int reconnectSeconds = 10;
    // A daemon started again soon after its last start holds remote
    // management back this long ("RemoteHoldBackSeconds").
    int holdBackSeconds = 120;

    // Read afresh; the token's rearrangement is applied as a side effect
    // (a value that is not a rearrangement keeps the default).
    static RemoteSessionSettings read();
};
