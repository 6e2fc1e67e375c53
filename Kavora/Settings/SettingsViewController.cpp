#include "SettingsViewController.h"

#include "BackupSetFiles.h"
#include "TRLocalizedString.h"

#include <QLabel>
#include <QPushButton>

SettingsViewController::SettingsViewController(Sender send, const QString &account, const QString &profile, QObject *parent)
    : QObject(parent), mSend(std::move(send)), mAccount(account), mProfile(profile), mView(new SettingsView),
      mExcludeViewController(new ExcludeViewController(this)), mNetworkViewController(new NetworkViewController(mSend, this))
{
    mView->addSection(TRLocalizedString(QStringLiteral("Exclusions")), mExcludeViewController->view());
    mView->addSection(TRLocalizedString(QStringLiteral("Bandwidth")), mNetworkViewController->view());
    const auto dirty = [this] {
        mIsDirtyWindow = true;
        mView->mMessageLabel->clear();
    };
    connect(mExcludeViewController, &ExcludeViewController::changed, this, dirty);
    connect(mNetworkViewController, &NetworkViewController::changed, this, dirty);
    connect(mNetworkViewController, &NetworkViewController::saveFinished, this, [this](bool succeeded, const QString &reason) {
        const QString failure = !mExcludeFailure.isEmpty() ? mExcludeFailure : reason;
        const bool all = succeeded && mExcludeFailure.isEmpty();
        mIsDirtyWindow = !all;
        mView->SaveChangesButton->setEnabled(true);
        showMessage(all ? TRLocalizedString(QStringLiteral("Changes saved.")) : failure, !all);
        emit saveFinished(all, failure);
    });
    connect(mView->SaveChangesButton, &QPushButton::clicked, this, &SettingsViewController::saveChanges);
}

SettingsViewController::~SettingsViewController() = default;

void SettingsViewController::loadSettings()
{
    if (mIsDirtyWindow)
        return;
    mExcludeViewController->loadExcludeSet(mAccount);
    mNetworkViewController->lockbandWidth(BackupSetFiles::isLockedByAdministrator(mAccount, QStringLiteral("chk_autopause")));
    mNetworkViewController->loadPrefrences();
    mIsDirtyWindow = false;
}

void SettingsViewController::saveChanges()
{
    mView->SaveChangesButton->setEnabled(false);
    mExcludeFailure.clear();
    if (mExcludeViewController->isExcludeSettingChanged()) {
        QString reason;
        if (mExcludeViewController->saveExcludePreference(&reason))
            mSend({{QStringLiteral("type"), QStringLiteral("ExcludeChanged")},
                   {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), mProfile}, {QStringLiteral("UserName"), mAccount}}}});
        else
            mExcludeFailure = reason;
    }
    mNetworkViewController->savePreferences();
}

void SettingsViewController::didReceiveBandwidthSettings(const QVariantMap &answer)
{
    mNetworkViewController->didReceiveBandwidthSettings(answer);
}

void SettingsViewController::showMessage(const QString &text, bool failure)
{
    mView->mMessageLabel->setStyleSheet(failure ? QStringLiteral("color: #b00020;") : QStringLiteral("color: #2e7d32;"));
    mView->mMessageLabel->setText(text);
}
