/*
 * Serves a QMenu to a desktop tray over D-Bus by walking it on demand. GetLayout recurses through
 * node, which numbers the actions it meets; the property calls and Event then look actions up by
 * those numbers, so an id other than 0, the menu itself, means nothing until a walk has handed it
 * out. Changes travel the other way: the event filter reports them to menuChanged, which raises
 * the revision and emits LayoutUpdated.
 */
#include "KavoraMonitor/StatusItem/DBusMenuExporter.h"

#include <QAction>
#include <QActionEvent>
#include <QMenu>
#include <QTimer>

#include <utility>

namespace {

// Watches a menu (and its submenus) for added, changed and removed actions.
class MenuWatch : public QObject
{
public:
    MenuWatch(QObject *parent, std::function<void()> changed) : QObject(parent), mChanged(std::move(changed)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionChanged
            || event->type() == QEvent::ActionRemoved)
            mChanged();
        // The event is only observed; returning false lets the menu go on to handle it.
        return false;
    }

private:
    std::function<void()> mChanged;
};

} // namespace

DBusMenuExporter::DBusMenuExporter(QObject *parent, QMenu *menu) : QDBusAbstractAdaptor(parent), mMenu(menu)
{
    registerStatusItemDBusTypes();
    setAutoRelaySignals(false);
    mWatch = new MenuWatch(this, [this] { menuChanged(); });
    menu->installEventFilter(mWatch);
}

void DBusMenuExporter::menuChanged()
{
    // Several changes in one go share one signal: adding ten actions queues a single zero timer,
    // and the revision rises by 1 once control is back in the event loop.
    if (mUpdateQueued)
        return;
    mUpdateQueued = true;
    QTimer::singleShot(0, this, [this] {
        mUpdateQueued = false;
        emit LayoutUpdated(++mRevision, 0);
    });
}

int DBusMenuExporter::idOf(QAction *action)
{
    const auto found = mIds.constFind(action);
    if (found != mIds.cend())
        return found.value();
    const int id = mNextId++;
    mIds.insert(action, id);
    mActions.insert(id, action);
    // The entry has to go with the action, or a new action allocated at the same address would
    // inherit the old id. Ids themselves are not reused, since mNextId only grows.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        mIds.remove(action);
        mActions.remove(id);
    });
    return id;
}

// Null for an unknown id, for an entry without a submenu, and for id 0 once the menu has been
// deleted.
QMenu *DBusMenuExporter::menuOf(int id) const
{
    if (id == 0)
        return mMenu;
    const QAction *action = mActions.value(id);
    return action ? action->menu() : nullptr;
}

QVariantMap DBusMenuExporter::propertiesOf(int id) const
{
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    const QAction *action = mActions.value(id);
    if (!action)
        return {};
    if (action->isSeparator())
        return {{QStringLiteral("type"), QStringLiteral("separator")}, {QStringLiteral("visible"), action->isVisible()}};
    QString label = action->text();
    // Qt marks a mnemonic with '&', the bus menu with '_'. Literal underscores are doubled first,
    // otherwise the new markers would be doubled too: "&Open a_b" becomes "_Open a__b".
    label.replace(QLatin1Char('_'), QLatin1String("__")).replace(QLatin1Char('&'), QLatin1Char('_'));
    QVariantMap properties = {{QStringLiteral("label"), label},
                              {QStringLiteral("enabled"), action->isEnabled()},
                              {QStringLiteral("visible"), action->isVisible()}};
    if (action->menu())
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    if (action->isCheckable()) {
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    return properties;
}

// A depth of 0 gives the item alone, 1 adds its direct children, and a negative depth walks the
// whole tree. Walking a menu again is harmless to the watch, because Qt keeps an event filter
// installed once per object.
KVDBusMenuLayoutItem DBusMenuExporter::node(int id, int depth)
{
    KVDBusMenuLayoutItem item{id, propertiesOf(id), {}};
    QMenu *menu = menuOf(id);
    if (!menu || depth == 0)
        return item;
    // Submenus made after the export are watched from their first walk.
    menu->installEventFilter(mWatch);
    const auto actions = menu->actions();
    for (QAction *action : actions)
        item.children.append(node(idOf(action), depth < 0 ? -1 : depth - 1));
    return item;
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList &, KVDBusMenuLayoutItem &layout)
{
    layout = node(parentId, recursionDepth);
    return mRevision;
}

KVDBusMenuItemPropertiesList DBusMenuExporter::GetGroupProperties(const QList<int> &ids, const QStringList &)
{
    KVDBusMenuItemPropertiesList list;
    for (int id : ids)
        list.append({id, propertiesOf(id)});
    return list;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString &name)
{
    return QDBusVariant(propertiesOf(id).value(name));
}

void DBusMenuExporter::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    // A tray asks AboutToShow before it draws the menu and then tells it
    // opened: one opening, which reads the menu's files once. A tray that
    // only tells it opened is heard here.
    if (id == 0 && (eventId == QLatin1String("opened") || eventId == QLatin1String("closed"))) {
        // "closed" clears the flag as well, so an announcement that no "opened" followed does not
        // swallow the next opening.
        const bool announced = std::exchange(mOpeningAnnounced, false);
        if (eventId == QLatin1String("opened") && !announced && mMenu)
            emit mMenu->aboutToShow();
    }
    if (eventId != QLatin1String("clicked"))
        return;
    // The action may be deleted or disabled before the timer fires, hence the guarded pointer and
    // the second look at isEnabled. An unknown id gives null and nothing happens.
    QPointer<QAction> action = mActions.value(id);
    // After the bus call has been answered: the action may open a window.
    QTimer::singleShot(0, this, [action] {
        if (action && action->isEnabled())
            action->trigger();
    });
}

bool DBusMenuExporter::AboutToShow(int id)
{
    if (id == 0 && mMenu) {
        mOpeningAnnounced = true;
        emit mMenu->aboutToShow();
    }
    // The tray is not asked to refresh on account of this call; actions that aboutToShow handlers
    // add or change are announced through menuChanged.
    return false;
}
