#include "KavoraDaemon/ClassicDriver/KVClassicDestination.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace KVClassicDestination {

namespace {

QString computer(const QString &given)
{
    return given.isEmpty() ? TRUtility::machineName() : given;
}

// The given keys of the account's entry, the rest of the file as it stands
// at the write (the listing asked before may have taken a while).
void storeEntry(const QString &statePath, const QString &account, const QVariantMap &keys)
{
    KVMultipleComputerState::updateEntry(statePath, account, [&keys](QVariantMap &entry, bool) {
        for (auto key = keys.cbegin(); key != keys.cend(); ++key)
            entry.insert(key.key(), key.value());
    });
}

Folder ownFolder(const QString &account, const QString &statePath, const QString &computerName)
{
    const QString name = getRemoteFolderName(computer(computerName));
    if (name.isEmpty())
        return {QString(), QStringLiteral("this computer's name \"%1\" gives no folder name on the account").arg(computer(computerName))};
    // Unwritten, the next run picks the same name again.
    storeEntry(statePath, account, {{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                                    {QStringLiteral("MultipleMacFolderName"), name}});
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
    if (beside)
        return ownFolder(account, statePath, computerName);
    storeEntry(statePath, account, {{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("2")}});
    return {};
}

Folder forAccount(const QString &account, const QString &statePath, const RootListing &probe, const QString &computerName)
{
    const QVariant stored = PropertyList::readFile(statePath);
    // A list that cannot be read might send this computer's files over
    // another's at the root: the run waits for it to be mended.
    if (QFile::exists(statePath) && stored.typeId() != QMetaType::QVariantMap)
        return {QString(), QStringLiteral("the list of this computer's folder on the account cannot be read")};
    const QVariantMap entry = stored.toMap().value(account).toMap();
    const QString mode = entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString();
    if (mode.isEmpty() && probe) {
        if (const std::optional<QByteArray> reply = probe())
            return remoteListingRoot(*reply, account, statePath, computerName);
        return {};
    }
    if (mode != QLatin1String("1"))
        return {};
    const QString name = entry.value(QStringLiteral("MultipleMacFolderName")).toString();
    if (name.isEmpty())
        return ownFolder(account, statePath, computerName);
    if (!KVMultipleComputerState::namesOneFolder(name))
        return {QString(), QStringLiteral("this computer's folder name \"%1\" on the account cannot name a folder").arg(name)};
    return {QLatin1Char('/') + name, QString()};
}

} // namespace KVClassicDestination
