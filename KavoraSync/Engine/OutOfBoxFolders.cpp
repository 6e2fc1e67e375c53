#include "KavoraSync/Engine/OutOfBoxFolders.h"

#include "KavoraSync/Engine/SyncLocalLedger.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QVariant>

QSet<QString> OutOfBoxFolders::read(const QString &rootListFile, const QString &syncUser, const QString &syncRoot)
{
    QSet<QString> folders;
    const QString root = QDir::cleanPath(syncRoot);
    const QVariantList entries =
        PropertyList::readFile(rootListFile).toMap().value(syncUser + QStringLiteral("_OBFolderList")).toList();
    for (const QVariant &entry : entries) {
        const QString text = entry.toString();
        if (!QDir::isAbsolutePath(text))
            continue;
        const QString folder = QDir::cleanPath(text);
        // A sync folder at the top of the disk holds every folder: the
        // shared question never takes "/" for a folder of the set, as the
        // ledger's callers need.
        if (folder == QLatin1String("/") || root == QLatin1String("/")
            || (!root.isEmpty() && (SyncLocalLedger::isAtOrBelowOneOf({root}, folder) || SyncLocalLedger::isAtOrBelowOneOf({folder}, root))))
            continue;
        folders.insert(folder);
    }
    return folders;
}

void OutOfBoxFolders::load(const QString &rootListFile, const QString &syncUser, const QString &syncRoot)
{
    mFile.setPath(rootListFile);
    mSyncUser = syncUser;
    mFolders = read(rootListFile, syncUser, syncRoot);
}

bool OutOfBoxFolders::takeChanges(const QString &syncRoot, QSet<QString> *added, QSet<QString> *removed)
{
    if (!mFile.changed())
        return false;
    const QSet<QString> now = read(mFile.path(), mSyncUser, syncRoot);
    *added = now - mFolders;
    *removed = mFolders - now;
    mFolders = now;
    return true;
}
