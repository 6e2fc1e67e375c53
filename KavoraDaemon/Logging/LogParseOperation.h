#pragma once
#include "KavoraDaemon/Logging/LogNode.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace kavora::daemon {

// Reads one daily log index file into its records, at construction, on the
// caller's thread, through the shared reader (LogIndexReader): element names
// are matched in lower case, text inside CDATA sections is read like any
// other text, and a damaged record is skipped with a line in the daemon's
// trace while the records around it are kept. A record's log file is read
// against the home of the user whose index it is (homeFolder); without one,
// against the daemon's own home. The trace line names the file (indexName).
class LogParseOperation
{
public:
    LogParseOperation(const QByteArray &data, QObject *master, const QString &homeFolder = QString(),
                      const QString &indexName = QString());

    // The records, oldest first, when the whole file is well-formed; none
    // when any of it is damaged (recordsRead has the intact records then).
    std::optional<QList<LogNode>> parsedData() const;
    // The intact records, oldest first, damaged ones skipped.
    QList<LogNode> recordsRead() const { return mRecords; }
    void startParse() {}
    QObject *master() const { return mMaster; }
    QByteArray xmlData() const { return mXmlData; }

    // A log file path read against the daemon's own home.
    static QString resolvedLogFilePath(const QString &path);

private:
    QPointer<QObject> mMaster;
    QByteArray mXmlData;
    QList<LogNode> mRecords;
    bool mWellFormed = false;
};

} // namespace kavora::daemon
