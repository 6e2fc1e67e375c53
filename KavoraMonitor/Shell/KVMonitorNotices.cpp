#include "KVMonitorNotices.h"

#include "KVMonitorIcons.h"
#include "KVMonitorTrace.h"
#include "TRLocalizedString.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

KVMonitorNotices::KVMonitorNotices(QObject *parent) : QObject(parent)
{
    QDBusConnection::sessionBus().connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                                          SLOT(actionInvoked(uint, QString)));
    QDBusConnection::sessionBus().connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                                          SLOT(notificationClosed(uint, uint)));
}

void KVMonitorNotices::show(const QString &title, const QString &text, const QString &folder)
{
    if (text == mShownText && !mShownUntil.hasExpired())
        return;
    mShownText = text;
    mShownId = 0;
    mShownUntil.setRemainingTime(timeoutFor(text));
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QStringList actions = folder.isEmpty() ? QStringList() : QStringList{QStringLiteral("default"), QStringLiteral("Open")};
    notify << TRLocalizedString(QStringLiteral("ApplicationFullName")) << uint(0)
           << KVMonitorIcons::name(KVMonitorIcons::Glyph::Normal, false) << title << text << actions << QVariantMap()
           << timeoutFor(text);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder, title, text] {
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            KVMonitorTrace::log(QStringLiteral("Desktop notice not shown: %1 (%2)").arg(title, reply.error().message()));
            if (text == mShownText)
                mShownText.clear();
            showInWindow(text, folder);
        } else {
            if (text == mShownText)
                mShownId = reply.value();
            if (!folder.isEmpty())
                mFolders.insert(reply.value(), folder);
        }
        watcher->deleteLater();
    });
}

// A note the user closed, or the desktop took away, may come again.
void KVMonitorNotices::notificationClosed(uint id, uint)
{
    mFolders.remove(id);
    if (id == mShownId)
        mShownText.clear();
}

void KVMonitorNotices::actionInvoked(uint id, const QString &action)
{
    const QString folder = mFolders.take(id);
    if (folder.isEmpty() || action != QLatin1String("default"))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void KVMonitorNotices::showInWindow(const QString &text, const QString &folder)
{
    mNoteWindow.setClickableUrl(folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder));
    mNoteWindow.displayMessage(text);
    KVMonitorTrace::log(QStringLiteral("Notice shown in the monitor's own window: %1").arg(text));
}
