#pragma once
// What the end-to-end tests use to watch a program that runs beside them:
// they poll its files rather than spin an event loop, so that a channel
// socket read with blocking waits never has its data taken from under it.
#include <QByteArray>
#include <QString>

#include <functional>

// Checks the condition every intervalMs (20 ms) until it holds or timeoutMs
// has passed; returns whether it holds. The time-out only bounds a failing
// test. A check that costs more than a file read (one that starts a client
// program) takes a longer interval.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000, int intervalMs = 20);
// Checks the condition every intervalMs (20 ms) for durationMs; returns
// whether it held each time (false at its first miss). The check that
// nothing more happens after a stop: the duration counts from a sign that
// the program went past the stop, never from the request, so that a slow
// program cannot pass it by not having got there yet.
bool holdsFor(const std::function<bool()> &condition, int durationMs, int intervalMs = 20);
// The content of a file; empty when it cannot be read (yet).
QByteArray readAll(const QString &path);
