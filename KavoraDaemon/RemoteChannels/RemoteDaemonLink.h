#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

// What the remote channels ask of the daemon that runs them, set once at
// the daemon's start (the channels are built below the daemon's controller
// and cannot call it directly). Unset, each does nothing.
class RemoteDaemonLink
{
public:
    RemoteDaemonLink() = delete;

    struct Calls
    {
        // Core-operation details handed to the daemon's framework; called
        // on any thread, the daemon runs them on its main thread.
        std::function<void(const QVariantMap &details)> handOff;
        // A local command message to the programs of a profile: tag 1 its
        // monitor, tag 100 its application.
        std::function<void(const QVariantMap &message, int tag, const QString &profile, const QString &user)> sendToProfile;
        // The account type of a signed-in account (0 when unknown).
        std::function<int(const QString &user)> typeOfUser;
        // Sends an error report about the account of a profile, with no
        // secret of it in the text; empty when sent, else why not. Blocks.
        std::function<QString(const QString &user, const QString &profile, const QVariantMap &request)> sendErrorReport;
        // Whether the dashboard blocked the profile.
        std::function<bool(const QString &profile)> isProfileBlocked;
        // Another computer took over this computer's device of the account
        // (the daemon checks the id against its own): every operation and
        // channel of the account stops.
        std::function<void(const QString &user, const QString &deviceID)> stopAllOperationOnMachineAdopt;
    };

    static void set(Calls calls);
    static void handOff(const QVariantMap &details);
    static void sendToProfile(const QVariantMap &message, int tag, const QString &profile, const QString &user);
    static int typeOfUser(const QString &user);
    static QString sendErrorReport(const QString &user, const QString &profile, const QVariantMap &request);
    static bool isProfileBlocked(const QString &profile);
    static void stopAllOperationOnMachineAdopt(const QString &user, const QString &deviceID);
};
