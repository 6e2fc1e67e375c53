#include "KVTabViewController.h"

#include "TabView.h"

#include "KVAppTrace.h"
#include "KVQuotaDisplay.h"
#include "LogViewController.h"
#include "TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace {

void showPercentage(QLabel *label, QProgressBar *bar, const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char(' ')).remove(QLatin1Char('%'));
    const int value = digits.toInt();
    label->setText(text);
    label->setVisible(value >= 1);
    bar->setValue(std::clamp(value, 0, 100));
}

} // namespace

KVTabViewController::KVTabViewController(QObject *parent)
    : QObject(parent), mView(new TabView),
      mQuotaDisplay(new KVQuotaDisplay(mView->mQuotaLable, mView->mQuotaProgressIndicator,
                                       mView->QuotaCalculationIndicator, this))
{
    mView->mVersionLabel->setText(bundleVersionNumber());
    connect(mView->mTableView, &QListWidget::currentRowChanged, this, [this](int row) {
        mIsViewLog = false;
        restyleSelection(row);
        if (row >= 0 && row < mRowPages.size())
            mView->mTabView->setCurrentIndex(mRowPages.at(row));
    });
    connect(mView->mBackupMiniProgressButton, &QPushButton::clicked, this, [this] {
        displayBackupView();
        emit showBackupProgress();
    });
    connect(mView->mSchedulerScreenShowButton, &QPushButton::clicked, this, &KVTabViewController::displaySchedulerView);
    connect(mView->mShowLoginPanelBtn, &QPushButton::clicked, this, &KVTabViewController::disconnectRequested);
    connect(mView->mLoginToYourAccountBtn, &QPushButton::clicked, this, [this] {
        mIsViewLog = false;
        mView->mLoginToYourAccountBtn->hide();
        emit loginToYourAccountRequested();
    });
}

KVTabViewController::~KVTabViewController()
{
    delete mView;
}

void KVTabViewController::setSchedulerMiniHeadingString(const QString &heading, const QString &jobOwner)
{
    QString tip;
    if (!jobOwner.isEmpty()) {
        if (heading == QLatin1String("Scheduled backup..."))
            tip = QStringLiteral("Scheduled backup is paused for the account '%1'.");
        else if (heading.startsWith(QLatin1String("Scheduled backup")))
            tip = QStringLiteral("Scheduled backup is in progress for the account '%1'.");
        else if (heading == QLatin1String("Scheduled restore..."))
            tip = QStringLiteral("Scheduled restore is paused for the account '%1'.");
        else if (heading.startsWith(QLatin1String("Scheduled restore")))
            tip = QStringLiteral("Scheduled restore is in progress for the account '%1'.");
    }
    mView->mSchedulerMiniHeadingText->setText(heading);
    mView->mSchedulerMiniHeadingText->setToolTip(tip.isEmpty() ? tip : tip.arg(jobOwner));
    mView->mSchedulerMiniHeading->show();
}

void KVTabViewController::setNextScheduleString(const QString &text)
{
    mView->mSchedulerMiniText->setText(text);
    mView->mSchedulerMiniText->setHidden(text.isEmpty());
}

QString KVTabViewController::bundleVersionNumber()
{
    return QStringLiteral("Version %1").arg(QStringLiteral(KAVORA_VERSION));
}

KVTabViewController::StyledTitle KVTabViewController::changedFontAttributes(const QString &title)
{
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(16);
    return {title, font, QColor(210, 226, 242)};
}

KVTabViewController::StyledTitle KVTabViewController::changedBigFontAttributes(const QString &title)
{
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(19);
    font.setBold(true);
    return {title, font, QColor(Qt::white)};
}

QList<KVTabViewController::StyledTitle> KVTabViewController::createControllerBasedOnPlan(const QStringList &titles)
{
    QList<StyledTitle> styled;
    styled.reserve(titles.size());
    for (const QString &title : titles)
        styled.append(changedFontAttributes(title));
    return styled;
}

void KVTabViewController::styleRow(int row, const StyledTitle &title)
{
    QListWidgetItem *item = mView->mTableView->item(row);
    if (!item)
        return;
    item->setText(title.text);
    item->setFont(title.font);
    item->setForeground(title.colour);
}

// The row shown is drawn big and white, the one it replaces as the others.
void KVTabViewController::restyleSelection(int row)
{
    QListWidget *list = mView->mTableView;
    if (mStyledSelection >= 0 && mStyledSelection < list->count())
        styleRow(mStyledSelection, changedFontAttributes(list->item(mStyledSelection)->text()));
    mStyledSelection = row;
    if (row >= 0 && row < list->count())
        styleRow(row, changedBigFontAttributes(list->item(row)->text()));
}

void KVTabViewController::setControllers(const QList<Page> &pages)
{
    QStackedWidget *container = mView->mTabView;
    while (container->count() > 0) {
        QWidget *old = container->widget(0);
        container->removeWidget(old);
        old->deleteLater();
    }
    const QSignalBlocker block(mView->mTableView);
    mView->mTableView->clear();
    mRowPages.clear();
    mStyledSelection = -1;
    QStringList titles;
    for (const Page &page : pages) {
        const int index = container->addWidget(page.view);
        if (page.title.isEmpty())
            continue;
        titles << page.title;
        mRowPages.append(index);
    }
    for (const StyledTitle &title : createControllerBasedOnPlan(titles)) {
        mView->mTableView->addItem(title.text);
        styleRow(mView->mTableView->count() - 1, title);
    }
    restyleSelection(mView->mTableView->currentRow());
}

QStringList KVTabViewController::rowTitles() const
{
    QStringList titles;
    for (int row = 0; row < mView->mTableView->count(); ++row)
        titles << mView->mTableView->item(row)->text();
    return titles;
}

int KVTabViewController::selectedRow() const
{
    return mView->mTableView->currentRow();
}

void KVTabViewController::selectRow(int row)
{
    if (row < 0 || row >= mRowPages.size())
        return;
    if (mView->mTableView->currentRow() == row)
        mView->mTabView->setCurrentIndex(mRowPages.at(row));
    mView->mTableView->setCurrentRow(row);
}

QWidget *KVTabViewController::currentPage() const
{
    return mView->mTabView->currentWidget();
}

void KVTabViewController::setEnableViews(bool enabled)
{
    mView->mTableView->setEnabled(enabled);
    mView->mTabView->setEnabled(enabled);
}

void KVTabViewController::setAccountName(const QString &name)
{
    mView->mAccountLabel->setText(name);
    mView->mAccountLabel->setToolTip(name);
}

void KVTabViewController::setBackupMiniProgressHidden(bool hidden)
{
    mView->mBackupMiniProgressBox->setHidden(hidden);
}

void KVTabViewController::setRestoreMiniProgressHidden(bool hidden)
{
    mView->mRestoreMiniProgressBox->setHidden(hidden);
}

void KVTabViewController::setBackupMiniPercentage(const QString &text)
{
    showPercentage(mView->mBackupMiniPercentage, mView->mBackupMiniProgressBar, text);
}

void KVTabViewController::setRestoreMiniPercentage(const QString &text)
{
    showPercentage(mView->mRestoreMiniPercentage, mView->mRestoreMiniProgressBar, text);
}

QString KVTabViewController::viewLogMarkerPath()
{
    return TRLocalizedString(
        QDir(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))).filePath(QStringLiteral("ViewLogsInKavora")));
}

bool KVTabViewController::checkForViewLogInFileExist()
{
    return QFile::exists(viewLogMarkerPath());
}

bool KVTabViewController::loadViewLog(bool signedIn)
{
    const bool marker = checkForViewLogInFileExist();
    if (marker) {
        KVAppTrace::log(signedIn ? QStringLiteral("-------   loadViewLog (IF BLOCK)  --------")
                                 : QStringLiteral("-------   loadViewLog (ELSE BLOCK)  --------"));
        applyViewLogLook(signedIn);
        viewLog();
    }
    KVAppTrace::log(QStringLiteral("-------   loadViewLog END  --------"));
    return marker;
}

bool KVTabViewController::loadViewLogFromNotification(const QVariantMap &userInfo, bool signedIn)
{
    const bool marker = checkForViewLogInFileExist();
    const bool launched = userInfo.value(QStringLiteral("appIsLaunchedAlready")).toBool();
    const bool opens = marker || launched;
    if (opens) {
        KVAppTrace::log(signedIn ? QStringLiteral("-------   loadViewLog (IF BLOCK)  --------")
                                 : QStringLiteral("-------   loadViewLog (ELSE BLOCK)  --------"));
        applyViewLogLook(signedIn);
        viewLog();
        if (!signedIn)
            KVAppTrace::log(QStringLiteral("Login:load view logs"));
    }
    restyleSelection(mView->mTableView->currentRow());
    return opens;
}

void KVTabViewController::applyViewLogLook(bool signedIn)
{
    mView->mLoginToYourAccountBtn->setVisible(!signedIn);
    mView->mShowLoginPanelBtn->setVisible(signedIn);
    mView->mTableView->setEnabled(signedIn);
    mView->mTabView->setEnabled(true);
}

void KVTabViewController::viewLog()
{
    if (!mLogPage)
        return;
    LogViewController::storePeriod(LogViewController::LastWeek);
    const int row = int(rowTitles().indexOf(QStringLiteral("Logs")));
    // The page reads the index as it comes into view; already in view, it is told.
    if (mView->mTabView->currentWidget() == mLogPage->view())
        mLogPage->reloadLogViewOnTableViewSelectionChange();
    else if (row >= 0)
        selectRow(row);
    else
        mView->mTabView->setCurrentWidget(mLogPage->view());
    mIsViewLog = true;
    if (!QFile::remove(viewLogMarkerPath()))
        KVAppTrace::log(QStringLiteral("The view-logs marker %1 could not be removed").arg(viewLogMarkerPath()));
}
