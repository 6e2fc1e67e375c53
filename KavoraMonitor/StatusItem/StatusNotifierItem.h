#pragma once
#include "KavoraMonitor/StatusItem/DBusMenuTypes.h"

#include <QIcon>
#include <QObject>
#include <QPoint>

class QMenu;

// A StatusNotifierItem of our own on the session bus ("org.kde.Status
// NotifierItem-<pid>-1" at /StatusNotifierItem, its menu at /MenuBar),
// registered with the desktop's StatusNotifierWatcher and again whenever a
// watcher appears. Used where Qt's platform gives no tray.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    static const QString kWatcherService;

    StatusNotifierItem(QMenu *menu, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Whether a watcher is on the session bus now.
    static bool watcherAvailable();

    void setIcon(const QString &name, const QIcon &icon);
    void setToolTip(const QString &title, const QString &text);
    void setStatus(const QString &status);

    QString iconName() const { return mIconName; }
    KVDBusImageList iconPixmap() const { return mPixmap; }
    KVDBusToolTip toolTip() const { return mToolTip; }
    QString status() const { return mStatus; }
    QMenu *menu() const { return mMenu; }
    // Where the desktop last said the item was clicked; null before.
    QPoint lastActivation() const { return mLastActivation; }
    void setLastActivation(const QPoint &at) { mLastActivation = at; }

signals:
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    void registerWithWatcher();

    QMenu *mMenu;
    QString mServiceName;
    QString mIconName;
    KVDBusImageList mPixmap;
    KVDBusToolTip mToolTip;
    QString mStatus = QStringLiteral("Active");
    QPoint mLastActivation;
};
