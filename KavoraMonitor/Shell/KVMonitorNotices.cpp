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
}

int KVMonitorNotices::timeoutFor(const QString &text)
{
    return text.startsWith(QLatin1String("You have exceeded")) ? 600000 : 10000;
}

void KVMonitorNotices::show(const QString &title, const QString &text, const QString &folder)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QStringList actions = folder.isEmpty() ? QStringList() : QStringList{QStringLiteral("default"), QStringLiteral("Open")};
    notify << TRLocalizedString(QStringLiteral("ApplicationFullName")) << uint(0)
           << KVMonitorIcons::name(KVMonitorIcons::Glyph::Normal, false) << title << text << actions << QVariantMap()
           << timeoutFor(text);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder, title] {
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            KVMonitorTrace::log(QStringLiteral("Desktop notice not shown: %1 (%2)").arg(title, reply.error().message()));
        else if (!folder.isEmpty())
            mFolders.insert(reply.value(), folder);
        watcher->deleteLater();
    });
}

void KVMonitorNotices::actionInvoked(uint id, const QString &action)
{
    const QString folder = mFolders.take(id);
    if (folder.isEmpty() || action != QLatin1String("default"))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
