/*
 * Joins the controller to the desktop: its signals drive the status item and the notices, and the
 * upgrade chosen on a notice goes back to it. The icon depends on two sources, the controller's
 * last icon and the desktop's colour scheme, so the former is remembered and showIcon draws it
 * again when either changes. start must run once the application object exists, as it builds the
 * item and may set the application's palette.
 */
#include "KavoraMonitor/Shell/KVMonitorShell.h"

#include "KavoraMonitor/StatusItem/KVMonitorIcons.h"
#include "KavoraMonitor/Shell/KVMonitorNotices.h"
#include "KavoraMonitor/StatusItem/KVStatusItem.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QApplication>
#include <QStyle>
#include <QPalette>

#include <unistd.h>

KVMonitorShell::KVMonitorShell(const KavoraMonitorController::Environment &environment, QObject *parent)
    : QObject(parent), mController(environment)
{
}

KVMonitorShell::~KVMonitorShell() = default;

KavoraMonitorController::Environment KVMonitorShell::desktopEnvironment()
{
    KavoraMonitorController::Environment environment;
    // Goes by the real user id, and the home folder comes from the user database, not from the
    // environment variables.
    environment.profile = UserDatabase::userNameForUid(::getuid());
    environment.home = UserDatabase::homeDirectoryForUser(environment.profile);
    environment.machineId = TRUtility::machineID();
    return environment;
}

void KVMonitorShell::start()
{
    mController.start();
    mStatusItem = std::make_unique<KVStatusItem>(mController.ibMenu());
    // The function holds the bare pointer, so the item must not be replaced while the controller
    // can still ask for its place.
    mController.setStatusItemGeometry([item = mStatusItem.get()] { return item->geometry(); });
    connect(&mController, &KavoraMonitorController::iconChanged, this, [this](const QString &name, int glyph, bool monochrome) {
        mIconName = name;
        mGlyph = glyph;
        mMonochrome = monochrome;
        showIcon();
    });
    // Connected before the scheme starts, so that a change reported during its start is not
    // missed.
    connect(&mColourScheme, &KVDesktopColourScheme::changed, this, &KVMonitorShell::followAppearance);
    mColourScheme.start();
    connect(&mController, &KavoraMonitorController::toolTipChanged, mStatusItem.get(), &KVStatusItem::setToolTip);
    connect(&mController, &KavoraMonitorController::attentionChanged, mStatusItem.get(), &KVStatusItem::setAttention);
    connect(&mController, &KavoraMonitorController::noticeRequested, &mNotices, &KVMonitorNotices::show);
    connect(&mNotices, &KVMonitorNotices::upgradeRequested, &mController, &KavoraMonitorController::upgradeAccount);
    mStatusItem->setToolTip(mController.toolTip());
    // What the start-up found before the item existed.
    mStatusItem->setAttention(mController.needsAttention());
}

void KVMonitorShell::showIcon()
{
    // A colour change can come before the first icon is named; there is nothing to draw then.
    if (mStatusItem && !mIconName.isEmpty())
        mStatusItem->setIcon(mIconName, KVMonitorIcons::icon(KVMonitorIcons::Glyph(mGlyph), mMonochrome, mColourScheme.isDark()));
}

void KVMonitorShell::followAppearance()
{
    // No value means the desktop states no preference. The palette is then left alone, unless one
    // was set here earlier: after true (dark) a change to no value puts the style's standard
    // palette back once and clears mOwnPalette.
    const std::optional<bool> dark = mColourScheme.preference();
    if (dark || mOwnPalette)
        QApplication::setPalette(dark.value_or(false) ? KVDesktopColourScheme::darkPalette() : QApplication::style()->standardPalette());
    mOwnPalette = dark.has_value();
    // Needed even when the palette stays, as the icon is picked by isDark.
    showIcon();
}
