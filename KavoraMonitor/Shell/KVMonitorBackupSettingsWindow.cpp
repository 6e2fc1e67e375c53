/*
 * Puts the exclusion pane and the cleanup pane into one dialog with a shared Save button and
 * status line. showWindow loads both panes for an account and comes before save, which asks each
 * pane whether it changed and stores it only then. The panes are stored one after the other, not
 * as a unit, so one can be kept while the other fails.
 */
#include "KavoraMonitor/Shell/KVMonitorBackupSettingsWindow.h"

#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include "KavoraMonitor/Shell/KVMonitorAdvancedPane.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

KVMonitorBackupSettingsWindow::KVMonitorBackupSettingsWindow(const QString &home, std::function<void()> exclusionsChanged,
                                                             QWidget *parent)
    : QDialog(parent), mExclusionsChanged(std::move(exclusionsChanged)), mExclude(new ExcludeViewController(this)),
      mAdvanced(new KVMonitorAdvancedPane(home))
{
    setObjectName(QStringLiteral("backupSettingsWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("Backup Settings")));
    auto *layout = new QVBoxLayout(this);
    mPanes = new QTabWidget(this);
    mPanes->addTab(mExclude->view(), TRLocalizedString(QStringLiteral("Exclusions")));
    // mAdvanced was made without a parent; the tab widget takes ownership of it here.
    mPanes->addTab(mAdvanced, TRLocalizedString(QStringLiteral("Advanced")));
    layout->addWidget(mPanes);
    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("mStatusLabel"));
    mStatus->setWordWrap(true);
    mSaveButton = new QPushButton(TRLocalizedString(QStringLiteral("Save")), this);
    mSaveButton->setObjectName(QStringLiteral("saveButton"));
    mSaveButton->setDefault(true);
    auto *close = new QPushButton(TRLocalizedString(QStringLiteral("Close")), this);
    close->setObjectName(QStringLiteral("closeButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mStatus, 1);
    buttons->addWidget(close);
    buttons->addWidget(mSaveButton);
    layout->addLayout(buttons);
    connect(mSaveButton, &QPushButton::clicked, this, &KVMonitorBackupSettingsWindow::save);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // An edit of the exclusions wipes the status, so that an old "Saved." does not stand beside
    // unsaved changes.
    connect(mExclude, &ExcludeViewController::changed, mStatus, &QLabel::clear);
    resize(640, 480);
}

void KVMonitorBackupSettingsWindow::showWindow(const QString &account, bool isStova)
{
    mExclude->loadExcludeSet(account);
    mAdvanced->loadPrefrences(account, isStova);
    mStatus->clear();
    show();
    raise();
    activateWindow();
}

void KVMonitorBackupSettingsWindow::save()
{
    QString reason;
    if (mExclude->isExcludeSettingChanged()) {
        if (!mExclude->saveExcludePreference(&reason)) {
            mStatus->setText(reason);
            // Leaving here keeps the daemon from being told of rules that were not stored, and
            // leaves the advanced pane for the next Save.
            return;
        }
        // Must follow the store: the daemon reads the same settings and would otherwise find the
        // old rules. The function is called unchecked, so the constructor needs a callable one.
        mExclusionsChanged();
    }
    if (mAdvanced->isChanged() && !mAdvanced->savePreferences(&reason)) {
        mStatus->setText(reason);
        return;
    }
    mStatus->setText(TRLocalizedString(QStringLiteral("Saved.")));
}
