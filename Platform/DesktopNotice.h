#pragma once
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QDBusConnection;

// A desktop notice on a user's own session bus (org.freedesktop.Notifications).
// The root daemon never talks to a user's bus as root: it starts a copy of
// its own program with the user's uid, gid and groups, which connects to
// the bus and asks for the notice ("notifier mode").
namespace DesktopNotice {

// The first argument of the program in notifier mode.
inline constexpr char kNotifierArgument[] = "--desktop-notice";

// The address of the user's session bus, as the user's own session names
// it: the DBUS_SESSION_BUS_ADDRESS of a program the user runs under the
// same root prefix (newest first), else unix:path= the runtime folder's bus
// (/run/user/<uid>/bus, below the root prefix). A socket path must be a socket of the
// user's; empty when none is found.
QString sessionBusAddress(uid_t uid);

// Shows the notice to the user; waits at most 15 seconds. False with a
// message when the user or the bus is missing or the notice was not taken.
bool show(const QString &userName, const QString &applicationName, const QString &title, const QString &body,
          QString *error = nullptr);

// Asks the notice server on that bus for the notice, as the caller (a
// program of the user's own); false with the bus's message when none took it.
bool notify(const QDBusConnection &bus, const QString &applicationName, const QString &title, const QString &body,
            QString *error = nullptr);

// The body of notifier mode: arguments after the program are the notifier
// argument, the bus address, the application name, the title and the body.
// Returns the process's exit status (0 when the notice was taken).
int notifierMain(int argc, char **argv);

} // namespace DesktopNotice
