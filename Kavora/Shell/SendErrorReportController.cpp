/*
 * Takes a problem report from the form window to the daemon and brings the outcome back. The
 * window's send signal leads to sendErrorReport, which starts the answer timer and passes the
 * message to the callback; the daemon's answer and the time-out both end in finish. The running
 * timer is the one mark that a report is under way, so it decides whether an answer counts and
 * whether the form may be cleared.
 */
#include "Kavora/Shell/SendErrorReportController.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AlertPanel/KVErrorReportWindow.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QTimer>

SendErrorReportController::SendErrorReportController(std::function<void(const QVariantMap &)> sendToDaemon,
                                                     QWidget *parentWindow, QObject *parent)
    : QObject(parent), mSendToDaemon(std::move(sendToDaemon)), mParentWindow(parentWindow), mAnswerTimer(new QTimer(this))
{
    mAnswerTimer->setSingleShot(true);
    connect(mAnswerTimer, &QTimer::timeout, this, [this] { finish(false, QStringLiteral("the Kavora service did not answer")); });
}

SendErrorReportController::~SendErrorReportController()
{
    // The window may already have gone with its parent widget; the QPointer is then null and the
    // delete does nothing.
    delete mWindow;
}

KVErrorReportWindow *SendErrorReportController::window() const
{
    return mWindow;
}

void SendErrorReportController::showErrorReportWindow(const QString &account, const QString &profile)
{
    KVAppTrace::log(QStringLiteral("Start of showErrorReport"));
    if (account.isEmpty()) {
        alert(TRLocalizedString(QStringLiteral("Please login to %1 to send the error report"))
                  .arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
        return;
    }
    // Changing the profile here does not touch a report under way, whose message already carries
    // its own copy.
    mProfile = profile;
    // The window is built once and reused, so the signal is connected once per window; if it was
    // destroyed meanwhile, a new one is made and connected.
    if (!mWindow) {
        mWindow = new KVErrorReportWindow(mParentWindow);
        connect(mWindow, &KVErrorReportWindow::sendRequested, this, &SendErrorReportController::sendErrorReport);
    }
    // A form being sent keeps what the user wrote until the daemon answers.
    if (!mAnswerTimer->isActive())
        mWindow->resetForAccount(account);
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void SendErrorReportController::sendErrorReport(const QVariantMap &form)
{
    KVAppTrace::log(QStringLiteral("Start of sendErrorReport"));
    QVariantMap data = form;
    // Replaces any "profileName" the form itself may hold.
    data.insert(QStringLiteral("profileName"), mProfile);
    // Started before the callback runs, because didReceiveAnswer drops an answer that finds the
    // timer stopped.
    mAnswerTimer->start(kReportTimeoutMs);
    mSendToDaemon({{QStringLiteral("type"), QStringLiteral("SendErrorReport")}, {QStringLiteral("data"), data}});
}

void SendErrorReportController::didReceiveAnswer(const QVariantMap &answer)
{
    if (!mAnswerTimer->isActive())
        return; // late, after the time-out told the user
    // An answer without a "Status" reads as an empty text and so counts as not sent.
    finish(answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success"),
           answer.value(QStringLiteral("Reason")).toString());
}

void SendErrorReportController::finish(bool sent, const QString &reason)
{
    // Stopped first, so that a second answer is ignored and the form may be reset again.
    mAnswerTimer->stop();
    KVAppTrace::log(sent ? QStringLiteral("Error report sent") : QStringLiteral("Error report not sent: %1").arg(reason));
    // A failure is told through the form alone; a success also brings up the alert below.
    if (mWindow)
        mWindow->sendFinished(sent, reason);
    if (sent)
        alert(TRLocalizedString(QStringLiteral("Report sent successfully")));
    emit reportFinished(sent);
}

void SendErrorReportController::alert(const QString &message)
{
    auto *panel = new AlertPaneWindowController(TRLocalizedString(QStringLiteral("OK")), QString(), QString(), nullptr,
                                                mParentWindow);
    panel->setObjectName(QStringLiteral("errorReportAlert"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->displayMessage(message, TRLocalizedString(QStringLiteral("ApplicationFullName")), false);
}
