#pragma once
#include "Kavora/Restore/RestoreTreeModel.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QVariantMap>

#include <functional>

// What the restore tree's tests hand the tree and read of it: a folder
// listing's entry, a saved set's record, the names of a set's records, an
// item's tick, the nodes the tree shows; a view of it with a folder open.
inline QVariantMap listed(const QString &fileName, bool file = true)
{
    return {{QStringLiteral("FileName"), fileName},
            {QStringLiteral("FileType"), file ? QStringLiteral("F") : QStringLiteral("D")},
            {QStringLiteral("FileSize"), QStringLiteral("1")},
            {QStringLiteral("FileModificationDate"), QStringLiteral("2024-03-01 10:00:00")}};
}

inline QVariantMap savedRecord(const QString &itemPath, bool file = true)
{
    return {{QStringLiteral("FileName"), QLatin1Char('/') + itemPath},
            {QStringLiteral("FileType"), file ? QStringLiteral("File") : QStringLiteral("Folder")},
            {QStringLiteral("fileSize"), QStringLiteral("1")}};
}

inline QStringList setNames(const QVariantList &records)
{
    QStringList names;
    for (const QVariant &value : records)
        names << value.toMap().value(QStringLiteral("FileName")).toString();
    names.sort();
    return names;
}

// -9 for an item not in the tree.
inline int tickOf(const RestoreTreeModel &tree, const QString &itemPath)
{
    const RestoreTreeModel::Node *node = tree.nodeForPath(itemPath);
    return node ? node->checkState : -9;
}

inline QSet<const void *> liveNodes(const RestoreTreeModel &tree)
{
    QSet<const void *> nodes;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < tree.rowCount(parent); ++row) {
            const QModelIndex child = tree.index(row, 0, parent);
            nodes.insert(tree.nodeAtIndex(child));
            walk(child);
        }
    };
    walk({});
    return nodes;
}

inline QModelIndex showOpen(QTreeView &view, RestoreTreeModel &tree, const QString &folder)
{
    view.setModel(&tree);
    view.resize(400, 300);
    view.show();
    const QModelIndex open = tree.indexForPath(folder);
    view.expand(open);
    return open;
}
