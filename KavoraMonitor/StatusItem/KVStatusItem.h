#pragma once
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>

class QMenu;
class QSystemTrayIcon;
class QWidget;
class StatusNotifierItem;

// The monitor's face on the desktop. Where the platform has a tray, it is
// a QSystemTrayIcon (on Linux desktops Qt publishes that as a
// StatusNotifierItem). Where Qt's platform has no tray of its own but a
// StatusNotifierWatcher runs on the session bus (the offscreen and minimal
// platforms, some Wayland sessions), the item is published on the bus by
// StatusNotifierItem. With neither, a small plain window shows the icon,
// the tool tip and a button that opens the menu, until a watcher appears on
// the bus: the item then moves there.
class KVStatusItem : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Tray, Bus, Window };

    // menu: the status menu, not owned; it must outlive the item.
    explicit KVStatusItem(QMenu *menu, QObject *parent = nullptr);
    ~KVStatusItem() override;

    Kind kind() const { return mKind; }
    // name: the icon's name, published beside its image.
    void setIcon(const QString &name, const QIcon &icon);
    QString iconName() const { return mIconName; }
    void setToolTip(const QString &text);
    QString toolTip() const { return mToolTip; }
    // "Active" or "NeedsAttention".
    void setAttention(bool needsAttention);
    // The fallback window, when that is the item.
    QWidget *window() const;
    // Where the item is on the screen, as far as the desktop says: the
    // tray's place, the point of the last click the bus host reported, or
    // the fallback window; an invalid rectangle when it is not known.
    QRect geometry() const;

private:
    void updateWindow();
    void moveToBus();

    Kind mKind;
    QMenu *mMenu;
    QString mIconName;
    QIcon mIcon;
    QString mToolTip;
    bool mNeedsAttention = false;
    QSystemTrayIcon *mTray = nullptr;
    StatusNotifierItem *mBusItem = nullptr;
    QPointer<QWidget> mWindow;
};
