#include "KVMonitorShell.h"

#include "KVMonitorIcons.h"
#include "KVMonitorNotices.h"
#include "KVStatusItem.h"
#include "TRUtility.h"
#include "UserDatabase.h"

#include <QApplication>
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
    environment.profile = UserDatabase::userNameForUid(::getuid());
    environment.home = UserDatabase::homeDirectoryForUser(environment.profile);
    environment.machineId = TRUtility::machineID();
    return environment;
}

void KVMonitorShell::start()
{
    mController.start();
    mStatusItem = std::make_unique<KVStatusItem>(mController.ibMenu());
    const auto showIcon = [this](const QString &name, int glyph, bool monochrome) {
        const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
        mStatusItem->setIcon(name, KVMonitorIcons::icon(KVMonitorIcons::Glyph(glyph), monochrome, dark));
    };
    connect(&mController, &KavoraMonitorController::iconChanged, this, showIcon);
    connect(&mController, &KavoraMonitorController::toolTipChanged, mStatusItem.get(), &KVStatusItem::setToolTip);
    connect(&mController, &KavoraMonitorController::attentionChanged, mStatusItem.get(), &KVStatusItem::setAttention);
    connect(&mController, &KavoraMonitorController::noticeRequested, &mNotices, &KVMonitorNotices::show);
    connect(&mController, &KavoraMonitorController::linkNoticeRequested, &mNotices, &KVMonitorNotices::showLink);
    connect(&mNotices, &KVMonitorNotices::upgradeRequested, &mController, &KavoraMonitorController::upgradeAccount);
    mStatusItem->setToolTip(mController.toolTip());
    // What the start-up found before the item existed.
    mStatusItem->setAttention(mController.needsAttention());
}
