#include "KavoraMonitor/Shell/KVStatusPopup.h"

#include "KavoraMonitor/Shell/DisplayWindow.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "KavoraMonitor/Shell/KVMonitorFiles.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kWidth = 380;

// The popup takes the desktop's light or dark palette; its blocks are told
// apart by their tint and borders.
const char *const kStyle = R"(
#desktopNotificationWin { background: palette(window); border: 1px solid palette(mid); }
#backupStatusView, #mNextJobDetailsAndAccountCancelView, #mSyncStatusView {
    background: palette(alternate-base); border: 1px solid palette(mid); }
#upgradeView { background: palette(base); border: 1px solid palette(mid); }
#usernameLabel, #appIconImageView { color: palette(link); }
#upgradeButton { background: rgb(0, 113, 188); color: white; border: none; border-radius: 4px; padding: 6px 18px; }
)";

QLabel *popupLabel(QWidget *parent, const QString &name, bool wrap = false)
{
    auto *text = new QLabel(parent);
    text->setObjectName(name);
    text->setWordWrap(wrap);
    return text;
}

QString noticeText(const QVariantMap &notice, const char *key)
{
    return notice.value(QLatin1String(key)).toString();
}

} // namespace

KVStatusPopup::KVStatusPopup(const QString &home, std::function<bool(const QString &)> isStovaUser, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), mHome(home),
      mIsStovaUser(std::move(isStovaUser))
{
    setObjectName(QStringLiteral("desktopNotificationWin"));
    // The window lists and switchers name it, frameless as it is.
    setWindowTitle(TRLocalizedString(QStringLiteral("%1 Status")).arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
    connect(&mDisplayController, &DisplayController::upgradeAccount, this, [this] { emit upgradeRequested(mAccount); });
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QLatin1String(kStyle));
    setFixedWidth(kWidth);
    setWindowOpacity(0.98);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 14);
    layout->setSpacing(9);
    buildHeader(layout);
    buildUpgradeBlock(layout);
    buildCountsBlock(layout);
    mNextJobDetailsAndAccountCancelView = block(QStringLiteral("mNextJobDetailsAndAccountCancelView"));
    mNextJobLayout = new QVBoxLayout(mNextJobDetailsAndAccountCancelView);
    mNextJobLabel = popupLabel(this, QStringLiteral("mNextJobLabel"), true);
    accountCancelLabel = popupLabel(this, QStringLiteral("accountCancelLabel"), true);
    accountCancelLabel->setOpenExternalLinks(true);
    accountCancelLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    layout->addWidget(mNextJobDetailsAndAccountCancelView);
    moveStatusLines(mNextJobLayout);
    viewScheduleDetailsLink = popupLabel(mNextJobDetailsAndAccountCancelView, QStringLiteral("viewScheduleDetailsLink"));
    viewScheduleDetailsLink->setText(QStringLiteral("<a href=\"schedules\">%1</a>").arg(TRLocalizedString(QStringLiteral("View schedule details"))));
    viewScheduleDetailsLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    viewScheduleDetailsLink->hide();
    mNextJobLayout->addWidget(viewScheduleDetailsLink);
    connect(viewScheduleDetailsLink, &QLabel::linkActivated, this, &KVStatusPopup::scheduleDetailsRequested);
    mSyncStatusView = block(QStringLiteral("mSyncStatusView"));
    auto *sync = new QVBoxLayout(mSyncStatusView);
    auto *heading = popupLabel(mSyncStatusView, QStringLiteral("mSyncHeadingLabel"));
    heading->setText(TRLocalizedString(QStringLiteral("Devar Ereze")));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    mSyncStatusLabel = popupLabel(mSyncStatusView, QStringLiteral("mSyncStatusLabel"), true);
    sync->addWidget(heading);
    sync->addWidget(mSyncStatusLabel);
    layout->addWidget(mSyncStatusView);
    dontshowNotificationBtn = new QCheckBox(TRLocalizedString(QStringLiteral("Don't show notifications of scheduled jobs")), this);
    dontshowNotificationBtn->setObjectName(QStringLiteral("dontshowNotificationBtn"));
    auto *close = new QPushButton(TRLocalizedString(QStringLiteral("Close")), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(dontshowNotificationBtn);
    bottom->addStretch();
    bottom->addWidget(close);
    layout->addLayout(bottom);
    for (QWidget *hidden : {static_cast<QWidget *>(upgradeView), static_cast<QWidget *>(secondLine),
                            static_cast<QWidget *>(backupStatusView), static_cast<QWidget *>(mSyncStatusView),
                            static_cast<QWidget *>(dontshowNotificationBtn), static_cast<QWidget *>(accountCancelLabel)})
        hidden->hide();
}

QFrame *KVStatusPopup::block(const QString &name)
{
    auto *frame = new QFrame(this);
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground);
    return frame;
}

void KVStatusPopup::buildHeader(QBoxLayout *layout)
{
    auto *header = new QGridLayout;
    header->setHorizontalSpacing(8);
    auto *logo = popupLabel(this, QStringLiteral("appIconImageView"));
    logo->setText(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    QFont logoFont = logo->font();
    logoFont.setPointSizeF(logoFont.pointSizeF() * 1.5);
    logoFont.setBold(true);
    logo->setFont(logoFont);
    usernameLabel = popupLabel(this, QStringLiteral("usernameLabel"));
    usernameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mQuotaLabel = popupLabel(this, QStringLiteral("mQuotaLabel"));
    quotaInd = quotaBar(this, QStringLiteral("quotaInd"));
    quotaCalculationIndicator = new QProgressBar(this);
    quotaCalculationIndicator->setObjectName(QStringLiteral("quotaCalculationIndicator"));
    quotaCalculationIndicator->setRange(0, 0);
    quotaCalculationIndicator->setFixedSize(40, 8);
    quotaCalculationIndicator->hide();
    // A link that wraps, so that a longer translation stays whole.
    fetchQuotaButton = popupLabel(this, QStringLiteral("fetchQuotaButton"), true);
    fetchQuotaButton->setText(QStringLiteral("<a href=\"#quota\">%1</a>")
                                  .arg(TRLocalizedString(QStringLiteral("Click here to calculate quota")).toHtmlEscaped()));
    fetchQuotaButton->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    fetchQuotaButton->hide();
    connect(fetchQuotaButton, &QLabel::linkActivated, this, [this] { emit quotaRequested(username()); });
    auto *quota = new QHBoxLayout;
    quota->addWidget(quotaCalculationIndicator);
    quota->addWidget(mQuotaLabel);
    quota->addWidget(fetchQuotaButton, 1);
    quota->addStretch();
    header->addWidget(logo, 0, 0, 2, 1, Qt::AlignVCenter);
    header->addWidget(usernameLabel, 0, 1);
    header->addLayout(quota, 1, 1);
    header->addWidget(quotaInd, 2, 1);
    header->setColumnStretch(1, 1);
    layout->addLayout(header);
    secondLine = new QFrame(this);
    secondLine->setObjectName(QStringLiteral("secondLine"));
    secondLine->setFrameShape(QFrame::HLine);
    secondLine->setFrameShadow(QFrame::Sunken);
    layout->addWidget(secondLine);
}

void KVStatusPopup::buildUpgradeBlock(QBoxLayout *layout)
{
    upgradeView = block(QStringLiteral("upgradeView"));
    auto *upgrade = new QVBoxLayout(upgradeView);
    mQuotaPercentLabel = popupLabel(upgradeView, QStringLiteral("mQuotaPercentLabel"), true);
    mMoreSpaceLabel = popupLabel(upgradeView, QStringLiteral("mMoreSpaceLabel"), true);
    auto *button = new QPushButton(TRLocalizedString(QStringLiteral("Upgrade Now")), upgradeView);
    button->setObjectName(QStringLiteral("upgradeButton"));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this] { emit upgradeRequested(username()); });
    upgrade->addWidget(mQuotaPercentLabel);
    upgrade->addWidget(mMoreSpaceLabel);
    upgrade->addWidget(button, 0, Qt::AlignHCenter);
    layout->addWidget(upgradeView);
}

void KVStatusPopup::buildCountsBlock(QBoxLayout *layout)
{
    backupStatusView = block(QStringLiteral("backupStatusView"));
    mCountsLayout = new QVBoxLayout(backupStatusView);
    statusTitleTextField = popupLabel(backupStatusView, QStringLiteral("statusTitleTextField"));
    QFont bold = statusTitleTextField->font();
    bold.setBold(true);
    statusTitleTextField->setFont(bold);
    mCountsLayout->addWidget(statusTitleTextField);
    auto *grid = new QGridLayout;
    const auto row = [&](int at, QLabel *&caption, QLabel *&number, const char *captionName, const char *numberName) {
        caption = popupLabel(backupStatusView, QLatin1String(captionName), true);
        number = popupLabel(backupStatusView, QLatin1String(numberName));
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(caption, at, 0);
        grid->addWidget(number, at, 1);
    };
    row(0, TotalFileCountLabel, totalFileCountNumberLabel, "TotalFileCountLabel", "totalFileCountNumberLabel");
    row(1, SyncFileCountLabel, SyncFileCountNumberLabel, "SyncFileCountLabel", "SyncFileCountNumberLabel");
    row(2, SuccessFileCountLabel, SuccessFileCountNumberLabel, "SuccessFileCountLabel", "SuccessFileCountNumberLabel");
    row(3, FailureFileCountLabel, FailureFileCountNumberLabel, "FailureFileCountLabel", "FailureFileCountNumberLabel");
    grid->setColumnStretch(0, 1);
    mCountsLayout->addLayout(grid);
    mCountsLayout->addSpacing(6);
    layout->addWidget(backupStatusView);
}

void KVStatusPopup::displayMessage(const QVariantMap &notice)
{
    mDisplayController.displayMessage(notice);
}

DisplayWindow *KVStatusPopup::displayWindow() const
{
    return mDisplayController.displayWindow();
}

void KVStatusPopup::closeMessageWindow()
{
    mDisplayController.close();
}

QProgressBar *KVStatusPopup::quotaBar(QWidget *parent, const QString &name)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    return bar;
}

void KVStatusPopup::setStatusItemGeometry(std::function<QRect()> geometry)
{
    mStatusItemGeometry = std::move(geometry);
}

QString KVStatusPopup::username() const
{
    return mAccount;
}

void KVStatusPopup::showQuotaCalculation()
{
    quotaCalculationIndicator->show();
}

void KVStatusPopup::hideQuotaCalculation()
{
    quotaCalculationIndicator->hide();
}

// The main line and the cancel line sit under the counts when these are
// shown, in a block of their own otherwise.
void KVStatusPopup::moveStatusLines(QBoxLayout *to)
{
    for (QLabel *line : {mNextJobLabel, accountCancelLabel}) {
        if (line->parentWidget() == to->parentWidget())
            continue;
        mCountsLayout->removeWidget(line);
        mNextJobLayout->removeWidget(line);
        to->addWidget(line);
    }
    // A widget given a new parent is hidden until shown again.
    mNextJobLabel->show();
    accountCancelLabel->setVisible(!accountCancelLabel->text().isEmpty());
}

void KVStatusPopup::displayDesktopNotfn(bool statusRequest, bool businessUser, const QVariantMap &notice)
{
    fetchQuotaButton->hide();
    mQuotaLabel->show();
    quotaCalculationIndicator->hide();
    const QString user = noticeText(notice, "Username");
    const bool cancelled = cancelLine(notice, &businessUser);
    if (!statusRequest && isVisible() && notice.contains(QStringLiteral("SyncStatus")))
        refreshSyncLine(noticeText(notice, "SyncStatus"));
    if (user.isEmpty() || (!statusRequest && noticeText(notice, "ShouldForceHide") == QLatin1String("YES")))
        return;

    // A job's end shows its counts; a status request shows the next job,
    // under the last job's counts when the monitor saw that job end.
    const bool counts = (!statusRequest || notice.contains(QStringLiteral("TotalCount"))) && !notice.contains(QStringLiteral("ErrorMessage"));
    backupStatusView->setVisible(counts);
    mNextJobDetailsAndAccountCancelView->setVisible(!counts);
    moveStatusLines(counts ? mCountsLayout : mNextJobLayout);
    // An account without a storage limit has nothing to upgrade.
    const bool unlimited = notice.value(QStringLiteral("UnlimitedQuota")).toBool();
    const bool upgrade = !businessUser && !unlimited && noticeText(notice, "AccountType") != QLatin1String("Personal") && mIsStovaUser
                         && mIsStovaUser(user);
    upgradeView->setVisible(upgrade);
    secondLine->setVisible(upgrade);
    showQuota(notice);
    showUpgradeLines(notice, businessUser);
    showMainLine(notice, cancelled);
    showCounts(notice);
    mAccount = user;
    usernameLabel->setText(TRLocalizedString(user));
    usernameLabel->setToolTip(user);
    refreshSyncLine(noticeText(notice, "SyncStatus"));
    dontshowNotificationBtn->setChecked(false);
    dontshowNotificationBtn->setVisible(notice.value(QStringLiteral("ShowDisableOption")).toBool());
    KVMonitorTrace::log(QStringLiteral("Notification Message == %1").arg(mNextJobLabel->text()));
    fitToBlocks();
    placeOnScreen();
    show();
    raise();
    activateWindow();
}

// Only the first line of the engine's state is shown; sync switched off
// takes the block away.
void KVStatusPopup::refreshSyncLine(const QString &syncStatus)
{
    const bool shown = !syncStatus.isEmpty() && syncStatus != QLatin1String("DisableSync");
    if (shown)
        mSyncStatusLabel->setText(TRLocalizedString(syncStatus.section(QLatin1Char('\n'), 0, 0)));
    mSyncStatusView->setVisible(shown);
    fitToBlocks();
}

// The width stays; the height is that of the blocks shown.
void KVStatusPopup::fitToBlocks()
{
    layout()->activate();
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : layout()->totalSizeHint().height());
}

// True when the account was already known as cancelled. A notice that says
// the account may only upgrade marks it cancelled from now on, and the
// account is then offered no upgrade.
bool KVStatusPopup::cancelLine(const QVariantMap &notice, bool *businessUser)
{
    const QString user = noticeText(notice, "Username");
    const QString marker = user.isEmpty() ? QString() : TRLocalizedPath(QStringLiteral("CancelledAccountInfoPath"), {mHome, user});
    const bool cancelled = !user.isEmpty() && QFile::exists(marker);
    QString reactivation = KVAppSettings::productWebSite();
    if (!user.isEmpty())
        reactivation += QStringLiteral("/kavora/static/reactivationRequest?user=") + QString::fromUtf8(QUrl::toPercentEncoding(user));
    if (!cancelled && !notice.contains(QStringLiteral("shouldDisplayUpgrade"))) {
        accountCancelLabel->clear();
        accountCancelLabel->hide();
        return false;
    }
    if (!user.isEmpty() && QDir().mkpath(QFileInfo(marker).path())) {
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly))
            KVMonitorTrace::log(QStringLiteral("The cancelled-account marker could not be written: %1").arg(file.errorString()));
    }
    *businessUser = true;
    const bool expired = notice.contains(QStringLiteral("IsExpiredAccount"));
    accountCancelLabel->setText(expired ? QString()
                                        : QStringLiteral("<a href=\"%1\">%2</a>")
                                              .arg(reactivation.toHtmlEscaped(),
                                                   TRLocalizedString(QStringLiteral("Contact support to re-activate your account."))));
    accountCancelLabel->setVisible(!expired);
    return cancelled;
}

void KVStatusPopup::showQuota(const QVariantMap &notice)
{
    const QString used = noticeText(notice, "UsedQuota");
    const bool usedSpaceOnly =
        KVMonitorFiles::text(TRLocalizedPath(QStringLiteral("AccountTypeFilePath"), {noticeText(notice, "Username")})) == QLatin1String("true");
    const bool unlimited = notice.value(QStringLiteral("UnlimitedQuota")).toBool();
    if (unlimited && !usedSpaceOnly && !noticeText(notice, "QuotaText").isEmpty()) {
        // Counted, without a limit: "Quota: no storage limit" while nothing
        // is used yet.
        mQuotaLabel->setText(noticeText(notice, "QuotaText"));
        quotaInd->hide();
    } else if (used.isEmpty() || used == QLatin1String("0.0 bytes") || used == QLatin1String("0 bytes")) {
        // Nothing counted yet: the user may have it counted now.
        mQuotaLabel->hide();
        quotaInd->hide();
        fetchQuotaButton->show();
    } else if (usedSpaceOnly) {
        mQuotaLabel->setText(TRLocalizedString(QStringLiteral("Used space: %1")).arg(used));
        quotaInd->hide();
    } else {
        // The application's side bar words it with the same function.
        const QString text = noticeText(notice, "QuotaText");
        mQuotaLabel->setText(text.isEmpty() ? TRLocalizedString(QStringLiteral("%1 of %2 used")).arg(used, noticeText(notice, "TotalQuota"))
                                            : text);
        quotaInd->setValue(std::clamp(noticeText(notice, "PercentageQuota").toInt(), 0, 100));
        quotaInd->show();
    }
}

void KVStatusPopup::showUpgradeLines(const QVariantMap &notice, bool businessUser)
{
    const bool exhausted = (noticeText(notice, "AccountType") != QLatin1String("Personal") && !businessUser
                            && noticeText(notice, "PercentageQuota").toInt() > 89)
                           || noticeText(notice, "ErrorMessage").contains(QLatin1String("quota limit"));
    const QString total = noticeText(notice, "TotalQuota");
    // Before the first quota answer, or without a limit, there is no
    // amount: a sentence ending in "up to" would say nothing.
    const bool unlimited = notice.value(QStringLiteral("UnlimitedQuota")).toBool();
    mQuotaPercentLabel->setVisible(exhausted || (!total.isEmpty() && !unlimited));
    if (exhausted) {
        mQuotaPercentLabel->setText(TRLocalizedString(QStringLiteral("You have utilized the allocated storage space.")));
        mMoreSpaceLabel->setText(TRLocalizedString(QStringLiteral("For further backups, upgrade your account.")));
    } else {
        mQuotaPercentLabel->setText(TRLocalizedString(QStringLiteral("This computer's data is only protected up to %1")).arg(total));
        mMoreSpaceLabel->setText(TRLocalizedString(QStringLiteral("For more storage space")));
    }
}

void KVStatusPopup::showMainLine(const QVariantMap &notice, bool cancelled)
{
    QString line;
    const QString next = noticeText(notice, "NextScheduledItem");
    if (notice.contains(QStringLiteral("ErrorMessage"))) {
        line = TRLocalizedString(noticeText(notice, "ErrorMessage"));
    } else if (KVMonitorFiles::text(TRLocalizedString(QStringLiteral("SchedulerStatusFilePath"))) == QLatin1String("0")) {
        line = TRLocalizedString(QStringLiteral("You have disabled all scheduled jobs."));
    } else if (cancelled) {
        line = TRLocalizedString(QStringLiteral("Your account has been canceled."));
    } else if (next.isEmpty()) {
        line = TRLocalizedString(QStringLiteral("You have no scheduled jobs"));
    } else {
        line = TRLocalizedString(QStringLiteral("Your next scheduled job will start on %1")).arg(next);
    }
    if (notice.contains(QStringLiteral("StatusMessage")))
        line = TRLocalizedString(noticeText(notice, "StatusMessage"));
    mNextJobLabel->setText(line);
    // The notice of a scheduled backup failing for days leads to the
    // account's schedules.
    viewScheduleDetailsLink->setVisible(noticeText(notice, "ErrorMessage").contains(QLatin1String("unsuccessful for the past")));
}

void KVStatusPopup::showCounts(const QVariantMap &notice)
{
    const bool restore = noticeText(notice, "ScheduledType") == QLatin1String("Restore");
    const bool local = notice.value(QStringLiteral("isLocalBackup")).toBool();
    const auto set = [](QLabel *caption, const char *text) { caption->setText(TRLocalizedString(QLatin1String(text))); };
    if (restore) {
        set(statusTitleTextField, "Restore Status");
        set(SuccessFileCountLabel, "Files restored now:");
        set(SyncFileCountLabel, "Files already present in the restore location:");
        set(FailureFileCountLabel, "Files failed to restore:");
        set(TotalFileCountLabel, "Files considered for restore:");
    } else {
        set(statusTitleTextField, local ? "Local Backup status" : "Backup status");
        set(SuccessFileCountLabel, "Files backed up now:");
        set(SyncFileCountLabel, local ? "Files already present in your device:" : "Files already present in your account:");
        set(FailureFileCountLabel, "Files failed to backup:");
        set(TotalFileCountLabel, "Files considered for backup:");
    }
    // A count the notice leaves out is none: a line never ends without its figure.
    const auto count = [&notice](const char *key) {
        const QString figure = noticeText(notice, key);
        return figure.isEmpty() ? QStringLiteral("0") : figure;
    };
    SuccessFileCountNumberLabel->setText(count("SuccessCount"));
    SyncFileCountNumberLabel->setText(count("SyncFileCount"));
    FailureFileCountNumberLabel->setText(count("FailureCount"));
    totalFileCountNumberLabel->setText(count("TotalCount"));
    const bool failures = noticeText(notice, "FailureCount").toInt() != 0;
    FailureFileCountLabel->setVisible(failures);
    FailureFileCountNumberLabel->setVisible(failures);
}

QPoint KVStatusPopup::placement(const QRect &available, const QRect &statusItem, const QSize &size)
{
    const int right = std::max(available.left(), available.right() - size.width() + 1);
    const int bottom = std::max(available.top(), available.bottom() - size.height() + 1);
    if (!statusItem.isValid())
        return {right, available.top()};
    // Below an item in the upper half of the screen, above one lower down.
    const int x = statusItem.center().x() - size.width() / 2;
    const int y = statusItem.center().y() < available.center().y() ? statusItem.bottom() + 1 : statusItem.top() - size.height();
    return {std::clamp(x, available.left(), right), std::clamp(y, available.top(), bottom)};
}

void KVStatusPopup::placeOnScreen()
{
    const QRect item = mStatusItemGeometry ? mStatusItemGeometry() : QRect();
    QScreen *screen = item.isValid() ? QGuiApplication::screenAt(item.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(placement(screen->availableGeometry(), item, size()));
}

void KVStatusPopup::closeEvent(QCloseEvent *event)
{
    if (dontshowNotificationBtn->isVisible() && dontshowNotificationBtn->isChecked())
        saveDisableNotificationSettings();
    QWidget::closeEvent(event);
}

// The account's own notice choices: the desktop notice of scheduled jobs
// goes off. A file not there stays missing (the defaults stand).
void KVStatusPopup::saveDisableNotificationSettings()
{
    const QString user = username();
    const QString path = TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {mHome, user});
    const QVariant stored = PropertyList::readFile(path);
    if (user.isEmpty() || stored.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap details = stored.toMap();
    details.insert(QStringLiteral("desktopNotfnState"), 0);
    QString error;
    if (!PropertyList::writeFile(path, details, &error)) {
        KVMonitorTrace::log(QStringLiteral("The notice choice could not be saved: %1").arg(error));
        return;
    }
    emit desktopNoticesSwitchedOff(user);
}
