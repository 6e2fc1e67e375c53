#include "KavoraDaemon/ClassicDriver/KVClassicDestination.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFile>

#include <algorithm>

namespace KVClassicDestination {

namespace {

bool namesOneFolder(const QString &name)
{
    return TRUtility::isSafeFileName(name)
           && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

Folder forAccount(const QString &account, const QString &statePath)
{
    const QVariant stored = PropertyList::readFile(statePath);
    // A list that cannot be read might send this computer's files over
    // another's at the root: the run waits for it to be mended.
    if (QFile::exists(statePath) && stored.typeId() != QMetaType::QVariantMap)
        return {QString(), QStringLiteral("the list of this computer's folder on the account cannot be read")};
    QVariantMap state = stored.toMap();
    QVariantMap entry = state.value(account).toMap();
    if (entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString() != QLatin1String("1"))
        return {};
    QString name = entry.value(QStringLiteral("MultipleMacFolderName")).toString();
    if (name.isEmpty()) {
        name = QStringLiteral("MYMAC_MAC");
        entry.insert(QStringLiteral("MultipleMacFolderName"), name);
        state.insert(account, entry);
        // Unwritten, the next run picks the same name again.
        PropertyList::writeFile(statePath, state);
    }
    if (!namesOneFolder(name))
        return {QString(), QStringLiteral("this computer's folder name \"%1\" on the account cannot name a folder").arg(name)};
    return {QLatin1Char('/') + name, QString()};
}

} // namespace KVClassicDestination
