/*
 * Sends notes to the desktop's notice server and falls back to the monitor's own window when the
 * call fails. notify sends without blocking; the reply brings the note's id, under which its click
 * target and upgrade offer are kept. The server's later signals carry that id, and the two slots
 * use it to find what to open and to forget closed notes. The text, id and deadline of the latest
 * note hold back repeats.
 */
#include "KavoraMonitor/Shell/KVMonitorNotices.h"

#include "CommonSources/MonitorMessages/MonitorMessages.h"

#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "CommonSources/Utility/TRLocalizedString.h"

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
    // The monitor's own window offers the upgrade too.
    connect(&mNoteWindow, &DisplayController_PushNote::upgradeAccount, this, &KVMonitorNotices::upgradeRequested);
}


void KVMonitorNotices::show(const QString &title, const QString &text, const QString &folder)
{
    notify(title, text, folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder));
}

void KVMonitorNotices::notify(const QString &title, const QString &text, const QUrl &target)
{
    // Only the text is compared, and only with the latest note. With a 10-second note A at 0 s, a
    // second A at 4 s is dropped and one at 11 s is shown; but if B came at 4 s, A is shown again
    // at 5 s.
    if (text == mShownText && !mShownUntil.hasExpired())
        return;
    mShownText = text;
    // Until the reply comes the new note has no id. Zero is never a server's id, so the closing of
    // an older note cannot clear the new text meanwhile.
    mShownId = 0;
    mShownUntil.setRemainingTime(timeoutFor(text));
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The list holds pairs of action key and label; "default" is the click on the note itself.
    QStringList actions = target.isEmpty() ? QStringList() : QStringList{QStringLiteral("default"), QStringLiteral("Open")};
    if (MonitorMessages::isQuotaNote(text))
        actions << QStringLiteral("upgrade") << QStringLiteral("Upgrade");
    // Order and types must match the Notify method's D-Bus signature. The uint 0 asks for a new
    // note instead of replacing one.
    notify << TRLocalizedString(QStringLiteral("ApplicationFullName")) << uint(0)
           << KVMonitorIcons::name(KVMonitorIcons::Glyph::Normal, false) << title << text << actions << QVariantMap()
           << timeoutFor(text);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, target, title, text] {
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            KVMonitorTrace::log(QStringLiteral("Desktop notice not shown: %1 (%2)").arg(title, reply.error().message()));
            // Another note may have been sent before this reply came, so only the state of this
            // text is touched. Clearing it lets the next repeat try the desktop again.
            if (text == mShownText)
                mShownText.clear();
            showInWindow(text, target);
        } else {
            if (text == mShownText)
                mShownId = reply.value();
            if (!target.isEmpty())
                mTargets.insert(reply.value(), target);
            if (MonitorMessages::isQuotaNote(text))
                mQuotaNotes.insert(reply.value());
        }
        watcher->deleteLater();
    });
}

// A note the user closed, or the desktop took away, may come again.
void KVMonitorNotices::notificationClosed(uint id, uint)
{
    mTargets.remove(id);
    mQuotaNotes.remove(id);
    if (id == mShownId)
        mShownText.clear();
}

void KVMonitorNotices::actionInvoked(uint id, const QString &action)
{
    // remove is true only for a quota note still on record, so a repeated signal asks for the
    // upgrade once.
    if (action == QLatin1String("upgrade") && mQuotaNotes.remove(id)) {
        emit upgradeRequested();
        return;
    }
    // take forgets the target, so a note opens its folder once; an id not on record gives an empty
    // URL and opens nothing.
    const QUrl target = mTargets.take(id);
    if (target.isEmpty() || action != QLatin1String("default"))
        return;
    QDesktopServices::openUrl(target);
}

void KVMonitorNotices::showInWindow(const QString &text, const QUrl &target)
{
    mNoteWindow.setClickableUrl(target);
    mNoteWindow.displayMessage(text);
    KVMonitorTrace::log(QStringLiteral("Notice shown in the monitor's own window: %1").arg(text));
}
