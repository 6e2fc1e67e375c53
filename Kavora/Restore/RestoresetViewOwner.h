#pragma once
#include <QString>
#include <QVariantMap>

class QObject;
class RestoreTreeModel;
class StovaGetInfoController;

// What the restore-set list asks of the page it stands beside: the restore
// page, or the trash page of a deduplicated account, each with a check-box
// tree whose ticks are the set.
class RestoresetViewOwner
{
public:
    virtual ~RestoresetViewOwner() = default;

    virtual RestoreTreeModel *treeModel() const = 0;
    // Writes the tree's set (the list is shown it once on disk), or
    // deletes it.
    virtual void saveDataToDisk() = 0;
    virtual void saveEmptyDataToDisk() = 0;
    virtual void reloadData() = 0;
    // Shows or hides the list as the page wants it for the set it now holds.
    virtual void showRestoresetView() = 0;
    // A local backup's selection file is keyed by this volume name; the
    // backup's folder on its drive.
    virtual QString localRestoreSourceVolume() const { return {}; }
    virtual QString localRestoreSource() const { return {}; }
    // Whether the list offers an item's properties, and the controller
    // that fetches them (only an owner that offers them gives one).
    virtual bool offersItemInfo() const = 0;
    virtual StovaGetInfoController *getInfoController(QObject *parent) { Q_UNUSED(parent) return nullptr; }
    virtual void showStatus(const QString &text) = 0;
    virtual QString statusText() const = 0;
};
