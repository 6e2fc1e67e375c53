#pragma once
#include <QString>

#include <functional>

// The monitor's web-access switch ("RemoteManage" with "ChannelType"
// "EnableDisable"). The monitor writes or removes the profile's keep-alive
// marker (path key "KeepAlive" in the profile's home) and then tells the
// daemon; the marker, looked at with the profile's rights, says whether
// the bound account's hub serves the dashboard. Account and profile are
// the connection's binding, never the message's.
namespace KVRemoteManageSwitch {

// Whether the profile's keep-alive marker is a plain file of the profile
// user's own (or root's); a link planted there, or a file of anyone else,
// is not one.
bool isRemoteManageOn(const QString &profile, const QString &home);

// Switches the hub of the profile on or off to follow the marker; false
// when the profile has no hub. The dashboard learns the account status
// first; a switch-off stops the hub after a pause, unless the marker is
// back by then, and with it the propagation channel of the hub's account,
// whichever account the hub serves. Switched on while the profile's hub
// serves another account, it asks startForAccount to replace that hub.
// It waits on the dashboard and the pause: call it off the command
// channel's thread.
bool followKeepAlive(const QString &account, const QString &profile, const QString &home,
                     const std::function<void()> &startForAccount);

// Stops the account's propagation channel on the profile's hub, unless
// another profile's hub still serves the account and needs it.
void stopPropagationChannelforUser(const QString &account, const QString &profile);

} // namespace KVRemoteManageSwitch
