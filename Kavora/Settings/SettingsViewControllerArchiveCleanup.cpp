// The archive-cleanup section of the settings tab. The daemon runs the
// periodic cleanup from the values saved here; a cleanup now runs on the
// backup page, which lists the files and lets the user untick any before
// they leave the account.
#include "Kavora/Settings/SettingsViewController.h"

#include "CommonSources/SettingsPanes/AccountSettingsFile.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

#include <utility>

namespace {

// The number of days and the percentage stand in when the account's entry has no positive value,
// so the steppers open at 30 and 5 for an account that never saved this section.
constexpr int kDefaultDays = 30;
constexpr int kDefaultPercentage = 5;
constexpr int kWholeSet = 100;

// These keys name the values both in the account's entry of the settings file and in
// mStoredCleanup. Under a changed spelling, values already stored would no longer be found and the
// defaults would show instead.
const QString kAutomaticSync = QStringLiteral("AutomaticSync");
const QString kNumberOfDays = QStringLiteral("mNumberOfDays");
const QString kPercentageOfFiles = QStringLiteral("mPercentageOfFiles");
const QString kTotalPercentageOfFiles = QStringLiteral("mTotalPercentageOfFiles");
// The warning's link: its own words and where a click on them leads.
const QString kKnowMore = QStringLiteral("Know More");
const QString kKnowMoreLink = QStringLiteral("#knowmore");

QString cleanupSettingsPath()
{
    return KVAppUser::homePath(QStringLiteral("AppDefaultSettings"));
}

// A value read as 0 (or none) counts as missing.
int storedOr(const QVariantMap &settings, const QString &key, int fallback)
{
    // toInt gives 0 for a missing key and for text that is not a number, and a negative number
    // fails the test too. With a fallback of 5, a stored 12 stays 12 while a stored 0 becomes 5.
    const int stored = settings.value(key).toInt();
    return stored > 0 ? stored : fallback;
}

} // namespace

// mFilling is raised around the setters because they emit change signals although the user edited
// nothing. The snapshot in mStoredCleanup is taken from the controls after filling, not from the
// file, so defaults are part of it: with no days stored it holds 30, and saving an untouched
// section announces no change.
void SettingsViewController::loadArchiveCleanupPreferences()
{
    const QVariantMap settings = PropertyList::readFile(cleanupSettingsPath()).toMap().value(mAccount).toMap();
    ArchiveCleanupSettingsView *v = mArchiveCleanupView;
    mFilling = true;
    v->automaticSyncButtonForStova->setChecked(settings.value(kAutomaticSync).toBool());
    v->numberOfDayStepper->setValue(storedOr(settings, kNumberOfDays, kDefaultDays));
    v->percentageOfFilesStepper->setValue(storedOr(settings, kPercentageOfFiles, kDefaultPercentage));
    mFilling = false;
    storeArchiveCleanupValues(mStoredCleanup);
    revertArchiveCleanupValueToDefault();
    updatePeriodicCleanupLock();
}

// Existing keys in the map are kept, apart from the four set here. The total share goes in as 100
// whatever the cleanup-now field shows.
void SettingsViewController::storeArchiveCleanupValues(QVariantMap &settings) const
{
    const ArchiveCleanupSettingsView *v = mArchiveCleanupView;
    settings.insert(kAutomaticSync, v->automaticSyncButtonForStova->isChecked());
    settings.insert(kNumberOfDays, v->numberOfDayStepper->value());
    settings.insert(kPercentageOfFiles, v->percentageOfFilesStepper->value());
    settings.insert(kTotalPercentageOfFiles, kWholeSet);
}

// Only the share is changed in the entry; edits of the periodic cleanup that are still unsaved in
// the controls are not written along with it.
bool SettingsViewController::saveArchiveCleanupPreferences(QString *reason)
{
    return AccountSettingsFile::update(
        cleanupSettingsPath(), mAccount, [](QVariantMap &settings) { settings.insert(kTotalPercentageOfFiles, kWholeSet); }, reason);
}

void SettingsViewController::revertArchiveCleanupValueToDefault()
{
    const QVariantMap settings = PropertyList::readFile(cleanupSettingsPath()).toMap().value(mAccount).toMap();
    mArchiveCleanupView->totalPercentageTextField->setValue(storedOr(settings, kTotalPercentageOfFiles, kWholeSet));
}

void SettingsViewController::updatePeriodicCleanupLock()
{
    ArchiveCleanupSettingsView *v = mArchiveCleanupView;
    const bool locked = mLocks.value(QStringLiteral("arch_cleanup")).toBool();
    v->automaticSyncButtonForStova->setEnabled(!locked);
    // The numbers need both conditions: unlocked with the switch off, they are still disabled.
    for (QSpinBox *stepper : {v->numberOfDayStepper, v->percentageOfFilesStepper})
        stepper->setEnabled(!locked && v->automaticSyncButtonForStova->isChecked());
    v->periodicCleanupLock->setVisible(locked);
}

void SettingsViewController::announceArchiveCleanupChange()
{
    QVariantMap saved;
    storeArchiveCleanupValues(saved);
    // The total share is 100 in both maps, so a difference can come only from the switch or its
    // two numbers. The message names the profile and account but carries no values, which is why
    // it belongs after the save.
    if (saved == mStoredCleanup)
        return;
    mStoredCleanup = saved;
    mSend({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
           {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), mProfile},
                                                {QStringLiteral("UserName"), mAccount},
                                                {QStringLiteral("ChannelType"), QStringLiteral("archivecleanup")}}}});
}

void SettingsViewController::setupArchiveCleaupWarningText(const QString &text)
{
    // Words and text are both escaped before the search, so a translation containing "&" still
    // matches. The last occurrence becomes the link, and when there is none the warning is shown
    // without one.
    const QString words = TRLocalizedString(kKnowMore).toHtmlEscaped();
    QString html = text.toHtmlEscaped();
    // The link's words stay on one line: split across two they read as two links.
    const QString unbroken = QString(words).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    if (const qsizetype at = html.lastIndexOf(words); at >= 0)
        html.replace(at, words.size(), QStringLiteral("<a href=\"%1\" style=\"color: #276cba;\">%2</a>").arg(kKnowMoreLink, unbroken));
    QLabel *label = mArchiveCleanupView->cleanupWarningTextLabel;
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setText(html);
}

void SettingsViewController::handleKnowMoreAction(const QString &link)
{
    if (link == kKnowMoreLink)
        knowMoreButtonAction();
}

void SettingsViewController::knowMoreButtonAction()
{
    QUrl page(KVAppSettings::productWebSite() + QStringLiteral("/online-backup-mac-faq"));
    // The fragment is set apart from the path, so the page opens at its "#syncnew" anchor.
    page.setFragment(QStringLiteral("syncnew"));
    QDesktopServices::openUrl(page);
}

void SettingsViewController::sectionChosen(int index)
{
    if (index != kArchiveCleanupSection) {
        shouldUpdateACValue = true;
        return;
    }
    // The flag starts true and is spent here, so only arriving from another section restores the
    // stored share. A typed 40 survives a second call for this section, but not a visit to another
    // one.
    if (std::exchange(shouldUpdateACValue, false))
        revertArchiveCleanupValueToDefault();
}

void SettingsViewController::cleanupNowAction()
{
    ArchiveCleanupSettingsView *v = mArchiveCleanupView;
    QString reason;
    // The file gets 100 while the field keeps what the user typed, so a 40 is still handed to the
    // backup page below, for this run only. If the write fails, no cleanup starts.
    if (!saveArchiveCleanupPreferences(&reason)) {
        showMessage(reason, true);
        return;
    }
    v->mCleanupBtn->setEnabled(false);
    v->otlPrepareSyncList->show();
    v->preparingFileListIndicator->show();
    // An unset callback is tested first, since calling an empty std::function throws. On success
    // the button stays disabled and the progress stays visible until stopCleanupProgressInd is
    // called from elsewhere.
    if (!mCleanupCalled || !mCleanupCalled(v->totalPercentageTextField->value()))
        stopCleanupProgressInd();
}

void SettingsViewController::stopCleanupProgressInd()
{
    ArchiveCleanupSettingsView *v = mArchiveCleanupView;
    v->preparingFileListIndicator->hide();
    v->otlPrepareSyncList->hide();
    v->mCleanupBtn->setEnabled(true);
}
