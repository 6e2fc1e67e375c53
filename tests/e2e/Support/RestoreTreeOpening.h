#pragma once
// Opens the folders of an application's restore tree from the top down to
// an item path, as a user clicking the arrows does, each listed before the
// next is opened. Header only: the daemon's tests have no such tree.
#include "Kavora/Restore/RestoreTreeModel.h"
#include "tests/Support/SpinUntil.h"

#include <QTreeView>

inline bool openRestoreTreeFolders(RestoreTreeModel *tree, QTreeView *outline, const QString &itemPath)
{
    QString path;
    for (const QString &part : itemPath.split(QLatin1Char('/'))) {
        path = path.isEmpty() ? part : path + QLatin1Char('/') + part;
        // A listing of the folder above that lands meanwhile (a rename's)
        // replaces the folder's node: the new one is opened in its turn.
        const bool opened = spinUntil([&] {
            const QModelIndex at = tree->indexForPath(path);
            if (!at.isValid())
                return false;
            outline->expand(at);
            tree->fetchMore(at);
            return tree->isFetched(path);
        }, 30000);
        if (!opened)
            return false;
    }
    return true;
}
