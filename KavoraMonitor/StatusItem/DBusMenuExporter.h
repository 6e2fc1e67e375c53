#pragma once
#include "KavoraMonitor/StatusItem/DBusMenuTypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QHash>
#include <QPointer>

class QAction;
class QMenu;

// Publishes a QMenu on the session bus as a "com.canonical.dbusmenu"
// object, so that the desktop's tray draws the status item's menu and a
// click on an entry triggers its action here. Item ids are given to the
// actions as the menu is walked; the layout is sent again whenever an
// action of the menu changes.
class DBusMenuExporter : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    // parent: the object registered at the menu's path; menu: not owned.
    DBusMenuExporter(QObject *parent, QMenu *menu);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, KVDBusMenuLayoutItem &layout);
    KVDBusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    bool AboutToShow(int id);

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const KVDBusMenuItemPropertiesList &updated, const KVDBusMenuItemKeysList &removed);

private:
    int idOf(QAction *action);
    QMenu *menuOf(int id) const;
    QVariantMap propertiesOf(int id) const;
    KVDBusMenuLayoutItem node(int id, int depth);
    void menuChanged();

    QPointer<QMenu> mMenu;
    QObject *mWatch = nullptr;
    QHash<int, QPointer<QAction>> mActions;
    QHash<QAction *, int> mIds;
    int mNextId = 1;
    uint mRevision = 1;
    bool mUpdateQueued = false;
    bool mOpeningAnnounced = false; // AboutToShow came; its "opened" is the same opening
};
