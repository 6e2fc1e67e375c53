#include "KavoraDaemon/ClassicDriver/KVClassicSetWalk.h"

#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationFileExcludeController.h"

#include <QDirIterator>
#include <QFileInfo>

namespace KVClassicSetWalk {

Result filesOfSet(const QString &accountUser, const QString &profile, const QStringList &backupSet)
{
    QStringList files;
    Result result = walkSet(
        accountUser, profile, backupSet,
        [&files](const QString &path, quint64) {
            files << path;
            return true;
        },
        [] { return false; });
    result.files = std::move(files);
    return result;
}

Result walkSet(const QString &accountUser, const QString &profile, const QStringList &backupSet,
               const std::function<bool(const QString &path, quint64 size)> &onFile, const std::function<bool()> &stopped)
{
    Result result;
    KavoraOperationFileExcludeController rules;
    rules.setUserName(accountUser);
    rules.setProfileName(profile);
    rules.initializeExcludeDictionary();
    const KVProfileAccess::Scope scope(KVProfileAccess::forUser(profile));
    if (!scope.isActive()) {
        result.refused = QStringLiteral("the set cannot be read with the rights of %1").arg(profile);
        return result;
    }
    const QStringList kept = rules.getBackupSetAfterFiltration(backupSet);
    result.excludedCount = int(backupSet.size() - kept.size());
    for (const QString &entry : kept) {
        if (stopped())
            return result;
        const QFileInfo top(entry);
        if (top.isFile() && !top.isSymLink()) {
            result.totalBytes += quint64(top.size());
            if (!onFile(top.absoluteFilePath(), quint64(top.size())))
                return result;
            continue;
        }
        if (!top.exists() && !top.isSymLink())
            result.missing << entry;
        if (!top.isDir() || top.isSymLink())
            continue;
        QDirIterator walk(entry, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            if (stopped())
                return result;
            const QFileInfo item = walk.nextFileInfo();
            if (rules.isWalkedEntryExcluded(item.absoluteFilePath(), item.isSymLink()))
                ++result.excludedCount;
            else if (item.isFile() && !item.isSymLink()) {
                result.totalBytes += quint64(item.size());
                if (!onFile(item.absoluteFilePath(), quint64(item.size())))
                    return result;
            }
        }
    }
    return result;
}

} // namespace KVClassicSetWalk
