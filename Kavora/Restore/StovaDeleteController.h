#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Moves items of the account (a device's on a deduplicated account) into
// its trash with the storage tool. One controller serves one deletion; the
// tool runs off the window's thread and the outcome comes back on the
// controller's thread, always: deleted items and the failure text (empty
// when every item went).
class StovaDeleteController : public QObject
{
    Q_OBJECT
public:
    explicit StovaDeleteController(const QVariantMap &userDetails, QObject *parent = nullptr);

    void setDeviceId(const QString &deviceId) { mDeviceId = deviceId; }
    // Item paths (no leading "/").
    void startDeletion(const QStringList &items);

    // The items the tool's lines name as deleted ("op" "deleted").
    static QStringList deletedItems(const QString &output);

signals:
    void deletionFinished(const QStringList &deleted, const QString &failure, StovaDeleteController *controller);

private:
    QVariantMap mUserDetails;
    QString mDeviceId;
};
