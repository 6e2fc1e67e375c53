#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"

#include "Platform/PerUserRecord.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace KVMultipleComputerState {

QString getRemoteFolderName(const QString &typed)
{
    // "Office Mac (2)" is the second computer of one name: its folder is
    // the name without the number.
    QStringList words = typed.split(QLatin1Char(' '));
    const QString &last = words.constLast();
    if (last.size() >= 2 && last.startsWith(QLatin1Char('(')) && last.endsWith(QLatin1Char(')')))
        words.removeLast();
    // Only what cannot name another folder stays: no separator, dot, quote
    // or control character.
    QString kept;
    for (const QChar c : words.join(QLatin1Char(' '))) {
        if (c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QChar(0x2013))
            kept.append(c);
    }
    qsizetype first = 0;
    qsizetype end = kept.size();
    while (first < end && !kept.at(first).isLetterOrNumber())
        ++first;
    while (end > first && !kept.at(end - 1).isLetterOrNumber())
        --end;
    return kept.mid(first, end - first);
}

bool namesOneFolder(const QString &name)
{
    return TRUtility::isSafeFileName(name)
           && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

namespace {

bool namesADrive(const QString &drive)
{
    return namesOneFolder(drive) && drive.toUtf8().size() <= kMaximumDriveNameBytes;
}

const QString kNoDriveName = QStringLiteral("The local backup drive's name is not a drive name.");

} // namespace

std::optional<QVariantMap> read(const QString &statePath)
{
    const QVariant stored = PropertyList::readFile(statePath);
    if (QFile::exists(statePath) && stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return stored.toMap();
}

namespace {

// Held by every change of the file and every writing of its parts.
QMutex gWriters;
Readers gReaders;

// Under gWriters: each user's part of the state, the entries of the
// accounts she holds, written in place of what her part held.
bool writeParts(const QString &statePath, const QVariantMap &state)
{
    // Without the holders known, no part is taken from its reader.
    if (!gReaders || !QFileInfo(QFileInfo(statePath).path()).isDir())
        return true;
    const QHash<uid_t, QStringList> held = gReaders();
    QHash<uid_t, QVariantMap> own;
    for (auto holder = held.cbegin(); holder != held.cend(); ++holder)
        for (auto entry = state.cbegin(); entry != state.cend(); ++entry)
            if (holder.value().contains(entry.key(), Qt::CaseInsensitive))
                own[holder.key()].insert(entry.key(), entry.value());
    QHash<uid_t, QByteArray> parts;
    for (auto part = own.cbegin(); part != own.cend(); ++part)
        parts.insert(part.key(), PropertyList::toXml(part.value()));
    // Each is made again from the file at the next change or start.
    if (PerUserRecord::writeParts(statePath, parts, false))
        return true;
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("The users' parts of the computer names %1 could not all be written").arg(statePath), true);
    return false;
}

} // namespace

void setReaders(Readers readers)
{
    const QMutexLocker lock(&gWriters);
    gReaders = std::move(readers);
}

bool shareParts(const QString &statePath)
{
    const QMutexLocker lock(&gWriters);
    const std::optional<QVariantMap> state = read(statePath);
    return state && writeParts(statePath, *state);
}

QString change(const QString &statePath, const std::function<QString(QVariantMap &state)> &edit, const QString &unwritten,
               QVariantMap *after)
{
    const QMutexLocker lock(&gWriters);
    std::optional<QVariantMap> state = read(statePath);
    if (!state)
        return kUnreadable;
    if (const QString refused = edit(*state); !refused.isEmpty())
        return refused;
    QString reason;
    QDir().mkpath(QFileInfo(statePath).path());
    bool written = false;
    if (!PropertyList::writeFileIfChanged(statePath, *state, &written, &reason))
        return unwritten.isEmpty() ? reason : unwritten.arg(reason);
    // The change is in the file; a part left behind says so in the trace.
    // A file left as it was leaves its parts as they were: the holders'
    // changes and the start write them anew.
    if (written)
        writeParts(statePath, *state);
    if (after)
        *after = std::move(*state);
    return {};
}

QString mountedVolume(const QString &drive, QString *refusal)
{
    if (!namesADrive(drive)) {
        *refusal = kNoDriveName;
        return {};
    }
    QString volume;
    for (const QString &mounted : TRUtility::listMountedVolumesPaths()) {
        if (mounted != QLatin1String("/") && QFileInfo(mounted).fileName() == drive)
            volume = QDir::cleanPath(mounted);
    }
    if (volume.isEmpty())
        *refusal = QStringLiteral("The local backup drive is not a mounted volume.");
    return volume;
}

QString recordLocalBackupDrive(const QString &statePath, const QString &account, const QString &drive, QVariantMap *after)
{
    if (QString refusal; mountedVolume(drive, &refusal).isEmpty())
        return refusal;
    const auto record = [&account, &drive](QVariantMap &state) {
        const bool known = state.contains(account);
        QVariantMap entry = state.value(account).toMap();
        if (!known)
            entry.insert(QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1"));
        if (entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString() == QLatin1String("1")
            && entry.value(QStringLiteral("MultipleMacFolderName")).toString().isEmpty()) {
            const QString cleaned = getRemoteFolderName(TRUtility::machineName());
            entry.insert(QStringLiteral("MultipleMacFolderName"), cleaned.isEmpty() ? TRUtility::machineName() : cleaned);
        }
        entry.insert(QStringLiteral("LocalBackupPath"), drive);
        state.insert(account, entry);
        return QString();
    };
    return change(statePath, record, QStringLiteral("The local backup drive could not be recorded: %1"), after);
}

} // namespace KVMultipleComputerState
