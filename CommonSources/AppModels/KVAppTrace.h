#pragma once
#include <QString>

// The application-interface trace of the desktop user: "<date> : <message> \n"
// lines appended at once to the file of key "UserAppInterfaceTraceFilePath"
// in the user's own log folder (the daemon keeps its traces in the system
// log folder, which the user cannot write). A trace that has grown to
// TRLogger::kLogSizeCap bytes is emptied after the line is written, unless
// logs are to be retained (KVRetainSettings). Safe from any thread. Secrets
// never go here: callers trace names, states and messages only.
class KVAppTrace
{
public:
    KVAppTrace() = delete;
    static void log(const QString &message);
    static QString path();
};
