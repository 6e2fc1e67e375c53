#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <optional>

class QPalette;

// The desktop's light or dark appearance, as its settings portal
// ("org.freedesktop.appearance" "color-scheme" on the session bus) says
// and as it changes while the monitor runs. Without a portal, or with no
// preference, the application's palette decides.
class KVDesktopColourScheme : public QObject
{
    Q_OBJECT
public:
    explicit KVDesktopColourScheme(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Asks the portal once, without waiting, and follows its changes.
    void start();
    bool isDark() const;
    // The desktop's own preference; none without a portal or a choice.
    std::optional<bool> preference() const;
    // The palette the monitor's windows take in the dark appearance.
    static QPalette darkPalette();

    // The portal's notice of a changed setting (a slot for the bus).
    Q_SLOT void settingChanged(const QDBusMessage &notice);

signals:
    void changed();

private:
    void take(const QVariant &value);

    QDBusConnection mBus;
    // 0 no preference, 1 dark, 2 light, as the portal gives it.
    uint mScheme = 0;
};
