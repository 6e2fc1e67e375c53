#include "CommonSources/LogPage/LogRecord.h"

bool LogRecord::setField(const QString &name, const QString &value)
{
    QString LogRecord::*const fields[] = {&LogRecord::datetime, &LogRecord::uname,   &LogRecord::files,
                                          &LogRecord::filesinsync, &LogRecord::status, &LogRecord::duration,
                                          &LogRecord::optype,   &LogRecord::content, &LogRecord::lpath,
                                          &LogRecord::logfile,  &LogRecord::logname};
    static const char *const names[] = {"datetime", "uname",   "files", "filesinsync", "status", "duration",
                                        "optype",   "content", "lpath", "logfile",     "logname"};
    for (size_t i = 0; i < std::size(names); ++i) {
        if (name == QLatin1String(names[i])) {
            this->*fields[i] = value;
            return true;
        }
    }
    return false;
}
