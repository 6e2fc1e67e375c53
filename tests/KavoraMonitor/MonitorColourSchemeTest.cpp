// The monitor follows the desktop's light or dark appearance as the
// settings portal on the session bus tells it, at start and on change.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "KavoraMonitor/Shell/KVDesktopColourScheme.h"
#include "CommonSources/ProxyWindow/KVProxyController.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "tests/Support/SpinUntil.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDir>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The desktop's settings portal as the tests play it, on a connection of
// its own; it answers in the older portals' doubly wrapped form.
class SettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit SettingsPortal(uint scheme) : mScheme(scheme) {}
    QVariant scheme() const { return mScheme; }
    void change(const QString &group, const QString &key, const QVariant &value)
    {
        // The group is not looked at, so the step for another group also stores 1 here while the
        // preference must stay light. A scheme that read again on that signal would turn dark and
        // fail the step. Other keys are announced without touching what Read answers.
        if (key == QLatin1String("color-scheme"))
            mScheme = value;
        emit SettingChanged(group, key, QDBusVariant(value));
    }

public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(mScheme)));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    // A QVariant and not a uint, since one step stores a text.
    QVariant mScheme;
};

// Holds the portal on the bus for one scope. The destructor gives up the service name before the
// object and then closes the named connection, so the next test can open one under the same name.
class PortalOnTheBus
{
public:
    explicit PortalOnTheBus(uint scheme)
        : portal(scheme), connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("settings-portal")))
    {
        // The object goes up before the name is claimed, so whoever sees the service finds its
        // object. Exporting slots makes Read callable, exporting signals carries SettingChanged to
        // the bus.
        registered = connection.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
                     && connection.registerService(kService);
    }
    ~PortalOnTheBus()
    {
        connection.unregisterService(kService);
        connection.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("settings-portal"));
    }
    SettingsPortal portal;
    QDBusConnection connection;
    bool registered = false;
};

// What isDark() must fall back to without a preference; lightness runs from 0 to 255.
bool paletteIsDark()
{
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

TEST(MonitorColourScheme, WithoutAPortalThePaletteDecides)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    KVDesktopColourScheme scheme;
    int changes = 0;
    QObject::connect(&scheme, &KVDesktopColourScheme::changed, [&] { ++changes; });
    scheme.start();
    // The failed read has come back once the bus answers a later call.
    spinUntil([] { return false; }, 300);
    EXPECT_FALSE(scheme.preference().has_value());
    EXPECT_EQ(scheme.isDark(), paletteIsDark());
    EXPECT_EQ(changes, 0);
}

TEST(MonitorColourScheme, ThePortalsSchemeIsReadAtStartAndFollowed)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    PortalOnTheBus bus(1);
    ASSERT_TRUE(bus.registered) << qPrintable(bus.connection.lastError().message());
    KVDesktopColourScheme scheme;
    int changes = 0;
    // Connected before start(), so the change that the first read brings is counted.
    QObject::connect(&scheme, &KVDesktopColourScheme::changed, [&] { ++changes; });
    scheme.start();
    ASSERT_TRUE(spinUntil([&] { return changes == 1; }));
    EXPECT_EQ(scheme.preference(), std::optional<bool>(true));
    EXPECT_TRUE(scheme.isDark());

    // The order matters, as each step starts from the preference the step before left. "dark
    // again" puts a preference back so that the unknown 7 has one to take away; the text then
    // finds none, so it must bring no signal.
    const struct {
        const char *what;
        const char *group;
        const char *key;
        QVariant value;
        std::optional<bool> preference;
    } steps[] = {
        {"light", "org.freedesktop.appearance", "color-scheme", QVariant(2u), false},
        {"another setting leaves it", "org.freedesktop.appearance", "accent-color", QVariant(1u), false},
        {"another group leaves it", "org.gnome.desktop.interface", "color-scheme", QVariant(1u), false},
        {"dark", "org.freedesktop.appearance", "color-scheme", QVariant(1u), true},
        {"no preference", "org.freedesktop.appearance", "color-scheme", QVariant(0u), std::nullopt},
        {"dark again", "org.freedesktop.appearance", "color-scheme", QVariant(1u), true},
        {"an unknown value counts as none", "org.freedesktop.appearance", "color-scheme", QVariant(7u), std::nullopt},
        {"a text counts as none", "org.freedesktop.appearance", "color-scheme", QVariant(QStringLiteral("dark")), std::nullopt},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const int before = changes;
        // Worked out before the change is sent. From dark to light a single signal must come; an
        // accent colour leaves light as it is, so the other branch waits 300 ms and wants the
        // count unmoved.
        const bool differs = scheme.preference() != step.preference;
        bus.portal.change(QLatin1String(step.group), QLatin1String(step.key), step.value);
        if (differs) {
            EXPECT_TRUE(spinUntil([&] { return changes == before + 1; }));
        } else {
            spinUntil([] { return false; }, 300);
            EXPECT_EQ(changes, before);
        }
        EXPECT_EQ(scheme.preference(), step.preference);
    }
    // The last step left no preference, so the palette decides again.
    EXPECT_EQ(scheme.isDark(), paletteIsDark());
}

TEST(MonitorColourScheme, TheDarkPaletteReadsLightOnDark)
{
    const QPalette dark = KVDesktopColourScheme::darkPalette();
    // Each background must lie in the dark half, and its text more than 100 of 255 lighter.
    for (const auto &[back, front] : {std::pair{QPalette::Window, QPalette::WindowText}, std::pair{QPalette::Base, QPalette::Text},
                                      std::pair{QPalette::Button, QPalette::ButtonText}}) {
        EXPECT_LT(dark.color(back).lightness(), 128);
        EXPECT_GT(dark.color(front).lightness() - dark.color(back).lightness(), 100);
    }
    // As a person meets the monitor's windows on a dark desktop.
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application, so it is put back below. The windows live in
    // the inner block and are gone by then, and the checks in it are EXPECTs, which do not return
    // early past the restore.
    QApplication::setPalette(dark);
    {
        KVStatusPopup status(QDir::tempPath(), {});
        status.displayDesktopNotfn(true, false, {{QStringLiteral("Username"), QStringLiteral("alice@example.com")}});
        EXPECT_LT(status.palette().color(QPalette::Window).lightness(), 128);
        EXPECT_TRUE(status.grab().save(QDir(builtProgram(QStringLiteral("screenshots"))).filePath(QStringLiteral("monitor-status-dark.png"))));
        KVProxyController proxy;
        EXPECT_TRUE(saveScreenshot(&proxy, QStringLiteral("monitor-proxy-dark")));
    }
    QApplication::setPalette(before);
}

} // namespace

#include "MonitorColourSchemeTest.moc"
