#pragma once
#include <QString>
#include <QVariantMap>

// The storage details the account web service gives for the sync account
// (its storage server by name and address, and its web server), kept in the
// sync details and in the login details, where the engine reads its server
// at its next start.
namespace SyncServerDetails {

// Whether a reply of the service names the account's storage server: it
// says SUCCESS and gives the server's name. Anything else changes nothing,
// so a refused or half answer never leaves the account without a server.
bool usable(const QVariantMap &reply);

// Stores a usable reply: "IP", "UserAtServer" ("<sync user>@<server>::travine"),
// "stovaserver" and "stovawebserver" in the sync details, and the whole of
// them in the login details; a reply without "stovawebsrvr" keeps the web
// server stored. False (nothing written) when the reply is not usable or
// the sync details cannot be read. A server name given also goes into the
// login details' "serverName" in the same write.
bool store(const QVariantMap &reply, const QString &syncDetailsFile, const QString &loginDetailsFile,
           const QString &serverName = QString());

// Held by each of the engine's writers of the sync and login details, on
// whatever thread (store takes it itself): the quota reader stores its
// readings on its own thread, and both writers replace the login details
// whole from the sync details, so two at once could leave the older copy.
// The quota reader's writes under it wait for the disk, and a cycle that
// waits behind them stalls the whole sync: a wait longer than kLongWaitMs
// is traced with the waiter's name and the milliseconds it took.
class WritesHold
{
public:
    static constexpr qint64 kLongWaitMs = 100;

    explicit WritesHold(const QString &waiter);
    ~WritesHold();
    WritesHold(const WritesHold &) = delete;
    WritesHold &operator=(const WritesHold &) = delete;
};

} // namespace SyncServerDetails
