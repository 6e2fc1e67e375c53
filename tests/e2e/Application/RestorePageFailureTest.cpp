// A restore of a deduplicating account that the storage tool fails, with
// the real daemon and the stand-ins: the tool's search for what to restore
// fails with the text of each case. The restore is of another device of
// the account (this computer's own device failing is the daemon's to act
// on: it signs the account out). When the tool says the device is not the
// account's, the restore page lists the account's devices again (the device
// check of a signed-in account); when it says the private key was refused,
// the key's alert comes, whose OK asks for the key again; any other failure
// only ends the run. Screenshots: restore-failed-device.png,
// restore-failed-key.png.
#include "tests/e2e/Application/RestorePageFixture.h"

namespace {

// The key's alert shown now, or none.
AlertPaneWindowController *keyAlert()
{
    AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
    return panel && panel->isVisible()
                   && panel->findChild<QLabel *>(QStringLiteral("mMessageString"))->text()
                          == QStringLiteral("Unable to continue the operation as the private encryption key verification has failed.")
               ? panel
               : nullptr;
}

} // namespace

TEST_F(RestorePage, ARestoreTheToolFailsForTheDeviceOrTheKeyLeadsToTheDeviceCheckOrTheKeysAlert)
{
    addFile(QStringLiteral("Docs/a.txt"), "wanted back", 1600000000);
    ASSERT_TRUE(signInDeduplicatingBesideAnAttic());
    ASSERT_TRUE(backUpFromThePage()) << routed.size() << " reports";
    page = openRestorePage();
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    ASSERT_TRUE(chooseDevice(QStringLiteral("Attic"))) << qPrintable(view->mStatusLabel->text());
    ASSERT_EQ(RemoteViewController::plainDeviceId(page->currentDeviceId()), QStringLiteral("device-2"));
    const QString docs = dedupDocs();
    ASSERT_TRUE(openFolders(page, docs)) << qPrintable(view->mStatusLabel->text());
    tree->setData(tree->indexForPath(docs + QStringLiteral("/a.txt")), Qt::Checked, Qt::CheckStateRole);
    QStringList handled;
    QObject::connect(page, &RemoteViewController::deviceRequestHandled, [&](const QString &what) { handled << what; });

    // The key's case comes last: its alert leaves the application asking
    // for the key.
    const struct
    {
        const char *toolSays;
        const char *pageSays;
        bool deviceCheck;
        bool keyAlert;
    } cases[] = {
        {"@ERROR: failed to get the device information", "Failed to get the device information", true, false},
        {"@ERROR: Invalid device id", "Failed to get the device information", true, false},
        {"@ERROR: some unexpected trouble", "", false, false},
        {"@ERROR: encryption verification failed", "Encryption verification failed", false, true},
    };
    const QString into = home() + QStringLiteral("/Failed");
    QDir().mkpath(into);
    giveTree(home());
    page->setRestoreDestination(into);
    int restores = 0;
    for (const auto &c : cases) {
        handled.clear();
        injectFaults(QStringLiteral(R"([{"op": "search", "text": "%1", "exit": 5, "times": 100}])").arg(QLatin1String(c.toolSays)).toUtf8());
        view->mRestoreButton->click();
        ++restores;
        ASSERT_TRUE(page->isRestoreRunning()) << c.toolSays << ": " << qPrintable(view->mStatusLabel->text());
        ASSERT_TRUE(spinUntil([&] { return completions(2) == restores; }, 90000)) << c.toolSays << ": " << qPrintable(reportsOf(2));
        ASSERT_TRUE(spinUntil([&] { return !page->isRestoreRunning(); }, 5000)) << c.toolSays;
        const QVariantMap end = routed.constLast();
        EXPECT_EQ(end.value("operationData").toMap().value("completionStatus").toInt(), 1) << c.toolSays;
        const QString shown = view->mStatusLabel->text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("The restore failed."))) << c.toolSays << ": " << qPrintable(shown);
        EXPECT_TRUE(shown.contains(QLatin1String(c.pageSays))) << c.toolSays << ": " << qPrintable(shown);
        EXPECT_TRUE(filesBelow(into).isEmpty()) << c.toolSays;
        if (c.deviceCheck && restores == 1)
            saveScreenshot(view, QStringLiteral("restore-failed-device"));
        if (c.deviceCheck) {
            // The device list the check asks for comes back; the account
            // still holds this computer's device, so it stays signed in.
            EXPECT_TRUE(spinUntil([&] { return handled.contains(QStringLiteral("list")); }, 30000)) << c.toolSays;
            EXPECT_FALSE(page->onlineDeviceArray().isEmpty()) << c.toolSays;
            EXPECT_FALSE(controller->mainWindow()->isShowingLoginView()) << c.toolSays;
        } else {
            EXPECT_FALSE(spinUntil([&] { return handled.contains(QStringLiteral("list")); }, 1000)) << c.toolSays;
        }
        if (!c.keyAlert) {
            EXPECT_EQ(keyAlert(), nullptr) << c.toolSays;
            continue;
        }
        AlertPaneWindowController *alert = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (alert = keyAlert()) != nullptr; }, 30000)) << c.toolSays;
        saveScreenshot(alert, QStringLiteral("restore-failed-key"));
        alert->mOkButton()->click();
        EXPECT_TRUE(controller->isEncyptionVerificationFailed());
        EXPECT_TRUE(controller->mainWindow()->isShowingLoginView()) << "the key is asked for again";
        // Whatever else said the key was refused, one OK was enough.
        EXPECT_FALSE(spinUntil([&] { return keyAlert() != nullptr; }, 1000)) << "a second key alert";
    }
}

// The account web service answers the trusted-computer check without
// trusting this computer and without offering a code: an alert says the
// restore cannot go on, nothing reaches the daemon and the page takes the
// next restore.
TEST_F(RestorePage, ATrustCheckAnsweredWithoutTrustStopsTheRestoreWithAnAlert)
{
    addFile(QStringLiteral("Docs/a.txt"), "wanted back", 1600000000);
    setServiceAccountFields({{QStringLiteral("trustedDevice"), QStringLiteral("refused")}});
    const QString docs = backUpAndOpen(QStringLiteral("Docs"));
    ASSERT_FALSE(docs.isEmpty()) << routed.size() << " reports";
    RestoreView *view = page->restoreView();
    RestoreTreeModel *tree = page->treeModel();
    tree->setData(tree->indexForPath(docs + QStringLiteral("/a.txt")), Qt::Checked, Qt::CheckStateRole);
    QString ended;
    QObject::connect(page, &RemoteViewController::restoreEnded, [&](const QString &why) { ended = why; });
    const QString into = home() + QStringLiteral("/Untrusted");
    QDir().mkpath(into);
    giveTree(home());
    page->setRestoreDestination(into);
    EXPECT_EQ(answerAlert("trustedDeviceNotice", true,
                          [&] {
                              view->mRestoreButton->click();
                              spinUntil([&] { return !ended.isEmpty(); }, 30000);
                          },
                          nullptr, QStringLiteral("restore-untrusted")),
              QStringLiteral("Failed to continue with restore. Try again."));
    EXPECT_EQ(ended, QStringLiteral("Failed to continue with restore. Try again."));
    EXPECT_FALSE(page->isRestoreRunning());
    EXPECT_TRUE(view->mRestoreButton->isEnabled());
    EXPECT_EQ(page->trustedDeviceCheck()->twoStepVerificationWindow(), nullptr) << "no code is asked for";
    EXPECT_EQ(completions(2), 0);
    EXPECT_TRUE(QDir(into).isEmpty());
}
