// Keeping the product up to date: the daily silent check and the user's
// own check from the menu, whose download the user watches and may cancel.
// Either way the daemon installs only a package whose signature verifies.
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KVMonitorUpdater.h"
#include "KavoraMonitor/Shell/KVUpdateAlertWindow.h"
#include "KavoraMonitor/Shell/KVUpdateProgressWindow.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QTimer>

// A silent check a few seconds after start and then once a day; the
// updater itself keeps to one a day across restarts. A refused or failed
// download is said to the user.
void KavoraMonitorController::startUpdateChecks()
{
    mUpdater = std::make_unique<KVMonitorUpdater>(mEnvironment.home, mAccount, mLink.get());
    connect(mUpdater.get(), &KVMonitorUpdater::updateFinished, this, [this](bool ordered, const QString &reason) {
        if (mUpdateProgressWindow)
            mUpdateProgressWindow->close();
        if (ordered)
            KVMonitorTrace::log(QStringLiteral("Update handed to the daemon"));
        else if (!reason.isEmpty())
            alert(reason);
    });
    connect(mUpdater.get(), &KVMonitorUpdater::downloadStarted, this, &KavoraMonitorController::showUpdateDownload);
    connect(mUpdater.get(), &KVMonitorUpdater::downloadProgressed, this, [this](qint64 received, qint64 total) {
        if (mUpdateProgressWindow)
            mUpdateProgressWindow->showProgress(received, total);
    });
    if (!mEnvironment.dailyChecks)
        return;
    QTimer::singleShot(kFirstUpdateCheckMs, mUpdater.get(), &KVMonitorUpdater::AutomaticUpdate);
    auto *daily = new QTimer(mUpdater.get());
    connect(daily, &QTimer::timeout, mUpdater.get(), &KVMonitorUpdater::AutomaticUpdate);
    daily->start(KVMonitorUpdater::kDaySeconds * 1000);
}

void KavoraMonitorController::updateSoftware()
{
    if (!mUpdater)
        return;
    mUpdater->checkForNewerVersion([this](bool answered, const QString &version, bool newer) {
        const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
        // Saying the installed version is the latest when nobody answered
        // would be a guess.
        if (!answered) {
            alert(TRLocalizedString(QStringLiteral("The update service could not be reached. Please try again later.")));
            return;
        }
        if (!newer) {
            alert(TRFormatTemplate(TRLocalizedString(QStringLiteral("The latest version of %@ is already installed on your computer.")),
                                   {application}));
            return;
        }
        if (mSUAlertMessageWindow)
            mSUAlertMessageWindow->close();
        auto *question = new KVUpdateAlertWindow(
            TRFormatTemplate(TRLocalizedString(QStringLiteral("Do you want to download the latest version %@ of %@?")), {version, application}));
        question->setAttribute(Qt::WA_DeleteOnClose);
        connect(question, &KVUpdateAlertWindow::downloadSoftware, this, &KavoraMonitorController::onSUYesButton);
        // Later: the daily check, which installs without asking, waits
        // the chosen time too.
        connect(question, &KVUpdateAlertWindow::postpone, this, [this](const QString &choice) {
            if (mUpdater)
                mUpdater->postpone(choice);
        });
        mSUAlertMessageWindow = question;
        question->open();
    });
}

// The download goes the way of every update: over the verified channel,
// checked against its signature, installed by the daemon.
void KavoraMonitorController::onSUYesButton()
{
    KVMonitorTrace::log(QStringLiteral("The user chose to download the update"));
    if (mUpdater)
        mUpdater->downloadSoftware();
}

void KavoraMonitorController::showUpdateDownload()
{
    if (!mUpdateProgressWindow) {
        mUpdateProgressWindow = new KVUpdateProgressWindow;
        mUpdateProgressWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(mUpdateProgressWindow, &KVUpdateProgressWindow::cancelClicked, this, [this] {
            if (mUpdater)
                mUpdater->canceldownload();
        });
    }
    mUpdateProgressWindow->start();
    mUpdateProgressWindow->show();
    mUpdateProgressWindow->raise();
    mUpdateProgressWindow->activateWindow();
}

KVUpdateAlertWindow *KavoraMonitorController::softwareUpdateQuestion() const
{
    return mSUAlertMessageWindow;
}
