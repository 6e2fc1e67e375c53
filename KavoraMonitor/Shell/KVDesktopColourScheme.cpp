/*
 * Follows the desktop's light or dark preference over D-Bus and turns it into one number. The
 * answer to the first question and each later notice of a change both end in take, which unwraps
 * and checks the value and emits changed only when the number differs. Until an answer comes, or
 * without one, isDark judges by the application's palette.
 */
#include "KavoraMonitor/Shell/KVDesktopColourScheme.h"

#include "KavoraMonitor/Shell/KVMonitorTrace.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPalette>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColourSchemeKey = QStringLiteral("color-scheme");

// Older portals wrap the value in one variant more.
QVariant unwrapped(QVariant value)
{
    // Each pass takes off one layer; a value without a layer comes back as it is.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

KVDesktopColourScheme::KVDesktopColourScheme(const QDBusConnection &bus, QObject *parent) : QObject(parent), mBus(bus)
{
}

void KVDesktopColourScheme::start()
{
    if (!mBus.isConnected())
        return;
    // Subscribed before the question goes out, so that a change made meanwhile is not missed. SLOT
    // finds the method by its text, so a new name or parameter type there has to be repeated here.
    mBus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Read"));
    read << kAppearance << kColourSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(mBus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // The event loop frees the watcher after this handler, which still reads the reply from
        // it.
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError())
            KVMonitorTrace::log(QStringLiteral("No desktop colour scheme: %1").arg(reply.error().message()));
        else
            take(reply.value().variant());
    });
}

std::optional<bool> KVDesktopColourScheme::preference() const
{
    // An empty result rather than false, so that isDark can tell no preference from light.
    if (mScheme == 0)
        return std::nullopt;
    return mScheme == 1;
}

bool KVDesktopColourScheme::isDark() const
{
    // Lightness runs from 0 to 255: darkPalette's window grey of 53 counts as dark, one of 240 as
    // light.
    return preference().value_or(QApplication::palette().color(QPalette::Window).lightness() < 128);
}

void KVDesktopColourScheme::settingChanged(const QDBusMessage &notice)
{
    const QList<QVariant> arguments = notice.arguments();
    // The portal announces changes of other settings through the same signal, so namespace and key
    // must both match before the third argument is taken.
    if (arguments.size() == 3 && arguments.at(0).toString() == kAppearance && arguments.at(1).toString() == kColourSchemeKey)
        take(arguments.at(2));
}

void KVDesktopColourScheme::take(const QVariant &value)
{
    bool number = false;
    const uint scheme = unwrapped(value).toUInt(&number);
    // A value that is no number, or is above 2, counts as no preference: 1 stays 1, while 3
    // becomes 0.
    const uint taken = number && scheme <= 2 ? scheme : 0;
    if (taken == mScheme)
        return;
    // Stored before the signal, so that a receiver calling isDark gets the new answer.
    mScheme = taken;
    KVMonitorTrace::log(QStringLiteral("Desktop colour scheme %1").arg(taken == 1 ? QStringLiteral("dark") : taken == 2 ? QStringLiteral("light")
                                                                                                                       : QStringLiteral("not set")));
    emit changed();
}

QPalette KVDesktopColourScheme::darkPalette()
{
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor text(235, 235, 235);
    const QColor muted(128, 128, 128);
    QPalette palette;
    // setColor without a group writes the active, inactive and disabled colours alike, so the
    // disabled shades have to come after these.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(84, 84, 84));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(101, 101, 101));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(110, 170, 230));
    // Greyed controls stay readable on the dark ground.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(150, 150, 150));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(66, 66, 66));
    return palette;
}
