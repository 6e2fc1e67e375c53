#pragma once
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>

class SerialQueue;

// One element of an index record: its name, its text, and whether the text
// is kept in a CDATA section.
struct LogRecordElement
{
    QString name;
    QString value;
    bool cdata = false;
};
using LogRecordElements = QList<LogRecordElement>;

// The daily log index: one small XML file per day (and one for continuous
// backups, one for sync) in the "LOGXML" folder of a session-logs folder,
// with a "record" element per finished operation, oldest first.
//
// Every writer of the program goes through one writer queue, and holds an
// exclusive lock on the LOGXML folder while it reads and replaces a file, so
// two writers (threads, or programs writing through this class) never lose
// or corrupt each other's records. Files are replaced atomically and always
// end with the closing material "\n</records>\n" or "        \n</records>"
// that older writers cut before adding a record. A file that does not parse
// keeps its intact records (LogIndexReader skips the damaged ones); its
// bytes are saved beside it first.
class DailyLogIndex
{
public:
    enum class Variant { Day, ContinuousBackup, Sync };

    static QString folderPath(const QString &sessionLogsFolder);
    // "MM-dd-yyyy.xml", "MM-dd-yyyy_cdp.xml" or "MM-dd-yyyy_sync.xml".
    static QString fileName(const QDate &date, Variant variant);
    static QString filePath(const QString &sessionLogsFolder, const QDate &date, Variant variant);
    // Base name without extension ("MM-dd-yyyy" or "MM-dd-yyyy_cdp").
    static QString logName(const QString &filePath);

    // Element text with "&", "<" and ">" escaped; a CDATA section (split
    // around any "]]>") for the text writers' CDATA elements.
    static QString escaped(const QString &value);
    static QString cdataSection(const QString &value);

    // Adds a record written as text: "<record>...</record>" followed by its
    // closing material (eight blanks, a line feed and "</records>"). With
    // rewriteWhole (continuous backups) the file is written anew holding
    // only this record. False when the text is not a record or nothing could
    // be written.
    static bool appendRecordText(const QString &path, const QString &recordText, bool rewriteWhole);
    // A record as indented text ("<record>" ... "</record>" and a line feed),
    // as the session upload sends it.
    static QString recordText(const LogRecordElements &record);
    // Adds a record as the last element of the document, pretty-printed.
    static bool appendRecord(const QString &path, const LogRecordElements &record, bool rewriteWhole);

    // The intact records of a file's bytes (LogIndexReader), whether the
    // whole is well-formed, and the document text of records.
    static QList<LogRecordElements> readRecords(const QByteArray &data, bool *wellFormed = nullptr);
    static QByteArray documentText(const QList<LogRecordElements> &records);

    static SerialQueue &writerQueue();

private:
    static bool replaceFile(const QString &path, const std::function<QByteArray(const QByteArray &existing,
                                                                                bool existed)> &build);
};
