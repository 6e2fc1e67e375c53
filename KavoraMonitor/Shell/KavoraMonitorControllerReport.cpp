// The problem report: the form is the monitor's, the report the daemon's,
// since the logs it carries are root's and the daemon removes every secret
// it knows from them before anything leaves the machine.
#include "CommonSources/AlertPanel/KVErrorReportWindow.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonRequest.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "KavoraMonitor/Shell/KavoraMonitorController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

void KavoraMonitorController::showErrorReport()
{
    if (mErrorReportWindow && mErrorReportWindow->isVisible()) {
        mErrorReportWindow->raise();
        return;
    }
    KVMonitorTrace::log(QStringLiteral("Start of showErrorReport: In SchedulerController"));
    if (mAccount.isEmpty() || !mLink) {
        alert(QStringLiteral("Please login to %1 to send the error report").arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
        return;
    }
    if (!mErrorReportWindow) {
        mErrorReportWindow = new KVErrorReportWindow;
        connect(mErrorReportWindow, &KVErrorReportWindow::sendRequested, this, &KavoraMonitorController::sendErrorReport);
    }
    mErrorReportWindow->resetForAccount(mAccount);
    mErrorReportWindow->show();
    mErrorReportWindow->raise();
    mErrorReportWindow->activateWindow();
    KVMonitorTrace::log(QStringLiteral("Exit of showErrorReport: In SchedulerController"));
}

// The daemon takes the form with the profile and account of this
// connection; its answer says whether the support service took the report.
void KavoraMonitorController::sendErrorReport(const QVariantMap &form)
{
    KVMonitorTrace::log(QStringLiteral("Start of sendErrorReport: In SchedulerController"));
    QVariantMap request = form;
    request.insert(QStringLiteral("profileName"), mEnvironment.profile);
    // Sending reads eleven log tails and waits for the support service.
    constexpr int kReportTimeoutMs = 90000;
    KVMonitorDaemonRequest::send(
        mLink.get(), QStringLiteral("SendErrorReport"), request, this,
        [this](bool answered, const QVariantMap &answer) {
            const bool sent = answered && answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success");
            const QString reason = answered ? answer.value(QStringLiteral("Reason")).toString()
                                            : QStringLiteral("the Kavora service did not answer");
            KVMonitorTrace::log(sent ? QStringLiteral("Error report sent") : QStringLiteral("Error report not sent: %1").arg(reason));
            if (mErrorReportWindow)
                mErrorReportWindow->sendFinished(sent, reason);
            if (sent)
                alert(TRLocalizedString(QStringLiteral("Report sent successfully")));
        },
        kReportTimeoutMs);
}
