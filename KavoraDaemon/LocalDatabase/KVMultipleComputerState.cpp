#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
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

Written updateEntry(const QString &statePath, const QString &account, const std::function<void(QVariantMap &entry, bool known)> &change,
                    QString *reason)
{
    static QMutex writers;
    const QMutexLocker lock(&writers);
    const QVariant stored = PropertyList::readFile(statePath);
    if (QFile::exists(statePath) && stored.typeId() != QMetaType::QVariantMap)
        return Written::Unreadable;
    QVariantMap state = stored.toMap();
    QVariantMap entry = state.value(account).toMap();
    change(entry, state.contains(account));
    state.insert(account, entry);
    QDir().mkpath(QFileInfo(statePath).path());
    QString failure;
    if (!PropertyList::writeFileIfChanged(statePath, state, nullptr, &failure)) {
        if (reason)
            *reason = failure;
        return Written::Failed;
    }
    return Written::Yes;
}

QString recordLocalBackupDrive(const QString &statePath, const QString &account, const QString &drive)
{
    if (!namesOneFolder(drive) || drive.toUtf8().size() > kMaximumDriveNameBytes)
        return QStringLiteral("The local backup drive's name is not a drive name.");
    const auto record = [&drive](QVariantMap &entry, bool known) {
        // An account without an entry backs up into this computer's folder.
        if (!known)
            entry.insert(QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1"));
        if (entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString() == QLatin1String("1")
            && entry.value(QStringLiteral("MultipleMacFolderName")).toString().isEmpty()) {
            const QString cleaned = getRemoteFolderName(TRUtility::machineName());
            entry.insert(QStringLiteral("MultipleMacFolderName"), cleaned.isEmpty() ? TRUtility::machineName() : cleaned);
        }
        entry.insert(QStringLiteral("LocalBackupPath"), drive);
    };
    QString reason;
    switch (updateEntry(statePath, account, record, &reason)) {
    case Written::Unreadable:
        return QStringLiteral("The computer names could not be read.");
    case Written::Failed:
        return QStringLiteral("The local backup drive could not be recorded: %1").arg(reason);
    case Written::Yes:
        break;
    }
    return {};
}

} // namespace KVMultipleComputerState
