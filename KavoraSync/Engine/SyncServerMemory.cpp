#include "KavoraSync/Engine/SyncServerMemory.h"

#include "KavoraSync/Database/SyncDateText.h"
#include "KavoraSync/Engine/SyncPathEntries.h"

const SyncServerMemory::ServerCopy *SyncServerMemory::find(const QString &relativePath) const
{
    const auto copy = mCopies.constFind(relativePath);
    return copy != mCopies.cend() ? &*copy : nullptr;
}

void SyncServerMemory::clear()
{
    mCopies.clear();
    mStoredVersions.clear();
}

std::optional<QString> SyncServerMemory::knownRef(const QString &relativePath) const
{
    const ServerCopy *copy = find(relativePath);
    if (!copy)
        return std::nullopt;
    return copy->renamed ? QString() : copy->ref;
}

qint64 SyncServerMemory::knownVersion(const QString &relativePath) const
{
    const ServerCopy *copy = find(relativePath);
    return copy ? copy->version : mStoredVersions.value(relativePath);
}

void SyncServerMemory::move(const QString &from, const QString &to)
{
    moveEntries(mCopies, from, to, [](ServerCopy &copy) { copy.renamed = true; });
    moveEntries(mStoredVersions, from, to);
}

bool SyncServerMemory::isListedAs(const ServerCopy &copy, const QVariantMap &item)
{
    // Every edit makes a new version on the server; a rename keeps it.
    return copy.version > 0 && item.value(QStringLiteral("file_ver")).toLongLong() == copy.version
        && holdsServerContent(copy.state, item);
}

bool SyncServerMemory::isUnchangedMove(const QVariantMap &item) const
{
    QString oldPath = item.value(QStringLiteral("fnameOld")).toString();
    if (oldPath.endsWith(QLatin1Char('/')))
        oldPath.chop(1);
    const ServerCopy *copy = oldPath.isEmpty() ? nullptr : find(oldPath);
    return copy && isListedAs(*copy, item);
}

bool SyncServerMemory::isOwnRenamedCopy(const QString &relativePath, const QVariantMap &item) const
{
    // Until this engine lists the echo of its rename, it knows the copy only
    // by its old id, which the rename replaced: deleted here meanwhile, it
    // must not pass for another computer's copy.
    const ServerCopy *copy = find(relativePath);
    return copy && copy->renamed && isListedAs(*copy, item);
}

bool SyncServerMemory::holdsServerContent(const SyncFileRecord &local, const QVariantMap &item)
{
    // A text the server time reads from is written as the database writes
    // its own times, so the two compare as texts.
    const QString serverTime = item.value(QStringLiteral("mod_time")).toString();
    return local.exists && !local.isFolder && local.size == item.value(QStringLiteral("size")).toLongLong()
        && SyncDateText::serverSeconds(serverTime) >= 0 && local.modified.startsWith(serverTime);
}

bool SyncServerMemory::holdsFetchedCopy(const SyncFileRecord &local, const QVariantMap &item, bool inSync)
{
    return holdsServerContent(local, item) && (inSync || local.modifiedNs % 1000000000LL == 0);
}
