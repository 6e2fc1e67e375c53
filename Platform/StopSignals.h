#pragma once

class QCoreApplication;

// SIGTERM, SIGINT and SIGHUP end the application's event loop cleanly, so that
// what runs after exec() (and every aboutToQuit handler) still runs: the
// handler only writes to a socket pair whose other end the loop watches.
// Call once, from the main thread, after the application object exists.
bool quitOnStopSignals(QCoreApplication &app);
