#pragma once
#include <QString>

// What a page says of a run's request (a start, pause, resume or stop) that
// the shell could not send: what did not happen ("The local backup was not
// started"), why, and what to do.
QString runRequestNotSentMessage(const QString &what);
