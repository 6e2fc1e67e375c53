#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Moves items of the account (a device's on a deduplicated account) into
// its trash with the storage tool, or, for the trash page, items of the
// trash back to their place or out of it for good ("/" the whole trash).
// One controller serves one run; the
// tool runs off the window's thread and the outcome comes back on the
// controller's thread, always: deleted items and the failure text (empty
// when every item went).
class StovaDeleteController : public QObject
{
    Q_OBJECT
public:
    explicit StovaDeleteController(const QVariantMap &userDetails, QObject *parent = nullptr);

    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    // The account keeps the newer server database: its trash is emptied as
    // one, without a device.
    void setIsNewDBStovaUser(bool newDatabase) { mIsNewDBStovaUser = newDatabase; }
    // KVDeviceCommand::DeleteItems (the default), DeleteFromTrash or MoveToOriginal.
    void setOperation(int operation) { mOperation = operation; }
    // Item paths (no leading "/").
    void startDeletion(const QStringList &items);

    // The items the tool's lines name as done ("op" "deleted" or "moved").
    static QStringList deletedItems(const QString &output);

signals:
    void deletionFinished(const QStringList &deleted, const QString &failure, StovaDeleteController *controller);

private:
    QVariantMap mUserDetails;
    QString mDeviceId;
    bool mIsNewDBStovaUser = false;
    int mOperation;
};
