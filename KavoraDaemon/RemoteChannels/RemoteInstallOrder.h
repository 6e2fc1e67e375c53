#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

// An order to install the newest release: the dashboard's start-stop
// "install", its software-update order for listed machines. The daemon runs
// nothing on such an order: it asks the profile's monitor for its update
// check, and the package that check downloads is installed only when its
// signature verifies and it is newer than the installed release (the
// daemon's "UpdateOrder" check). Root starts no monitor in a user's
// session; without a running monitor the order waits for the monitor's
// own daily check.
namespace RemoteInstallOrder {

using Trace = std::function<void(const QString &line)>;

// A software-update order ("value" 1, "machines" a comma-separated list of
// unique names, machine id and machine name joined by "_"): handed to the
// monitor when the list names this computer, else traced.
void processMachineInfoForInstall(const QVariantMap &order, const QString &user, const QString &profile, const Trace &trace);
// The same order from the dashboard's propagated configuration: "value" 1
// limits it to the listed machines; otherwise an "install" key orders the
// installation on every computer it reaches.
void processMachineInfoForInstallFromPropagation(const QVariantMap &order, const QString &user, const QString &profile,
                                                 const Trace &trace);
// Asks the profile's monitor for the remote installation.
void executeInstallOperation(const QString &user, const QString &profile, const Trace &trace);

} // namespace RemoteInstallOrder
