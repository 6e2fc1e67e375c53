/*
 * Builds the list of session logs from file names, reading no file's content. Each folder is
 * scanned one level deep, entryOf turns every name found into a description and a start time, and
 * the result is sorted newest first. Nothing is cached, so each reload shows the folders as they
 * are at that moment.
 */
#include "KavoraMonitor/Logs/KVSessionLogList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QDateTime dateOfName(const QString &text)
{
    // The whole text must fit a format: "03-05-2024-14-07" fails the first and is read by the
    // second as 14:07:00. Text that fits neither gives an invalid date.
    for (const QString &format : {QStringLiteral("MM-dd-yyyy-HH-mm-ss"), QStringLiteral("MM-dd-yyyy-HH-mm")}) {
        const QDateTime date = QDateTime::fromString(text, format);
        if (date.isValid())
            return date;
    }
    return QDateTime();
}

// "sync-up" -> "Sync-Up".
QString capitalised(const QString &kind)
{
    QStringList words = kind.split(QLatin1Char('-'));
    // Two dashes in a row, or one at an end, give an empty word, which has no first letter to
    // change.
    for (QString &word : words)
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    return words.join(QLatin1Char('-'));
}

// "<description> <date>"; a name that starts with the blank takes the
// description given (its folder's name), or for a sync log the direction
// after its date.
KVSessionLogList::Entry entryOf(const QDir &folder, const QString &name, const QString &folderDescription)
{
    // The first blank ends the description and the next one ends the date. A name without a blank
    // is all description and gets an invalid date.
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    const QString description = blank < 0 ? name : name.left(blank);
    const QString date = blank < 0 ? QString() : name.mid(blank + 1).section(QLatin1Char(' '), 0, 0);
    // For " 03-05-2024_sync.sync-up" the mark is found at 10: the 10 characters before it are the
    // day, and what follows its 6 characters, "sync-up", becomes "Sync-Up".
    const qsizetype sync = date.indexOf(QLatin1String("_sync."));
    if (description.isEmpty() && sync > 0) {
        // A day's sync log grows with each run of the day: it is listed by
        // its last run.
        const QDateTime day = dateOfName(date.left(sync) + QStringLiteral("-00-00-00"));
        const QDateTime written = QFileInfo(folder.filePath(name)).lastModified();
        // The file's time counts only if it falls on the day in the name; a file changed on a
        // later day is listed at midnight of its own day.
        return {folder.filePath(name), capitalised(date.mid(sync + 6)), written.date() == day.date() ? written : day};
    }
    return {folder.filePath(name), description.isEmpty() ? folderDescription : description, dateOfName(date)};
}

QList<KVSessionLogList::Entry> newestFirst(QList<KVSessionLogList::Entry> entries)
{
    // Logs with equal start times keep the order in which they were read.
    std::stable_sort(entries.begin(), entries.end(), KVSessionLogList::sortByDate);
    return entries;
}

} // namespace

namespace KVSessionLogList {

bool sortByDate(const Entry &a, const Entry &b)
{
    return b.startTime < a.startTime;
}

QList<Entry> reloadSessionLogs(const QStringList &folders)
{
    QList<Entry> entries;
    for (const QString &folder : folders)
        entries += reloadSessionLogs(folder);
    // Each folder's list is already sorted, but the joined one is not, so it is sorted once more.
    return newestFirst(entries);
}

QList<Entry> reloadSessionLogs(const QString &folder)
{
    QList<Entry> entries;
    const QDir top(folder);
    for (const QFileInfo &item : top.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (item.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (item.isFile()) {
            // A file directly in the folder has no kind to fall back on: if its name starts with
            // the blank, the full name serves as the description.
            entries.append(entryOf(top, item.fileName(), item.fileName()));
            continue;
        }
        const QDir kind(item.filePath());
        for (const QString &name : kind.entryList(QDir::Files | QDir::NoSymLinks))
            if (!name.startsWith(QLatin1Char('.')))
                entries.append(entryOf(kind, name, item.fileName()));
    }
    return newestFirst(entries);
}

QList<Entry> deleteSelectedSessionLogs(const QList<Entry> &entries)
{
    QList<Entry> kept;
    for (const Entry &entry : entries)
        if (!QFile::remove(entry.filePath))
            kept.append(entry);
    return kept;
}

} // namespace KVSessionLogList
