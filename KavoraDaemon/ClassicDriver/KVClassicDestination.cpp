#include "KavoraDaemon/ClassicDriver/KVClassicDestination.h"

#include "CommonSources/Utility/TRUtility.h"

#include <QStringDecoder>

#include <algorithm>

namespace KVClassicDestination {

namespace {

QString computer(const QString &given)
{
    return given.isEmpty() ? TRUtility::machineName() : given;
}

// The account's entry as the file holds it at the write, with the mode
// (and the folder name) set: what another writer recorded meanwhile stays.
void storeEntry(const QString &statePath, const QString &account, const QString &mode, const QString &folder = QString())
{
    KVMultipleComputerState::change(
        statePath,
        [&](QVariantMap &state) {
            QVariantMap entry = state.value(account).toMap();
            entry.insert(QStringLiteral("EnableMultipleMacBackupKey"), mode);
            if (!folder.isEmpty())
                entry.insert(QStringLiteral("MultipleMacFolderName"), folder);
            state.insert(account, entry);
            return QString();
        });
}

Folder ownFolder(const QString &account, const QString &statePath, const QString &computerName)
{
    const QString name = KVMultipleComputerState::getRemoteFolderName(computer(computerName));
    if (name.isEmpty())
        return {QString(), QStringLiteral("this computer's name \"%1\" gives no folder name on the account").arg(computer(computerName))};
    // Unwritten, the next run picks the same name again.
    storeEntry(statePath, account, QStringLiteral("1"), name);
    return {QLatin1Char('/') + name, QString()};
}

// The folder a stored entry with its mode gives: its own folder for "1",
// the account's root otherwise.
Folder ofEntry(const QVariantMap &entry, const QString &account, const QString &statePath, const QString &computerName)
{
    if (entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString() != QLatin1String("1"))
        return {};
    const QString name = entry.value(QStringLiteral("MultipleMacFolderName")).toString();
    if (name.isEmpty())
        return ownFolder(account, statePath, computerName);
    if (!KVMultipleComputerState::namesOneFolder(name))
        return {QString(), QStringLiteral("this computer's folder name \"%1\" on the account cannot name a folder").arg(name)};
    return {QLatin1Char('/') + name, QString()};
}

} // namespace

Folder remoteListingRoot(const QByteArray &reply, const QString &account, const QString &statePath,
                         const QString &computerName)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(reply);
    if (utf8.hasError())
        text.clear();
    const QList<TRUtility::OlderListingRecord> entries = text.size() >= 21 ? TRUtility::olderListingRecords(text)
                                                                           : QList<TRUtility::OlderListingRecord>();
    const bool beside = entries.isEmpty() || std::any_of(entries.cbegin(), entries.cend(), [](const TRUtility::OlderListingRecord &r) {
                            return r.path.endsWith(QLatin1String("_MAC"));
                        });
    // The listing took a round trip: a mode stored meanwhile (her
    // computer-name Save) is hers and holds; only an entry still without
    // one takes the listing's answer.
    const QString name = beside ? KVMultipleComputerState::getRemoteFolderName(computer(computerName)) : QString();
    if (beside && name.isEmpty())
        return {QString(), QStringLiteral("this computer's name \"%1\" gives no folder name on the account").arg(computer(computerName))};
    QVariantMap stored;
    KVMultipleComputerState::change(statePath, [&](QVariantMap &state) {
        QVariantMap entry = state.value(account).toMap();
        if (!entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString().isEmpty()) {
            stored = entry;
            return QStringLiteral("stored meanwhile");
        }
        entry.insert(QStringLiteral("EnableMultipleMacBackupKey"), beside ? QStringLiteral("1") : QStringLiteral("2"));
        if (beside)
            entry.insert(QStringLiteral("MultipleMacFolderName"), name);
        state.insert(account, entry);
        return QString();
    });
    if (!stored.isEmpty())
        return ofEntry(stored, account, statePath, computerName);
    // Unwritten, the next run decides again.
    return beside ? Folder{QLatin1Char('/') + name, QString()} : Folder{};
}

Folder forAccount(const QString &account, const QString &statePath, const RootListing &probe, const QString &computerName)
{
    const std::optional<QVariantMap> stored = KVMultipleComputerState::read(statePath);
    // A list that cannot be read might send this computer's files over
    // another's at the root: the run waits for it to be mended.
    if (!stored)
        return {QString(), QStringLiteral("the list of this computer's folder on the account cannot be read")};
    const QVariantMap entry = stored->value(account).toMap();
    const QString mode = entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString();
    if (mode.isEmpty() && probe) {
        if (const std::optional<QByteArray> reply = probe())
            return remoteListingRoot(*reply, account, statePath, computerName);
        return {};
    }
    return ofEntry(entry, account, statePath, computerName);
}

} // namespace KVClassicDestination
