// The settings page with the real daemon: a folder and a name fragment
// excluded on the page are left out of the next backup, and a bandwidth
// limit saved on the page is stored by the daemon and taken by the backup
// that runs.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "tests/e2e/Support/BrowserStandIn.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/SettingsPanes/ExcludeViewController.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVTabViewController.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "CommonSources/LogPage/LogView.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "CommonSources/SettingsPanes/NetworkViewController.h"
#include "Platform/PropertyList.h"
#include "Kavora/Settings/SettingsGeneralView.h"
#include "Kavora/Scheduler/SchedulerController.h"
#include "Kavora/Scheduler/SchedulerView.h"
#include "CommonSources/AppModels/KVSocialSignIn.h"
#include "Kavora/Settings/SettingsAccountFiles.h"
#include "Kavora/Settings/SettingsAccountSection.h"
#include "Kavora/Settings/SettingsAccountView.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "tests/Support/SpinUntil.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Shell/TabView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimeEdit>

#include <unistd.h>

namespace {

class SettingsPage : public ApplicationRoadFixture
{
protected:
    // Signs in through the application and links it to the daemon.
    bool openApplication()
    {
        controller = std::make_unique<KVMainController>();
        QObject::connect(controller.get(), &KVMainController::progressRouted, [this](const QVariantMap &report) { routed << report; });
        controller->awakeFromNib();
        controller->mainWindow()->show();
        return spinUntil([&] { return controller->isLoginCompleted() && controller->connected(); }, 30000);
    }

    SettingsViewController *openSettings()
    {
        const int row = int(controller->tabViewController()->rowTitles().indexOf(QStringLiteral("Settings")));
        controller->tabViewController()->selectRow(row);
        SettingsViewController *settings = controller->settingsViewController();
        EXPECT_EQ(controller->tabViewController()->currentPage(), settings->view());
        return settings;
    }

    // Shows a section as a person does, by its tab button; it is then the
    // one section on the page.
    static void openSection(SettingsViewController *settings, const char *tabButton)
    {
        auto *button = settings->view()->findChild<QPushButton *>(QLatin1String(tabButton));
        ASSERT_TRUE(button);
        button->click();
        EXPECT_TRUE(button->isChecked());
        EXPECT_TRUE(settings->generalView()->isHidden());
    }

    static bool save(SettingsViewController *settings, bool *succeeded)
    {
        bool answered = false;
        const auto connection = QObject::connect(settings, &SettingsViewController::saveFinished, [&](bool ok) {
            answered = true;
            *succeeded = ok;
        });
        settings->view()->SaveChangesButton->click();
        const bool ok = spinUntil([&] { return answered; }, 20000);
        QObject::disconnect(connection);
        return ok;
    }

    bool progressOfType(int type) const
    {
        return std::any_of(routed.cbegin(), routed.cend(), [type](const QVariantMap &r) { return r.value("progressType").toInt() == type; });
    }

    void backUpFromTheBackupPage()
    {
        controller->tabViewController()->selectRow(0);
        controller->tabViewController()->view()->findChild<QPushButton *>(QStringLiteral("mBackupNowButton"))->click();
    }

    QVariantMap accountPreferences() const
    {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/DaemonPreferences.plist"))).toMap().value(kAccount).toMap();
    }

    std::unique_ptr<KVMainController> controller;
    QList<QVariantMap> routed;
};

TEST_F(SettingsPage, AnExcludedFolderAndNameAreLeftOutOfTheNextBackup)
{
    addFile(QStringLiteral("keep.txt"), "kept");
    addFile(QStringLiteral("skip/inner.txt"), "left at home");
    addFile(QStringLiteral("notes-scratch.txt"), "left at home too");
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    ExcludeViewController *exclusions = settings->excludeViewController();
    ExcludeView *pane = exclusions->view();
    EXPECT_TRUE(pane->excludeCheckbox->isChecked()) << "hidden files are left out unless the user says otherwise";
    EXPECT_EQ(pane->mPartialExcludeListTableView->rowCount(), 7) << "the built-in name fragments";
    ASSERT_TRUE(spinUntil([&] { return settings->networkViewController()->view()->bandwidthThrottingValue->text() == QLatin1String("100 %"); }, 10000));
    EXPECT_FALSE(pane->mNoPathHint->isHidden()) << "an empty path list says what to do";
    EXPECT_FALSE(settings->isDirtyWindow());

    // Added as from the file chooser, and typed into the name list.
    exclusions->addToExclusionList({data() + QStringLiteral("/skip")});
    exclusions->addToExclusionList({data().toUpper() + QStringLiteral("/SKIP")});
    EXPECT_EQ(exclusions->fullPathRows().size(), pane->mExcludeFilesTableView->rowCount());
    EXPECT_EQ(std::count_if(exclusions->fullPathRows().cbegin(), exclusions->fullPathRows().cend(),
                            [](const ExcludeViewController::Row &row) { return row.name.endsWith(QLatin1String("skip"), Qt::CaseInsensitive); }),
              1) << "a path differing only in case is the listed one";
    EXPECT_TRUE(pane->mNoPathHint->isHidden());
    openSection(settings, "excludeTabButton");
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-exclusion-paths")));
    pane->mPartialRadio->click();
    pane->mPartialNameField->setText(QStringLiteral("  scratch "));
    pane->addToPartialExclusionListButton->click();
    EXPECT_TRUE(pane->mPartialNameField->text().isEmpty());
    EXPECT_FALSE(exclusions->addPartialPathToExclusionList(QStringLiteral("scratch"))) << "listed already";
    EXPECT_FALSE(exclusions->addPartialPathToExclusionList(QStringLiteral("   ")));
    EXPECT_TRUE(settings->isDirtyWindow());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-exclusions")));
    bool saved = false;
    ASSERT_TRUE(save(settings, &saved));
    EXPECT_TRUE(saved) << qPrintable(settings->view()->mMessageLabel->text());
    EXPECT_FALSE(settings->isDirtyWindow());

    const QVariantMap stored = PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap().value(kAccount).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("User specified Exclusion")).toMap().value(data() + QStringLiteral("/skip")).toInt(), 1);
    EXPECT_EQ(stored.value(QStringLiteral("Partial File Exclusion")).toMap().value(QStringLiteral("scratch")).toInt(), 1);
    giveTree(home()); // the application runs as the desktop user
    backUpFromTheBackupPage();
    ASSERT_TRUE(spinUntil([&] { return progressOfType(6); }, 90000));
    EXPECT_FALSE(storedCopy(QStringLiteral("/keep.txt")).isEmpty());
    EXPECT_TRUE(storedCopy(QStringLiteral("/inner.txt")).isEmpty()) << "the excluded folder stays at home";
    EXPECT_TRUE(storedCopy(QStringLiteral("/notes-scratch.txt")).isEmpty()) << "a name holding the fragment stays at home";
}

// The archive-cleanup section's warning ends in "Know More", a link to the
// help page of archive cleanup, reached with the keyboard as with the
// mouse; a click on the rest of the warning opens nothing.
TEST_F(SettingsPage, TheArchiveCleanupWarningsKnowMoreLinkOpensTheHelpPage)
{
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    BrowserStandIn browser(service.caCertificate());
    SettingsViewController *settings = openSettings();
    openSection(settings, "archiveTabButton");
    QLabel *warning = settings->archiveCleanupView()->cleanupWarningTextLabel;
    ASSERT_TRUE(warning->isVisible());
    EXPECT_TRUE(warning->text().startsWith(QLatin1String("WARNING: The Archive Cleanup feature permanently deletes data from your account")))
        << qPrintable(warning->text());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, QPointF(3, 3), warning->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(warning, &click);
    }
    spinUntil([] { return false; }, 300);
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-archive-cleanup-warning")));

    warning->setFocus();
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(warning, &press);
    }
    ASSERT_TRUE(spinUntil([&] { return !browser.opened.isEmpty(); }, 5000));
    EXPECT_EQ(browser.opened.constFirst().path(), QStringLiteral("/online-backup-mac-faq"));
    EXPECT_EQ(browser.opened.constFirst().fragment(), QStringLiteral("syncnew"));
}

// The account section asks the account service when it is shown: the
// storage server the service names, then the account's state, encryption
// and storage use on that server; its two buttons open the account's web
// pages the service's sign-in reply names, in the browser. Every request
// carries the password in its form only.
class SettingsPageWithQuota : public SettingsPage
{
protected:
    void configureAccount(QJsonObject &account) override { account.insert(QStringLiteral("quotaBytes"), kQuotaBytes); }
    static constexpr qint64 kQuotaBytes = 10737418240;
};

TEST_F(SettingsPageWithQuota, TheAccountSectionShowsWhatTheServiceSaysAndOpensTheAccountsWebPages)
{
    addFile(QStringLiteral("keep.txt"), QByteArray(300000, 'k'));
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    giveTree(home());
    backUpFromTheBackupPage();
    ASSERT_TRUE(spinUntil([&] { return progressOfType(6); }, 90000));
    BrowserStandIn browser(service.caCertificate());
    SettingsViewController *settings = openSettings();
    SettingsAccountSection *account = settings->accountSection();
    bool refreshed = false;
    QObject::connect(account, &SettingsAccountSection::refreshed, [&] { refreshed = true; });
    openSection(settings, "accountTabButton");
    ASSERT_TRUE(spinUntil([&] { return refreshed; }, 30000));
    EXPECT_TRUE(account->view()->isVisible());
    EXPECT_EQ(account->view()->mServerValue->text(), QStringLiteral("storage.kavora.test"));
    EXPECT_EQ(account->view()->mStateValue->text(), QStringLiteral("Active"));
    EXPECT_EQ(account->view()->mEncryptionValue->text(), QStringLiteral("Default key"));
    // What the backup stored counts, of the account's limit.
    const QString use = account->view()->mStorageUseValue->text();
    EXPECT_TRUE(use.endsWith(QStringLiteral(" of %1 used").arg(TRUtility::formatedFileSizeAsString(quint64(kQuotaBytes))))) << qPrintable(use);
    EXPECT_FALSE(use.startsWith(TRUtility::formatedFileSizeAsString(quint64(0)) + QLatin1Char(' '))) << qPrintable(use);
    EXPECT_TRUE(account->view()->mAccountMessageLabel->text().isEmpty()) << qPrintable(account->view()->mAccountMessageLabel->text());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-account-section")));

    account->view()->mWebAccountButton->click();
    ASSERT_TRUE(spinUntil([&] { return browser.pagesLoaded >= 1; }, 20000)) << qPrintable(account->view()->mAccountMessageLabel->text());
    EXPECT_EQ(browser.opened.constLast().path(), QStringLiteral("/kavora/desktop/Auto"));
    account->view()->mSharedItemsButton->click();
    ASSERT_TRUE(spinUntil([&] { return browser.pagesLoaded >= 2; }, 20000)) << qPrintable(account->view()->mAccountMessageLabel->text());
    EXPECT_EQ(browser.opened.constLast().path(), QStringLiteral("/share/"));

    const QStringList asked = {QStringLiteral("/stova/getServerAddress"), QStringLiteral("/stova/validateAccount"),
                               QStringLiteral("/stova/getUsedQuota"), QStringLiteral("/login/appLogin")};
    for (const QString &path : asked) {
        const QList<QJsonObject> requests = service.requestsTo(path);
        ASSERT_FALSE(requests.isEmpty()) << qPrintable(path);
        for (const QJsonObject &request : requests) {
            EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty()) << qPrintable(path);
            const QJsonObject form = request.value(QStringLiteral("form")).toObject();
            EXPECT_EQ(form.value(form.contains(QStringLiteral("pwd")) ? QStringLiteral("pwd") : QStringLiteral("password")).toString(),
                      QStringLiteral("<matches>"))
                << qPrintable(path);
        }
    }
    for (const QUrl &page : browser.opened)
        EXPECT_FALSE(page.toString().contains(accountPassword)) << qPrintable(page.toString());

    // Shown again, the section asks again and shows the same.
    refreshed = false;
    settings->view()->findChild<QPushButton *>(QStringLiteral("generalTabButton"))->click();
    openSection(settings, "accountTabButton");
    ASSERT_TRUE(spinUntil([&] { return refreshed; }, 30000));
    EXPECT_EQ(service.requestsTo(QStringLiteral("/stova/getServerAddress")).size(), 2);
    EXPECT_EQ(account->view()->mStateValue->text(), QStringLiteral("Active"));
}

// The account section's social link and its file of the account, with the
// real daemon and application: the link finishes in the browser, whose
// social page sends it back to the application's loopback address, and the
// service then knows the social sign-in as this account's; a file of this
// computer is sent to the storage server, renamed there and fetched into a
// folder she picks, where it is hers, whole. Every password stays in the
// posted forms.
TEST_F(SettingsPage, TheAccountSectionLinksASocialSignInAndSendsRenamesAndFetchesAFile)
{
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    BrowserStandIn browser(service.caCertificate());
    SettingsViewController *settings = openSettings();
    SettingsAccountSection *account = settings->accountSection();
    bool refreshed = false;
    QObject::connect(account, &SettingsAccountSection::refreshed, [&] { refreshed = true; });
    openSection(settings, "accountTabButton");
    ASSERT_TRUE(spinUntil([&] { return refreshed; }, 30000));
    SettingsAccountView *view = account->view();

    view->mSocialLinkButton->click();
    EXPECT_FALSE(view->mSocialLinkButton->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return view->mSocialLinkButton->isEnabled(); }, 30000));
    EXPECT_EQ(view->mAccountMessageLabel->text(),
              QStringLiteral("Your social account is linked: it now signs you in to %1.").arg(kAccount));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().path(), QStringLiteral("/facebook/dialog"));
    ASSERT_EQ(browser.redirected.size(), 1);
    EXPECT_EQ(browser.redirected.first().host(), QStringLiteral("127.0.0.1"));
    const QList<QJsonObject> links = service.requestsTo(QStringLiteral("/facebook/linkFBAccount"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().value(QStringLiteral("form")).toObject().value(QStringLiteral("password")).toString(), QStringLiteral("<matches>"));
    EXPECT_FALSE(account->socialLink()->redirect()->isListening());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-account-social-linked")));

    SettingsAccountFiles *files = account->files();
    bool ended = false;
    QObject::connect(files, &SettingsAccountFiles::finished, [&] { ended = true; });
    const QByteArray content = QByteArray("a report of hers\n").repeated(5000);
    const QString local = home() + QStringLiteral("/Papers/report.txt");
    QDir().mkpath(QFileInfo(local).path());
    QFile made(local);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly) && made.write(content) == content.size());
    made.close();
    files->chooseFileToSend = [&] { return local; };
    view->mSendFileButton->click();
    ASSERT_TRUE(spinUntil([&] { return ended; }, 30000));
    EXPECT_EQ(view->mAccountFileMessage->text(), QStringLiteral("report.txt was sent to your account as /report.txt."));
    EXPECT_EQ(view->mAccountFilePath->text(), QStringLiteral("/report.txt"));

    ended = false;
    files->chooseNewName = [](const QString &current) {
        EXPECT_EQ(current, QStringLiteral("report.txt"));
        return QStringLiteral("report 2026.txt");
    };
    view->mRenameFileButton->click();
    ASSERT_TRUE(spinUntil([&] { return ended; }, 30000));
    EXPECT_EQ(view->mAccountFileMessage->text(), QStringLiteral("Renamed to /report 2026.txt."));
    EXPECT_EQ(view->mAccountFilePath->text(), QStringLiteral("/report 2026.txt"));

    ended = false;
    const QString folder = home() + QStringLiteral("/Downloads");
    QDir().mkpath(folder);
    files->chooseFolder = [&] { return folder; };
    view->mDownloadFileButton->click();
    ASSERT_TRUE(spinUntil([&] { return ended; }, 30000));
    const QString written = folder + QStringLiteral("/report 2026.txt");
    EXPECT_EQ(view->mAccountFileMessage->text(),
              QStringLiteral("Saved as %1 (%2).").arg(written, TRUtility::formatedFileSizeAsString(quint64(content.size()))));
    QFile fetched(written);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), content);
    EXPECT_EQ(QFileInfo(written).ownerId(), QFileInfo(folder).ownerId());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-account-file-fetched")));

    // A file the account does not hold: the server's refusal, and no file.
    ended = false;
    view->mAccountFilePath->setText(QStringLiteral("/none.txt"));
    view->mDownloadFileButton->click();
    ASSERT_TRUE(spinUntil([&] { return ended; }, 30000));
    EXPECT_EQ(view->mAccountFileMessage->text(), QStringLiteral("The storage server refused: Path not Found"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report 2026.txt")});

    for (const char *path : {"/stova/uploadFile", "/stova/renameFileFolder", "/stova/downloadFile"}) {
        const QList<QJsonObject> requests = service.requestsTo(QLatin1String(path));
        ASSERT_FALSE(requests.isEmpty()) << path;
        for (const QJsonObject &request : requests) {
            EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty()) << path;
            const QJsonObject fields = request.value(request.contains(QStringLiteral("parts")) ? QStringLiteral("parts") : QStringLiteral("form")).toObject();
            EXPECT_EQ(fields.value(QStringLiteral("pwd")).toString(), QStringLiteral("<matches>")) << path;
        }
    }
    for (const QUrl &page : browser.opened + browser.redirected)
        EXPECT_FALSE(page.toString().contains(accountPassword)) << qPrintable(page.toString());
}

// A backup crawling at 1 % of the storage's speed finishes soon once the
// page saves 100 %; the two limits of the switch are stored apart.
TEST_F(SettingsPage, ABandwidthLimitSavedOnThePageReachesTheRunningBackup)
{
    // 400 kB in files of 4 kB: the first is reported within seconds.
    slowTransfers(100000, 1);
    for (int i = 0; i < 100; ++i)
        addFile(QStringLiteral("big/f%1.bin").arg(i), QByteArray(4000, char('a' + i % 26)));
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    backUpFromTheBackupPage();
    ASSERT_TRUE(spinUntil([&] { return progressOfType(1); }, 60000));

    SettingsViewController *settings = openSettings();
    NetworkView *pane = settings->networkViewController()->view();
    ASSERT_TRUE(spinUntil([&] { return pane->bandwidthThrottingSlider->value() == 1; }, 10000)) << "the daemon's limit is shown";
    EXPECT_TRUE(pane->mBandwidthThrottlingIdleSlider->isHidden());
    pane->bandwidthThrottingSlider->setValue(100);
    EXPECT_EQ(pane->bandwidthThrottingValue->text(), QStringLiteral("100 %"));
    EXPECT_TRUE(settings->isDirtyWindow());
    bool saved = false;
    ASSERT_TRUE(save(settings, &saved));
    EXPECT_TRUE(saved) << qPrintable(settings->view()->mMessageLabel->text());
    EXPECT_EQ(accountPreferences().value(QStringLiteral("BandwidthThrottleKey")).toInt(), 100);
    // At 1 % the 400 kB would take over six minutes.
    ASSERT_TRUE(spinUntil([&] { return progressOfType(6); }, 90000));
    EXPECT_EQ(routed.last().value("operationData").toMap().value("completionStatus").toInt(), 0) << "finished, not cancelled";
    EXPECT_FALSE(storedCopy(QStringLiteral("big/f99.bin")).isEmpty());

    // The switch shows the stored in-use and idle limits, and saves them.
    pane->mEnableAutopauseCheckbox->setChecked(true);
    EXPECT_EQ(pane->bandwidthThrottingSlider->value(), 25);
    EXPECT_FALSE(pane->mBandwidthThrottlingIdleSlider->isHidden());
    pane->bandwidthThrottingSlider->setValue(40);
    pane->mBandwidthThrottlingIdleSlider->setValue(90);
    openSection(settings, "throttleTabButton");
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-bandwidth")));
    ASSERT_TRUE(save(settings, &saved));
    EXPECT_TRUE(saved);
    const QVariantMap limits = accountPreferences();
    EXPECT_TRUE(limits.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool());
    EXPECT_EQ(limits.value(QStringLiteral("BandwidthThrottleAutoPauseKey")).toInt(), 40);
    EXPECT_EQ(limits.value(QStringLiteral("BandwidthThrottleForIdleKey")).toInt(), 90);
    EXPECT_EQ(limits.value(QStringLiteral("BandwidthThrottleKey")).toInt(), 100) << "the single limit is kept";

    // Both programs start again: the page shows what was saved.
    controller.reset();
    stopDaemon();
    startDaemon();
    ASSERT_TRUE(openApplication());
    NetworkView *again = openSettings()->networkViewController()->view();
    ASSERT_TRUE(spinUntil([&] { return again->mEnableAutopauseCheckbox->isChecked(); }, 10000));
    EXPECT_EQ(again->bandwidthThrottingSlider->value(), 40);
    EXPECT_EQ(again->mBandwidthThrottlingIdleSlider->value(), 90);
}

// Continuous backup switched on in the general section is stored by the
// daemon for the account and acted on: a file changed after the save is
// backed up without a backup being started; the page shows the stored
// choice again after both programs start anew. Switched on before the
// daemon's answers to the load came in, it leaves the stored computer name
// as it was.
TEST_F(SettingsPage, ContinuousBackupSwitchedOnBacksUpAChangedFileByItself)
{
    addFile(QStringLiteral("keep.txt"), "kept");
    const QString names = root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"));
    const QVariantMap named{{kAccount, QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("1")},
                                                   {QStringLiteral("MultipleMacFolderName"), QStringLiteral("Stored")}}}};
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    ASSERT_TRUE(PropertyList::writeFile(names, named));
    // The daemon's continuous backup every two seconds, not every thirty:
    // the test waits for one run after the change.
    writeDaemonPreferences({{QStringLiteral("ContinuousBackupIntervalSeconds"), 2}});
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    backUpFromTheBackupPage();
    ASSERT_TRUE(spinUntil([&] { return progressOfType(6); }, 90000));
    routed.clear();

    SettingsViewController *settings = openSettings();
    SettingsGeneralView *general = settings->generalView();
    EXPECT_FALSE(general->cdpCheckboxBtn->isChecked());
    EXPECT_FALSE(general->cdpFrequencyPopUp->isEnabled());
    general->cdpCheckboxBtn->setChecked(true);
    EXPECT_TRUE(general->cdpFrequencyPopUp->isEnabled());
    EXPECT_TRUE(settings->isDirtyWindow());
    bool saved = false;
    ASSERT_TRUE(save(settings, &saved));
    EXPECT_TRUE(saved) << qPrintable(settings->view()->mMessageLabel->text());
    EXPECT_EQ(general->mpcNameText->text(), QStringLiteral("Stored"));
    EXPECT_EQ(PropertyList::readFile(names).toMap(), named);
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-general")));
    const QString file = root.filePath(QStringLiteral("var/lib/kavora/%1/CDP.plist").arg(kAccount));
    EXPECT_EQ(PropertyList::readFile(file).toMap(),
              (QVariantMap{{QStringLiteral("Enabled"), QStringLiteral("1")}, {QStringLiteral("Frequency"), QStringLiteral("1")},
                           {QStringLiteral("Username"), kAccount}}));

    addFile(QStringLiteral("made later.txt"), "by itself");
    giveTree(home());
    EXPECT_TRUE(spinUntil([&] { return !storedCopy(QStringLiteral("/made later.txt")).isEmpty(); }, 90000))
        << "the continuous backup sends the new file";

    general->cdpFrequencyPopUp->setCurrentIndex(general->cdpFrequencyPopUp->findData(30));
    ASSERT_TRUE(save(settings, &saved));
    EXPECT_TRUE(saved);
    controller.reset();
    stopDaemon();
    startDaemon();
    ASSERT_TRUE(openApplication());
    SettingsGeneralView *again = openSettings()->generalView();
    ASSERT_TRUE(spinUntil([&] { return again->cdpCheckboxBtn->isChecked(); }, 10000));
    EXPECT_EQ(again->cdpFrequencyPopUp->currentData().toInt(), 30);
}

// The computer name typed on the page names this computer's folder on the
// account: the next backup goes there, and the page shows the stored name
// after both programs start anew.
TEST_F(SettingsPage, TheComputerNameNamesTheFolderTheNextBackupGoesTo)
{
    addFile(QStringLiteral("keep.txt"), "kept");
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    QLineEdit *name = settings->generalView()->mpcNameText;
    ASSERT_TRUE(spinUntil([&] { return !name->text().isEmpty(); }, 10000)) << "the computer's own name is shown";
    name->setText(QStringLiteral("Office Mac/.."));
    Q_EMIT name->textEdited(name->text());
    EXPECT_TRUE(settings->isDirtyWindow());
    bool saved = false;
    ASSERT_TRUE(save(settings, &saved));
    EXPECT_TRUE(saved) << qPrintable(settings->view()->mMessageLabel->text());
    EXPECT_EQ(name->text(), QStringLiteral("OfficeMac"));
    const QVariantMap state = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"))).toMap();
    EXPECT_EQ(state.value(kAccount).toMap().value(QStringLiteral("MultipleMacFolderName")).toString(), QStringLiteral("OfficeMac"));

    giveTree(home());
    backUpFromTheBackupPage();
    ASSERT_TRUE(spinUntil([&] { return progressOfType(6); }, 90000));
    EXPECT_TRUE(storedCopy(QStringLiteral("/keep.txt")).contains(QStringLiteral("/OfficeMac/"))) << qPrintable(storedCopy(QStringLiteral("/keep.txt")));

    controller.reset();
    stopDaemon();
    startDaemon();
    ASSERT_TRUE(openApplication());
    QLineEdit *again = openSettings()->generalView()->mpcNameText;
    EXPECT_TRUE(spinUntil([&] { return again->text() == QLatin1String("OfficeMac"); }, 10000)) << qPrintable(again->text());
}

// The language menu: "No" keeps the language in force; "Yes" stores the
// choice where the application and the other programs read it, tells them,
// and starts the application again, which then speaks the new language.
TEST_F(SettingsPage, ALanguageChosenOnThePageIsStoredAndTheRestartedApplicationSpeaksIt)
{
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    QComboBox *menu = settings->generalView()->languageButton;
    EXPECT_EQ(menu->currentData().toString(), QStringLiteral("en"));
    QList<QVariantMap> notices;
    const int observer = DistributedNotificationCenter::defaultCenter()->addObserver(
        QStringLiteral("changeLanguage"), [&](const QString &, const QString &, const QVariantMap &info) { notices << info; });
    QStringList questions;
    bool yes = false;
    settings->setAsk([&](const QString &question) {
        questions << question;
        return yes;
    });
    int restarts = 0;
    settings->setRestart([&] { ++restarts; });
    const QString preferences = home() + QStringLiteral("/.config/kavora/Kavora.plist");

    menu->setCurrentIndex(2);
    Q_EMIT menu->activated(2);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(), QStringLiteral("You are changing the application language to German. The Kavora application will "
                                                 "restart automatically to apply the changes. Do you want to proceed?"));
    EXPECT_EQ(menu->currentData().toString(), QStringLiteral("en")) << "\"No\" keeps the language in force";
    EXPECT_FALSE(PropertyList::readFile(preferences).toMap().contains(QStringLiteral("AppleLanguages")));
    // The language in force again: no question.
    Q_EMIT menu->activated(0);
    EXPECT_EQ(questions.size(), 1);

    yes = true;
    menu->setCurrentIndex(2);
    Q_EMIT menu->activated(2);
    ASSERT_TRUE(spinUntil([&] { return restarts == 1; }, 10000));
    const QVariantList order{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es")};
    const QVariantMap stored = PropertyList::readFile(preferences).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("AppleLanguages")).toList(), order);
    EXPECT_EQ(stored.value(QStringLiteral("defaultLanguage")).toInt(), 2);
    EXPECT_EQ(PropertyList::readFile(home() + QStringLiteral("/.config/kavora/GlobalPreferences.plist")).toMap().value(QStringLiteral("AppleLanguages")).toList(),
              order);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }, 5000));
    EXPECT_EQ(notices.first().value(QStringLiteral("language")).toString(), QStringLiteral("de"));
    EXPECT_EQ(notices.first().value(QStringLiteral("userName")).toString(), kAccount);
    DistributedNotificationCenter::defaultCenter()->removeObserver(observer);

    // Started again, as the program's start applies the stored choice.
    controller.reset();
    SettingsViewController::applyLanguageInForce();
    ASSERT_TRUE(openApplication());
    const int row = int(controller->tabViewController()->rowTitles().indexOf(QStringLiteral("Settings")));
    controller->tabViewController()->selectRow(row);
    settings = controller->settingsViewController();
    EXPECT_EQ(settings->generalView()->languageButton->currentData().toString(), QStringLiteral("de"));
    EXPECT_EQ(settings->view()->SaveChangesButton->text(), QStringLiteral("Speichern"));
    EXPECT_EQ(settings->generalView()->nowButton->text(), QStringLiteral("Jetzt prüfen"));
    EXPECT_EQ(controller->schedulerController()->view()->dailyScheduleJobButton->text(), QStringLiteral("Täglich"));
    // The tab list and the header speak it too; the rows keep their names.
    EXPECT_EQ(controller->tabViewController()->view()->mTableView->item(row)->text(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(controller->tabViewController()->view()->mViewLogsButton->text(), QStringLiteral("Protokolle anzeigen"));
    // The log page's texts written for Qt's translation follow as well.
    EXPECT_EQ(controller->logViewController()->view()->mDeleteButton->text(), QStringLiteral("Löschen"));
    ASSERT_TRUE(spinUntil([&] { return !settings->generalView()->mpcNameText->text().isEmpty(); }, 10000));
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-language-german")));
    // The other pages as a German reader meets them.
    for (const auto &[title, shot] : {std::pair{"Scheduler", "scheduler-german"}, std::pair{"Logs", "log-german"}}) {
        controller->tabViewController()->selectRow(int(controller->tabViewController()->rowTitles().indexOf(QLatin1String(title))));
        EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QLatin1String(shot)));
    }
    TRLocalizedStringResource::setLanguage(QString());
}

// The failure thresholds saved on the page judge the next backup: with one
// file of ten unreadable the daemon weighs the failures against the
// page's 10 percent, and the page shows the values again after a restart.
TEST_F(SettingsPage, TheFailureThresholdsSavedOnThePageJudgeTheNextBackup)
{
    for (int i = 0; i < 9; ++i)
        addFile(QStringLiteral("file%1.txt").arg(i), "readable");
    addFile(QStringLiteral("secret.txt"), "not hers", 0, 0600, 0);
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    SettingsGeneralView *general = settings->generalView();
    EXPECT_EQ(general->mNotifyFailureTextField->value(), 5);
    EXPECT_EQ(general->mNotifySpecialFailureTextField->value(), 5);
    general->mNotifyFailureTextField->setValue(12);
    EXPECT_EQ(general->mNotifyFailureTextField->value(), 10) << "at most 10 percent";
    general->mNotifySpecialFailureTextField->setValue(3);
    EXPECT_TRUE(general->mNotifyFailureTextField->toolTip().contains(QLatin1String("more than  10% of the total files")))
        << qPrintable(general->mNotifyFailureTextField->toolTip());
    EXPECT_TRUE(settings->isDirtyWindow());
    bool saved = false;
    ASSERT_TRUE(save(settings, &saved));
    EXPECT_TRUE(saved) << qPrintable(settings->view()->mMessageLabel->text());
    const QVariantMap stored = PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap().value(kAccount).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("NotifyFaiulreValue")).toInt(), 10);
    EXPECT_EQ(stored.value(QStringLiteral("NotifySpecialFailureValue")).toInt(), 3);

    giveTree(home());
    ::chown(QFile::encodeName(data() + QStringLiteral("/secret.txt")).constData(), 0, 0);
    backUpFromTheBackupPage();
    ASSERT_TRUE(spinUntil([&] { return progressOfType(6); }, 90000));
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QLatin1String("Operation Failed With failurenotification percentage 10 failed files count 1")))
        << qPrintable(trace("InteractiveTrace.log").right(3000));

    controller.reset();
    ASSERT_TRUE(openApplication());
    general = openSettings()->generalView();
    EXPECT_EQ(general->mNotifyFailureTextField->value(), 10);
    EXPECT_EQ(general->mNotifySpecialFailureTextField->value(), 3);
}

// The general settings reach the daemon's scheduler: with the battery rule
// set on the page, a due scheduled backup is skipped on a low battery.
TEST_F(SettingsPage, TheBatteryRuleSetOnThePageSkipsAScheduledBackup)
{
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/type"), "Battery\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/present"), "1\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/status"), "Discharging\n");
    root.writeFile(QStringLiteral("sys/class/power_supply/BAT0/capacity"), "30\n");
    addFile(QStringLiteral("keep.txt"), "kept");
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    SettingsGeneralView *general = settings->generalView();
    EXPECT_TRUE(general->wakeupFromSleepCheckboxBtn->isChecked());
    EXPECT_FALSE(general->batteryStatus->isChecked());
    EXPECT_FALSE(general->batteryPercentage->isEnabled());
    EXPECT_EQ(general->mBackupFailTextField->value(), 2);
    general->batteryStatus->setChecked(true);
    general->batteryPercentage->setValue(40);
    general->mBackupFailTextField->setValue(5);
    EXPECT_TRUE(settings->isDirtyWindow());
    ASSERT_TRUE(spinUntil([&] { return !general->mpcNameText->text().isEmpty(); }, 10000));
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-general-unsaved")));
    bool saved = false;
    ASSERT_TRUE(save(settings, &saved));
    EXPECT_TRUE(saved) << qPrintable(settings->view()->mMessageLabel->text());
    const QVariantMap stored = PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap().value(kAccount).toMap();
    EXPECT_EQ(stored.value(QStringLiteral("batteryButtonStatus")).toInt(), 1);
    EXPECT_EQ(stored.value(QStringLiteral("batteryPercent")).toInt(), 40);
    EXPECT_EQ(stored.value(QStringLiteral("BackupFailTextFieldValue")).toInt(), 5);
    EXPECT_TRUE(stored.contains(QStringLiteral("PowerAfterScheduledJob "))) << "with its trailing blank";
    giveTree(home()); // the application runs as the desktop user

    KavoraScheduleItem job;
    job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
    job.setKavoraUserName(kAccount);
    job.setProfileName(kProfile);
    job.setScheduleTime(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 5));
    ASSERT_TRUE(KavoraScheduleArchive::write(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")), {job}));
    EXPECT_TRUE(spinUntil([&] {
        return trace("InteractiveTrace.log").contains(QLatin1String("Backup has been skipped due to low battery."));
    }, 30000)) << qPrintable(trace("ScheduleTrace.log"));
    EXPECT_TRUE(storedCopy(QStringLiteral("/keep.txt")).isEmpty()) << "nothing was backed up";
}

} // namespace

namespace {

// A deduplicated account's verify selection: the page shows every day at
// the time the entry was made, saves the days and time the user sets in
// her own file, and Verify Now has the daemon walk the set again, which it
// records in that file with her rights.
class SettingsPageDeduplicated : public SettingsPage
{
protected:
    void configureAccount(QJsonObject &account) override { account.insert(QStringLiteral("dedup"), true); }

    // The deduplicating account signed in on this computer, whose device
    // it is, so that signing in asks nothing; the daemon started.
    void startDeduplicatingAccount()
    {
        addFile(QStringLiteral("notes.txt"), "notes");
        signIn();
        makeAccountDeduplicating();
        makeThisComputerTheAccountsDevice();
        startDaemon();
    }
};

TEST_F(SettingsPageDeduplicated, TheVerifySelectionIsSavedAndVerifyNowHasTheDaemonWalkTheSet)
{
    startDeduplicatingAccount();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    SettingsGeneralView *general = settings->generalView();
    ASSERT_FALSE(general->verifyBackupSetContinerBox->isHidden()) << "a deduplicated account verifies its set";
    const QString file = home() + QStringLiteral("/.local/share/kavora/EnumerationVerifySelectionSettings.plist");
    const QVariantMap made = PropertyList::readFile(file).toMap().value(kAccount).toMap();
    EXPECT_EQ(made.value(QStringLiteral("VerifySelection")).toString(), QStringLiteral("1"));
    EXPECT_EQ(general->verifySelectionTextField->value(), 1);

    general->verifySelectionTextField->setValue(3);
    general->verifySelectionDatePicker->setTime(QTime(4, 30));
    EXPECT_TRUE(settings->isDirtyWindow());
    bool succeeded = false;
    ASSERT_TRUE(save(settings, &succeeded));
    EXPECT_TRUE(succeeded);
    const QVariantMap saved = PropertyList::readFile(file).toMap().value(kAccount).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("VerifySelection")).toString(), QStringLiteral("3"));
    EXPECT_EQ(saved.value(QStringLiteral("EnumerationTime")).toDateTime().toLocalTime().time(), QTime(4, 30));
    const QDateTime savedAt = saved.value(QStringLiteral("LastEnumeratedTime")).toDateTime();
    ASSERT_TRUE(savedAt.isValid());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-verify-selection")));

    // Saved again unchanged, the file keeps its time of the last walk.
    ASSERT_TRUE(save(settings, &succeeded));
    EXPECT_EQ(PropertyList::readFile(file).toMap().value(kAccount).toMap().value(QStringLiteral("LastEnumeratedTime")).toDateTime(), savedAt);

    QThread::sleep(1); // the daemon's record is to the second
    QStringList notices;
    settings->setTell([&](const QString &notice) { notices << notice; });
    general->nowButton->click();
    EXPECT_EQ(notices, QStringList{QStringLiteral("Your online backup set will be scanned and the files in the backup set will be "
                                                  "updated for backup.")});
    ASSERT_TRUE(spinUntil([&] {
        return PropertyList::readFile(file).toMap().value(kAccount).toMap().value(QStringLiteral("LastEnumeratedTime")).toDateTime() > savedAt;
    }, 30000)) << qPrintable(trace("DaemonTrace.log"));
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("EnumerationNow")));
    EXPECT_EQ(QFileInfo(file).ownerId(), kAliceUid) << "written with her rights";
    EXPECT_EQ(PropertyList::readFile(file).toMap().value(kAccount).toMap().value(QStringLiteral("VerifySelection")).toString(),
              QStringLiteral("3"));
}

// The deduplication choice of an account that deduplicates: sparing the
// processor is stored by the daemon, which turns deduplication off for the
// account and walks its set again; the choice shows again after both
// programs start anew, and clearing it turns deduplication on.
TEST_F(SettingsPageDeduplicated, TheDeduplicationChoiceIsStoredByTheDaemonAndSurvivesARestart)
{
    startDeduplicatingAccount();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    QCheckBox *optimize = settings->generalView()->optimizeCPU;
    ASSERT_TRUE(spinUntil([&] { return !optimize->isHidden(); }, 10000)) << "the account allows deduplication";
    EXPECT_FALSE(optimize->isChecked());
    const QString daemonFile = root.filePath(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"));
    optimize->setChecked(true);
    EXPECT_TRUE(settings->isDirtyWindow());
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-deduplication")));
    QStringList notices;
    settings->setTell([&](const QString &notice) { notices << notice; });
    bool succeeded = false;
    ASSERT_TRUE(save(settings, &succeeded));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Your online backup set will be scanned and the files in the backup set will be "
                                                  "updated for the backup.")});
    EXPECT_TRUE(succeeded) << qPrintable(settings->view()->mMessageLabel->text());
    ASSERT_TRUE(spinUntil([&] { return PropertyList::readFile(daemonFile).toMap().value(QStringLiteral("OptimizeCpu")).toBool(); }, 10000));
    EXPECT_FALSE(PropertyList::readFile(daemonFile).toMap().value(QStringLiteral("deduplicationEnabled")).toBool());
    // The daemon moved the account over: a walk of its set without deduplication.
    EXPECT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("Calling cancelAllServerDBDownloadOperation")); }, 20000))
        << qPrintable(trace("DaemonTrace.log").right(3000));

    controller.reset();
    stopDaemon();
    startDaemon();
    ASSERT_TRUE(openApplication());
    settings = openSettings();
    optimize = settings->generalView()->optimizeCPU;
    ASSERT_TRUE(spinUntil([&] { return !optimize->isHidden() && optimize->isChecked(); }, 10000));
    optimize->setChecked(false);
    settings->setTell([](const QString &) {});
    ASSERT_TRUE(save(settings, &succeeded));
    EXPECT_TRUE(succeeded) << qPrintable(settings->view()->mMessageLabel->text());
    ASSERT_TRUE(spinUntil([&] { return PropertyList::readFile(daemonFile).toMap().value(QStringLiteral("deduplicationEnabled")).toBool(); }, 10000));
    EXPECT_FALSE(PropertyList::readFile(daemonFile).toMap().value(QStringLiteral("OptimizeCpu")).toBool());
}

// The administrator locked the verify selection: the page shows it read
// only and says why, a save leaves the user's file as it was, and the
// daemon refuses a walk asked for anyway with the lock's words.
TEST_F(SettingsPageDeduplicated, AVerifySelectionLockedByTheAdministratorIsReadOnly)
{
    startDeduplicatingAccount();
    writePlist(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"), QVariantMap{{QStringLiteral("verify_bkset"), true}});
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    SettingsGeneralView *general = settings->generalView();
    ASSERT_FALSE(general->verifyBackupSetContinerBox->isHidden());
    const QString locked = QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");
    for (QWidget *control : {static_cast<QWidget *>(general->verifySelectionTextField),
                             static_cast<QWidget *>(general->verifySelectionDatePicker), static_cast<QWidget *>(general->nowButton)}) {
        EXPECT_FALSE(control->isEnabled()) << qPrintable(control->objectName());
        EXPECT_EQ(control->toolTip(), locked) << qPrintable(control->objectName());
    }
    // The daemon's answers laid out, as a person meets the page.
    ASSERT_TRUE(spinUntil([&] { return !general->mpcNameText->text().isEmpty(); }, 10000));
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-verify-locked")));
    const QString file = home() + QStringLiteral("/.local/share/kavora/EnumerationVerifySelectionSettings.plist");
    const QByteArray before = readAll(file);
    general->verifySelectionTextField->setValue(9);
    bool succeeded = false;
    ASSERT_TRUE(save(settings, &succeeded));
    EXPECT_EQ(readAll(file), before);

    controller->sendData({{QStringLiteral("type"), QStringLiteral("Enumeration")},
                          {QStringLiteral("data"), QVariantMap{{QStringLiteral("type"), QStringLiteral("EnumerationNow")},
                                                               {QStringLiteral("UserName"), kAccount},
                                                               {QStringLiteral("Profile"), kProfile}}}});
    EXPECT_TRUE(spinUntil([&] { return trace("DaemonTrace.log").contains(QLatin1String("EnumerationNow for account acc refused: This option has been locked by Administrator.")); }, 15000))
        << qPrintable(trace("DaemonTrace.log").right(2000));
    EXPECT_EQ(readAll(file), before) << "no walk was recorded";
}

} // namespace

namespace {

// An account of the older server type signs in: the settings tab has no
// language, continuous backup or deduplication rows for it, and a change
// of the computer's name is still saved.
class SettingsPageOlderAccount : public SettingsPage
{
protected:
    void configureAccount(QJsonObject &account) override { account.insert(QStringLiteral("accountType"), QStringLiteral("KAVORA")); }
};

TEST_F(SettingsPageOlderAccount, TheTabHasNoRowsOfTheStorageServiceAndStillSaves)
{
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    SettingsViewController *settings = openSettings();
    SettingsGeneralView *general = settings->generalView();
    for (QWidget *row : {static_cast<QWidget *>(general->languageLabel), static_cast<QWidget *>(general->languageButton),
                         static_cast<QWidget *>(general->cdpCheckboxBtn), static_cast<QWidget *>(general->cdpFrequencyPopUp),
                         static_cast<QWidget *>(general->optimizeCPU), general->verifyBackupSetContinerBox})
        EXPECT_FALSE(row->isVisible()) << qPrintable(row->objectName());
    // Its servers are its own: the account service's storage-server
    // questions do not reach them.
    EXPECT_FALSE(settings->view()->findChild<QPushButton *>(QStringLiteral("accountTabButton"))->isVisible());
    EXPECT_TRUE(general->wakeupFromSleepCheckboxBtn->isVisible());
    const bool wake = !general->wakeupFromSleepCheckboxBtn->isChecked();
    general->wakeupFromSleepCheckboxBtn->setChecked(wake);
    bool succeeded = false;
    ASSERT_TRUE(save(settings, &succeeded));
    EXPECT_TRUE(succeeded) << qPrintable(settings->view()->mMessageLabel->text());
    const QVariantMap stored = PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist"))
                                   .toMap()
                                   .value(kAccount)
                                   .toMap();
    EXPECT_EQ(stored.value(QStringLiteral("SleepWakeupModeKey")).toBool(), wake);
    EXPECT_TRUE(saveScreenshot(controller->mainWindow(), QStringLiteral("settings-older-account")));
}

// An older account signs in while French is chosen: the application says
// it speaks English only to such an account and, once the user has read it,
// stores English and starts again.
TEST_F(SettingsPageOlderAccount, AChosenLanguageGoesBackToEnglishWithTheUsersConsent)
{
    const QString preferences = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    QDir().mkpath(QFileInfo(preferences).absolutePath());
    QVariantMap stored = PropertyList::readFile(preferences).toMap();
    stored.insert(QStringLiteral("AppleLanguages"), QVariantList{QStringLiteral("fr"), QStringLiteral("en")});
    ASSERT_TRUE(PropertyList::writeFile(preferences, stored));
    giveTree(home());
    SettingsViewController::applyLanguageInForce();
    signIn();
    startDaemon();
    ASSERT_TRUE(openApplication());
    AlertPaneWindowController *panel = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        panel = AlertPaneWindowController::mostRecentPanel();
        return panel && panel->isVisible();
    }, 10000));
    const QList<QLabel *> labels = panel->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel *label) {
        return label->text().contains(QLatin1String("ce compte n'est pas disponible dans d'autres langues"));
    })) << "said in the language in force";
    int restarts = 0;
    controller->settingsViewController()->setRestart([&] { ++restarts; });
    panel->mOkButton()->click();
    ASSERT_TRUE(spinUntil([&] { return restarts == 1; }, 10000));
    EXPECT_EQ(PropertyList::readFile(preferences).toMap().value(QStringLiteral("AppleLanguages")).toList().value(0).toString(),
              QStringLiteral("en"));
    EXPECT_EQ(SettingsViewController::languageInForce(), QStringLiteral("en"));
    TRLocalizedStringResource::setLanguage(QString());
}

} // namespace
