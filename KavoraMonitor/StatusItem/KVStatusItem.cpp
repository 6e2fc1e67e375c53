/*
 * Shows the status item by whichever of three means the desktop offers, chosen at construction and
 * changed later only from the window to the bus. The setters store each value before passing it to
 * the presentation that exists. That stored copy lets moveToBus replay icon, tool tip and
 * attention into an item created long after they were set.
 */
#include "KavoraMonitor/StatusItem/KVStatusItem.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include "KavoraMonitor/StatusItem/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// Qt's own tray comes first and the bus is asked only without one. The window needs neither, so
// there is always a result.
KVStatusItem::Kind chooseKind()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return KVStatusItem::Kind::Tray;
    if (StatusNotifierItem::watcherAvailable())
        return KVStatusItem::Kind::Bus;
    return KVStatusItem::Kind::Window;
}

} // namespace

KVStatusItem::KVStatusItem(QMenu *menu, QObject *parent) : QObject(parent), mKind(chooseKind()), mMenu(menu)
{
    switch (mKind) {
    case Kind::Tray:
        mTray = new QSystemTrayIcon(this);
        mTray->setContextMenu(menu);
        mTray->show();
        break;
    case Kind::Bus:
        mBusItem = new StatusNotifierItem(menu, this);
        break;
    case Kind::Window: {
        // A plain QObject cannot be a widget's parent, so this window is deleted by hand, in
        // moveToBus or in the destructor.
        auto *window = new QWidget;
        window->setObjectName(QStringLiteral("ibStatusWindow"));
        // The program's file name is no title: the menu's "Quit Kavora
        // Monitor" names it.
        window->setWindowTitle(TRLocalizedString(QStringLiteral("%1 Monitor")).arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
        auto *layout = new QHBoxLayout(window);
        auto *icon = new QLabel(window);
        // updateWindow looks both labels up by object name, so the names here and there have to
        // match.
        icon->setObjectName(QStringLiteral("statusIcon"));
        auto *text = new QLabel(window);
        text->setObjectName(QStringLiteral("statusText"));
        text->setMinimumWidth(260);
        text->setWordWrap(true);
        auto *button = new QPushButton(tr("Menu"), window);
        button->setObjectName(QStringLiteral("statusMenuButton"));
        button->setMenu(menu);
        layout->addWidget(icon);
        layout->addWidget(text, 1);
        layout->addWidget(button);
        mWindow = window;
        window->show();
        // A tray that appears afterwards (the session's panel starting after the
        // monitor) takes the item over from the window.
        if (QDBusConnection::sessionBus().isConnected()) {
            auto *watch = new QDBusServiceWatcher(StatusNotifierItem::kWatcherService, QDBusConnection::sessionBus(),
                                                  QDBusServiceWatcher::WatchForRegistration, this);
            connect(watch, &QDBusServiceWatcher::serviceRegistered, this, &KVStatusItem::moveToBus);
        }
        break;
    }
    }
}

// Runs whenever the watcher's service registers. After the first move there is nothing left to do,
// as the bus item announces itself again to a watcher that returns.
void KVStatusItem::moveToBus()
{
    if (mBusItem)
        return;
    mKind = Kind::Bus;
    mBusItem = new StatusNotifierItem(mMenu, this);
    // The icon goes before the tool tip, because the bus item copies its current icon name into
    // the tool tip.
    mBusItem->setIcon(mIconName, mIcon);
    mBusItem->setToolTip(QCoreApplication::applicationName(), mToolTip);
    // A job that failed while the window stood in still asks for attention.
    setAttention(mNeedsAttention);
    // The guarded pointer turns null here, so updateWindow and geometry see no window from now on.
    // The menu survives, since a push button does not own the menu it is given.
    delete mWindow;
}

KVStatusItem::~KVStatusItem()
{
    delete mWindow;
}

QWidget *KVStatusItem::window() const
{
    return mWindow;
}

QRect KVStatusItem::geometry() const
{
    switch (mKind) {
    case Kind::Tray:
        return mTray ? mTray->geometry() : QRect();
    case Kind::Bus:
        // The bus reports a point and no size: a click at (640, 12) gives a 1 by 1 rectangle
        // there. Before the first click the point is null and the place counts as unknown.
        return mBusItem && !mBusItem->lastActivation().isNull() ? QRect(mBusItem->lastActivation(), QSize(1, 1)) : QRect();
    case Kind::Window:
        return mWindow && mWindow->isVisible() ? mWindow->frameGeometry() : QRect();
    }
    return {};
}

void KVStatusItem::setIcon(const QString &name, const QIcon &icon)
{
    mIconName = name;
    mIcon = icon;
    if (mTray)
        mTray->setIcon(icon);
    if (mBusItem) {
        mBusItem->setIcon(name, icon);
        // The published tool tip carries the icon's name too, so it is sent again with the new
        // one.
        mBusItem->setToolTip(QCoreApplication::applicationName(), mToolTip);
    }
    updateWindow();
}

void KVStatusItem::setToolTip(const QString &text)
{
    mToolTip = text;
    if (mTray)
        mTray->setToolTip(text);
    if (mBusItem)
        mBusItem->setToolTip(QCoreApplication::applicationName(), text);
    updateWindow();
}

void KVStatusItem::setAttention(bool needsAttention)
{
    // Kept for the window as well, which has no way to show it, so that moveToBus can pass it on.
    mNeedsAttention = needsAttention;
    if (mBusItem)
        mBusItem->setStatus(needsAttention ? QStringLiteral("NeedsAttention") : QStringLiteral("Active"));
}

void KVStatusItem::updateWindow()
{
    if (!mWindow)
        return;
    mWindow->findChild<QLabel *>(QStringLiteral("statusIcon"))->setPixmap(mIcon.pixmap(32, 32));
    mWindow->findChild<QLabel *>(QStringLiteral("statusText"))->setText(mToolTip);
}
