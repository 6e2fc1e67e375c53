#pragma once
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Tells when the computer's wireless device moves to another network (or
// off one): the network manager's change of the device's access point.
// Nothing is told where no manager or wireless device answers.
class WifiNetworkWatch : public QObject
{
    Q_OBJECT
public:
    explicit WifiNetworkWatch(QObject *parent = nullptr);
    bool isWatching() const { return mWatching; }

signals:
    void networkChanged();

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    bool mWatching = false;
};
