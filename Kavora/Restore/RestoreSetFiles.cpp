/*
 * Writes, deletes and reads back a restore set as two property lists: files.at(0) is the
 * selection, files.at(1) the records, so the list of paths must hold both. write() derives the
 * selection from the records and read() joins the two again by name, which works because records
 * keep the leading slash and selection keys go without it.
 */
#include "Kavora/Restore/RestoreSetFiles.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

const QString kSetFileName = QStringLiteral("FileName");
const QString kSetFileType = QStringLiteral("FileType");

} // namespace

// Entries are added to selection without clearing it first, so what it already holds is written
// too.
bool RestoreSetFiles::write(const QStringList &files, const QVariantList &records, const RestoreTreeModel::SnapshotNames &names,
                            const QString &volume, QVariantMap *selection)
{
    QVariantList named;
    named.reserve(records.size());
    for (const QVariant &value : records) {
        QVariantMap record = value.toMap();
        // One name serves both files: "/desk/a.txt" stays whole in the record, while its selection
        // key is "desk/a.txt", true only for the type "File".
        const QString fileName = names.recordPath(record.value(kSetFileName).toString());
        record.insert(kSetFileName, fileName);
        // A pending item saved without its kind is restored by its name
        // alone and not listed.
        if (record.contains(kSetFileType))
            selection->insert(fileName.mid(1), record.value(kSetFileType).toString() == QLatin1String("File"));
        named.append(record);
    }
    const QVariant selectionFile = volume.isEmpty() ? QVariant(*selection) : QVariant(QVariantMap{{volume, *selection}});
    QDir().mkpath(QFileInfo(files.at(0)).path());
    // The record list is not written when the selection file failed.
    return PropertyList::writeFile(files.at(0), selectionFile) && PropertyList::writeFile(files.at(1), named);
}

bool RestoreSetFiles::remove(const QStringList &files, const QString &volume)
{
    bool removed = true;
    // With volumes A and B in the file, removing A writes B back; with A alone, or no volume
    // given, the file itself is deleted.
    QVariantMap byVolume = volume.isEmpty() ? QVariantMap() : PropertyList::readFile(files.at(0)).toMap();
    byVolume.remove(volume);
    if (!byVolume.isEmpty())
        removed = PropertyList::writeFile(files.at(0), byVolume);
    else if (QFileInfo::exists(files.at(0)))
        removed = QFile::remove(files.at(0));
    // The deletion stands before "&& removed" so that it is tried even after the selection file
    // failed; a missing file counts as removed.
    if (QFileInfo::exists(files.at(1)))
        removed = QFile::remove(files.at(1)) && removed;
    return removed;
}

RestoreSetFiles::Saved RestoreSetFiles::read(const QStringList &files, const QString &volume)
{
    Saved saved;
    saved.selection = PropertyList::readFile(files.at(0)).toMap();
    if (!volume.isEmpty())
        saved.selection = saved.selection.value(volume).toMap();
    QHash<QString, QVariantMap> byName;
    for (const QVariant &value : PropertyList::readFile(files.at(1)).toList()) {
        const QVariantMap record = value.toMap();
        // Of records with the same name the last one wins.
        byName.insert(record.value(kSetFileName).toString(), record);
    }
    saved.records.reserve(saved.selection.size());
    // The selection decides what is in the set: a record whose item is not in it is left out, and
    // the result follows the map's key order.
    for (auto at = saved.selection.cbegin(); at != saved.selection.cend(); ++at) {
        const QString fileName = QLatin1Char('/') + at.key();
        saved.records.append(byName.value(fileName, QVariantMap{{kSetFileName, fileName}}));
    }
    return saved;
}
