#pragma once
#include "CommonSources/Utility/DailyLogIndex.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Reads the records of one daily log index file (DailyLogIndex), the one
// reader of that format for every program. Each "<record>" text is read on
// its own: a damaged one (cut off before the next record or the end, broken
// markup, characters XML does not allow) is skipped and counted, and the
// records around it are kept. Text between records (empty lines, junk) is
// not looked at, nor is the text of CDATA sections and comments when the
// records are sought, so a well-formed file reads as an XML parser reads it.
// Element names are kept as written; their text is read whether it stands
// in a CDATA section or not.
//
// A record's "logfile" names its session log. Every writer puts there the
// absolute path of a file in the home of the user whose index it is (the
// index lies in that home too), so the home a path is read against is that
// user's: a path that is empty, names an existing file or already lies in
// that home stays as written; any other (an index brought from another
// computer, or one written when the home was elsewhere) is read as a path
// inside that home. Never the reading program's own home: the daemon reads
// every user's index as root.
class LogIndexReader
{
public:
    explicit LogIndexReader(const QByteArray &data);

    // The intact records in file order.
    const QList<LogRecordElements> &records() const { return mRecords; }
    int damagedCount() const { return mDamaged; }
    // Whether the whole file is a well-formed document.
    bool isWellFormed() const { return mWellFormed; }
    // The trace line of a file with damaged records ("Log index <name>:
    // skipped <n> damaged record(s), read <m>", m being the records the
    // reader took); empty when none was damaged.
    QString traceLine(const QString &indexName, qsizetype read) const;

    // Each "<record>" text in turn: where it starts in the text, its length
    // (0 when cut off) and its elements, none when it is damaged. For a
    // writer that takes one record out and leaves every other byte as it is.
    using Visit = std::function<void(qsizetype start, qsizetype length, const std::optional<LogRecordElements> &record)>;
    static void forEachRecord(const QString &text, const Visit &visit);

    static QString resolvedLogFile(const QString &path, const QString &homeFolder);
    // The element's text as a reader of the record takes it: a "logfile"
    // resolved against the home, any other as written.
    static QString valueOf(const LogRecordElement &element, const QString &homeFolder);

private:
    QList<LogRecordElements> mRecords;
    int mDamaged = 0;
    bool mWellFormed = false;
};
