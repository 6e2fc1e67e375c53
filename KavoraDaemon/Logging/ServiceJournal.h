#pragma once
#include <QString>

// What an administrator needs to know of the daemon, in plain words, one
// line each on standard error: the journal, where systemd runs it. The
// trace files keep their own, fuller lines beside these: the service's
// start and stop, why a start failed, each operation's start and end, and
// the peers the command channel refused.
namespace ServiceJournal {

// Writes the line whole (never interleaved with another thread's).
void say(const QString &line);

// A line of a kind that a flood repeats (a refused connection): at most
// ten of a kind a minute reach the journal; the next one said after that
// minute tells how many were left out.
void sayOften(const QString &kind, const QString &line);

// "online backup", "local restore", ... for an operation's detailed type.
QString operationKind(int detailedType);
// "started by the user", "scheduled", "continuous" for a start type.
QString startKind(int startType);

} // namespace ServiceJournal
