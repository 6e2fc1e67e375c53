/*
 * Writes, lists, reads and retires the files of a queue folder. The state of a file lies wholly in
 * its name, so each step from writing to retiring is a link or a rename, and no lock or shared
 * memory is needed. Data goes from an encode function through publish into the folder; a reader
 * takes names from pendingNames, decodes the bytes, and ends with markRead or setAside, without
 * which the file would be listed again.
 */
#include "KavoraSync/Database/SyncQueueEntryFile.h"

#include "Platform/PropertyList.h"
#include "KavoraSync/Database/SyncStampedName.h"
#include "KavoraSync/Database/SyncTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kQueueProgressEnding = QStringLiteral(".progress");

bool writeWhole(const QString &path, const QByteArray &data, bool synced)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The write must take all bytes and the flush must succeed before fsync, as fsync sees only
    // what has left QFile's own buffer.
    const bool written = file.write(data) == data.size() && file.flush() && (!synced || ::fsync(file.handle()) == 0);
    file.close();
    return written;
}

QString extensionOf(const QString &name)
{
    // Only the text after the last dot counts: "5_rename.delete" gives "delete", "5_rename" gives
    // an empty string.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace

QString SyncQueueEntryFile::publish(const QString &folder, const QString &ending, const QByteArray &data, Sync sync)
{
    // The temporary name lies in the same folder because a hard link cannot cross file systems.
    const QString temporary = SyncStampedName::claim(folder, ending + kQueueProgressEnding, SyncStampedName::createExclusively);
    if (temporary.isEmpty())
        return QString();
    QString published;
    if (writeWhole(temporary, data, sync == Sync::ToDisk)) {
        published = SyncStampedName::claim(folder, ending, [&](const QString &path) {
            // link() refuses a name that exists, where a rename would replace the file there. That
            // refusal is reported as Exists, apart from every other error.
            if (::link(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0)
                return SyncStampedName::Claim::Taken;
            return errno == EEXIST ? SyncStampedName::Claim::Exists : SyncStampedName::Claim::Failed;
        });
    }
    // Runs on success and on failure. After a link the data lives on under the published name;
    // otherwise nothing is left behind.
    QFile::remove(temporary);
    return published;
}

QByteArray SyncQueueEntryFile::encodeLines(const QStringList &lines)
{
    // An entry must hold no "\n" itself, since decodeLines splits at each one. An empty list and a
    // list of one empty line give the same bytes, and both come back as one empty line.
    return lines.join(QLatin1Char('\n')).toUtf8();
}

QByteArray SyncQueueEntryFile::encodeRenameList(const QVariantList &records)
{
    return PropertyList::toXml(records);
}

QByteArray SyncQueueEntryFile::encodeRestoreList(const QVariantMap &entries)
{
    return PropertyList::toXml(entries);
}

std::optional<QByteArray> SyncQueueEntryFile::readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file gives an empty array, not an empty optional, so callers can tell it from a
    // file that did not open.
    return file.readAll();
}

std::optional<QStringList> SyncQueueEntryFile::decodeLines(const QByteArray &bytes)
{
    // The first line is a path like the others: a name that begins with a
    // byte-order mark keeps it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    // One malformed sequence refuses the whole file, so no path with replacement characters is
    // handed on.
    if (decoder.hasError())
        return std::nullopt;
    return text.split(QLatin1Char('\n'));
}

std::optional<QVariantList> SyncQueueEntryFile::decodeRenameList(const QByteArray &bytes)
{
    const QVariant value = PropertyList::fromData(bytes);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList records = value.toList();
    // A single record without both keys refuses the whole list; an empty list passes.
    for (const QVariant &record : records) {
        const QVariantMap map = record.toMap();
        if (!map.contains(QStringLiteral("OriginalPath")) || !map.contains(QStringLiteral("RenamedPath")))
            return std::nullopt;
    }
    return records;
}

std::optional<QVariantMap> SyncQueueEntryFile::decodeRestoreList(const QByteArray &bytes)
{
    const QVariant value = PropertyList::fromData(bytes);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QStringList> SyncQueueEntryFile::readLines(const QString &path)
{
    const std::optional<QByteArray> bytes = readBytes(path);
    return bytes ? decodeLines(*bytes) : std::nullopt;
}

std::optional<QVariantList> SyncQueueEntryFile::readRenameList(const QString &path)
{
    const std::optional<QByteArray> bytes = readBytes(path);
    return bytes ? decodeRenameList(*bytes) : std::nullopt;
}

std::optional<QVariantMap> SyncQueueEntryFile::readRestoreList(const QString &path)
{
    const std::optional<QByteArray> bytes = readBytes(path);
    return bytes ? decodeRestoreList(*bytes) : std::nullopt;
}

bool SyncQueueEntryFile::markRead(const QString &path)
{
    // QFile::rename does not overwrite: when the ".delete" name exists already it returns false
    // and the file stays pending.
    return QFile::rename(path, path + QStringLiteral(".delete"));
}

void SyncQueueEntryFile::setAside(const QString &path, const QString &reason)
{
    const QString aside = path + QStringLiteral(".bad");
    const bool moved = QFile::rename(path, aside);
    SyncTrace::daemon(moved ? QStringLiteral("Queue file %1 set aside as %2: %3").arg(path, aside, reason)
                            : QStringLiteral("Queue file %1 could not be set aside: %2").arg(path, reason));
}

bool SyncQueueEntryFile::isPending(const QString &name, bool skipReadMarks)
{
    // Extensions are compared exactly, with case. "7_backup" has none and is pending;
    // "7_backup.read" is pending unless skipReadMarks is set.
    const QString extension = extensionOf(name);
    if (name == QLatin1String(".DS_Store") || extension == QLatin1String("progress")
        || extension == QLatin1String("delete") || extension == QLatin1String("bad"))
        return false;
    return !(skipReadMarks && extension == QLatin1String("read"));
}

void SyncQueueEntryFile::makeFolder(const QString &folder)
{
    // A folder that exists keeps the permissions it has.
    if (folder.isEmpty() || QFileInfo::exists(folder))
        return;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList SyncQueueEntryFile::allNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted by character code, since the order QDir uses by default ignores case.
    std::sort(names.begin(), names.end());
    return names;
}

QStringList SyncQueueEntryFile::pendingNames(const QString &folder, bool skipReadMarks)
{
    QStringList names;
    for (const QString &name : allNames(folder)) {
        if (isPending(name, skipReadMarks))
            names.append(name);
    }
    return names;
}
