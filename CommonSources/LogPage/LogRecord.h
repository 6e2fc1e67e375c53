#pragma once
#include <QList>
#include <QMetaType>
#include <QString>

// One finished operation of the daily log index as the log page keeps it:
// the eleven texts the page uses, each empty until read. The daemon's own
// further elements (alert, size, backedupfiles, mpc) are not kept.
struct LogRecord
{
    QString datetime;
    QString uname;
    QString files;
    QString filesinsync;
    QString status;
    QString duration;
    QString optype;
    QString content;
    QString lpath;
    QString logfile;
    QString logname;

    // False for an element name the record does not keep.
    bool setField(const QString &name, const QString &value);
    // A sync session: its log file ends in "_sync".
    bool isSyncNode() const { return logfile.endsWith(QLatin1String("_sync")); }
};

Q_DECLARE_METATYPE(LogRecord)
Q_DECLARE_METATYPE(QList<LogRecord>)
