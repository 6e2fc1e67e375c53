/*
 * Presents a StatusNotifierItem to the bus, reading live values from the item at each property
 * request and holding no state but a pointer to it. Change signals go out by automatic relay from
 * the item. Clicks come in through popUp, which records where they happened and opens the menu
 * there.
 */
#pragma once
#include "KavoraMonitor/StatusItem/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QMenu>
#include <QPoint>

// The bus face of a StatusNotifierItem: its properties, its four methods
// (activation and the context menu open the menu where the item is) and
// its change signals, relayed from the item.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(KVDBusImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(KVDBusToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    static inline const QString kMenuPath = QStringLiteral("/MenuBar");

    // The item is also the QObject parent, so it outlives the adaptor and the pointer stays valid.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item) : QDBusAbstractAdaptor(item), mItem(item)
    {
        // Relaying pairs signals by name and signature, so renaming NewIcon, NewToolTip or
        // NewStatus on one side alone would stop it from reaching the bus.
        setAutoRelaySignals(true);
    }
    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return mItem->toolTip().title; }
    QString status() const { return mItem->status(); }
    int windowId() const { return 0; }
    QString iconName() const { return mItem->iconName(); }
    KVDBusImageList iconPixmap() const { return mItem->iconPixmap(); }
    // Shared by the overlay and attention icon properties: an empty name tells the desktop there
    // is no such icon.
    QString empty() const { return {}; }
    KVDBusToolTip toolTip() const { return mItem->toolTip(); }
    // Tells the desktop that the item offers just a menu, so a host may draw the one at kMenuPath
    // itself instead of calling Activate.
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

public slots:
    void ContextMenu(int x, int y) { popUp(x, y); }
    void Activate(int x, int y) { popUp(x, y); }
    // Middle clicks and scrolling are accepted and ignored, so the desktop gets a normal reply
    // rather than an unknown method error.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString &) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    void popUp(int x, int y)
    {
        // Stored before the menu opens, since popup() emits aboutToShow and its handlers may
        // already ask for the item's place.
        mItem->setLastActivation(QPoint(x, y));
        if (mItem->menu())
            mItem->menu()->popup(QPoint(x, y));
    }
    StatusNotifierItem *mItem;
};

