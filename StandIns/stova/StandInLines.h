#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

using StandInAttributes = QList<QPair<QString, QString>>;

// One transfer report: a file in progress or done.
struct StandInTransfer
{
    qint64 offset = 0;            // bytes of this file moved so far
    qint64 size = 0;              // the file's size
    qint64 totalTransferred = 0;  // bytes moved by the run so far
    qint64 totalSize = 0;         // bytes of the files the run has met so far
    qint64 cumulative = 0;        // bytes of the files the run has finished
    int percent = 0;
    double bytesPerSecond = 0;
    qint64 remainingSeconds = 0;
    QString type;                 // "FULL", "INCREMENTAL" or "SYNC"
    QString name;
    StandInAttributes extra;      // further attributes of the XML form
};

// The shapes of the tool's output lines.
namespace StandInLines {

// <item name="value" ... /> with the values XML-escaped; every attribute is
// followed by a blank, so readers that end an attribute at a blank or at
// "/>" see all of them.
QString xmlItem(const StandInAttributes &attributes);
QString escape(const QString &value);

// [column][column]...
QString flat(const QStringList &columns);
// A number right-aligned in 15 characters, as the flat columns carry it.
QString padded(qint64 value);

// Transfer line: the XML form, or the flat form of ten columns (offset,
// size, tottrf_sz, tot_sz, cum_size, per, rate_trf, remain_time, trf_type,
// fname; the numbers padded, the texts as they are), always at least 76
// characters long. Appended to a line of UTF-8 bytes, without its line
// feed: the line of every file goes out this way, so it is built in place.
void appendTransfer(QByteArray &line, const StandInTransfer &transfer, bool xml);

// "yyyy-MM-dd HH:mm:ss" in UTC.
QString time(qint64 secondsSinceEpoch);

} // namespace StandInLines
