#pragma once
#include "CommonSources/LogPage/LogRecord.h"

#include <QByteArray>
#include <QString>

// The log page's reading of one daily log index file, through the shared
// reader (LogIndexReader): a damaged record is skipped with a line in the
// application's trace and the records around it are kept. Within a file the
// first record of each operation code and start time is kept; a repeat is
// dropped.
namespace kavora::app::LogParseOperation {

QList<LogRecord> parse(const QByteArray &data, const QString &fileName);

// The record's session log read against the user's home (the reader's rule).
QString resolvedLogFile(const QString &path);

// One operation: the same code, start time and session log.
bool sameRecord(const LogRecord &a, const LogRecord &b);

// Takes the record out of an index file of the folder, holding the lock
// every writer of the index takes on the folder; the file goes when no
// record is left. Other records, damaged ones included, stay as written.
bool removeRecord(const QString &folder, const QString &fileName, const LogRecord &record);

// Adds records to an index file of the folder (made when missing), under
// the same lock; a file that is no index is left as it is (false).
bool appendRecords(const QString &folder, const QString &fileName, const QList<LogRecord> &records);

} // namespace kavora::app::LogParseOperation
