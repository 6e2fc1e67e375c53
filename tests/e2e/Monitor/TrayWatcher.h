#pragma once
// The desktop's side of the tray, as the tests play it: a
// StatusNotifierWatcher on a session bus that records the items registered
// with it, a reader of an item's icon, tool tip, status and menu over the
// bus, and the desktop's settings portal with its colour scheme. Written for the tests from the bus interfaces, sharing no code
// with the monitor's item.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class StatusNotifierWatcherStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const;

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &) {}

private:
    mutable QMutex mLock;
    QStringList mItems;
};

// The desktop's settings portal: its colour scheme ("color-scheme" of
// "org.freedesktop.appearance": 0 none, 1 dark, 2 light), read and changed.
class SettingsPortalStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    void setColourScheme(uint scheme);

public slots:
    QDBusVariant Read(const QString &group, const QString &key);

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    std::atomic_uint mScheme{0};
};

struct TrayItemState
{
    QString iconName;
    QString status;
    QString toolTipTitle;
    QString toolTipText;
    int pixmapCount = 0;
    // The mean lightness (0 to 255) of the opaque pixels of the largest
    // image; -1 without one.
    int iconLightness = -1;
};

struct TrayMenuEntry
{
    int id = 0;
    QString label;
    bool enabled = false;
    bool visible = false;
    int depth = 0;
};

class TrayWatcher
{
public:
    ~TrayWatcher();
    // Registers the watcher on the bus at address.
    bool start(const QString &address, QString *error);
    QStringList items() const { return mWatcher.items(); }
    // The newest registered item's state, read over the bus (a restarted
    // monitor registers again).
    TrayItemState itemState() const;
    // Every entry of the item's menu, submenus flattened, after the
    // submenus of those labels were opened in that order.
    QList<TrayMenuEntry> menu(const QStringList &opened = {}) const;
    // The desktop switches to that colour scheme (its portal tells).
    void setColourScheme(uint scheme);
    // Clicks the entry with that label; false when there is none.
    bool click(const QString &label) const;
    // Clicks the entry once it is there and enabled.
    bool clickWhenEnabled(const QString &label) const;
    // Waits until the item's state passes the check; the last state read
    // goes to *last.
    bool shows(const std::function<bool(const TrayItemState &)> &check, TrayItemState *last, int timeoutMs = 60000) const;

private:
    QString item() const;
    QString menuPath() const;
    QThread mThread;
    StatusNotifierWatcherStandIn mWatcher;
    SettingsPortalStandIn mPortal;
    QString mConnectionName;
};
