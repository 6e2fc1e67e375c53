#pragma once
#include "CommonSources/Utility/SharedRowsModel.h"
#include "Kavora/LocalBackup/LocalBackupSetOrder.h"

// A chosen file or folder of the local backup set as its list shows it.
struct LocalBackupSetRow : LocalBackupSetOrder::Key
{
    bool missing = false;
    // The daemon could read it (its last status record).
    bool readable = true;
};

// The rows of the local backup set's list as plain values, one a chosen
// file or folder, in the order shown. The rows are made whole elsewhere (a
// worker) and come in at once (SharedRowsModel). What a cell shows (the
// path with "~", the size and date texts) is made when the view asks for
// it, for the rows in sight. Window's thread only.
class LocalBackupSetModel : public SharedRowsModel<LocalBackupSetRow>
{
    Q_OBJECT
public:
    using Row = LocalBackupSetRow;
    // A row's path in its name column.
    static constexpr int PathRole = Qt::UserRole;

    explicit LocalBackupSetModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
};
