#pragma once
#include "LogNode.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace kavora::daemon {

// Reads one daily log index file into its records, at construction, on the
// caller's thread. Element names are matched in lower case; text inside
// CDATA sections is read like any other text. A log file path that names a
// missing file outside every home folder is taken as relative to the
// daemon's home folder.
class LogParseOperation
{
public:
    LogParseOperation(const QByteArray &data, QObject *master);

    // The records, oldest first; none after a parse error.
    std::optional<QList<LogNode>> parsedData() const;
    // The complete records read before a parse error (all of them when the
    // data is well-formed).
    QList<LogNode> recordsRead() const { return mRecords; }
    void startParse() {}
    QObject *master() const { return mMaster; }
    QByteArray xmlData() const { return mXmlData; }

    static QString resolvedLogFilePath(const QString &path);

private:
    void parse();

    QPointer<QObject> mMaster;
    QByteArray mXmlData;
    QList<LogNode> mRecords;
    bool mWellFormed = false;
};

} // namespace kavora::daemon
