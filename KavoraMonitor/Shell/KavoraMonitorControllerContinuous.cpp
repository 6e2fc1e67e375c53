// The continuous-protection item of the status menu. The account's choice
// lives in a file of the daemon's own, root's; the monitor reads and
// changes it through the daemon, for the account its connection is bound
// to. A stored change reaches the dashboard and the continuous-backup timer
// through the daemon, and the application's settings tab through
// "LoadPreferences".
#include "KavoraMonitor/Shell/KavoraMonitorController.h"

#include "Platform/DistributedNotificationCenter.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonRequest.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QAction>

namespace {

// The read and the save both go out under this one request name; the "Action" entry, "Get" or
// "Save", tells them apart.
const QString kContinuousBackupSettings = QStringLiteral("ContinuousBackupSettings");

} // namespace

// Refreshes the check mark and mCdpFrequency from the daemon's answer. Both are set in the
// callback, so a caller must not count on them being fresh when this returns.
void KavoraMonitorController::checkAndUpdateCDPState()
{
    if (!mLink || mAccount.isEmpty() || mCdpAsking)
        return;
    // Set before the request goes out: if the callback ran within send, a flag set afterwards
    // would stay true and block later checks.
    mCdpAsking = true;
    KVMonitorDaemonRequest::send(mLink.get(), kContinuousBackupSettings, {{QStringLiteral("Action"), QStringLiteral("Get")}}, this,
                                 [this](bool answered, const QVariantMap &answer) {
                                     // Cleared before the answer is judged, so that a failed
                                     // request does not keep the next check from asking.
                                     mCdpAsking = false;
                                     if (!KVMonitorDaemonRequest::succeeded(answered, answer))
                                         return;
                                     // An answer without "Frequency" keeps the present value,
                                     // which saveContinuousProtection sends back with the switch.
                                     mCdpFrequency = answer.value(QStringLiteral("Frequency"), mCdpFrequency).toInt();
                                     mItems.value(kTagContinuousProtection)->setChecked(answer.value(QStringLiteral("Enabled")).toBool());
                                 });
}

// Here "on" is the state before the click, so the wanted state is !on. Choosing a checked item
// unchecks it: isChecked() gives false, "on" becomes true, the mark is set again, the question
// about disabling appears, and Yes saves false.
void KavoraMonitorController::ContinuousDataProtectionSelected()
{
    QAction *item = mItems.value(kTagContinuousProtection);
    // Choosing the item flipped its check mark; it shows the stored choice
    // until the daemon has stored another.
    const bool on = !item->isChecked();
    item->setChecked(on);
    const QString application = TRLocalizedString(QStringLiteral("ApplicationFullName"));
    // The mark is already back by now, so neither early return leaves the menu showing a choice
    // that was not stored.
    if (mAccount.isEmpty() || !mLink) {
        alert(TRFormatTemplate(TRLocalizedString(QStringLiteral("Login to the %@ application and enable Continuous backup feature.")),
                               {application}));
        return;
    }
    if (isMobileOnlyPlan()) {
        offerUpgradeOfMobileOnlyPlan();
        return;
    }
    const QString text = on ? TRLocalizedString(QStringLiteral("On disabling this option, your files and folders will be backed up "
                                                               "only at the next scheduled time."))
                            : TRLocalizedString(QStringLiteral(
                                  "On enabling this option, any changes made to the files and folders will be backed up in real "
                                  "time.\n\nNote : The Continuous Data Protection feature is designed to backup files in frequent "
                                  "intervals. It is not a replacement for the schedule backup operation - which backs up all the "
                                  "files in your Backup set and takes place even if you have enabled Continuous Data "
                                  "Protection.\n\nContinuous Data Protection will be skipped if immediate or scheduled backup is "
                                  "running and resume once the ongoing backup job is complete.\n\nWould you like to enable "
                                  "Continuous Data Protection?"));
    askAboutWebAccess(on ? QStringLiteral("disableCdpQuestion") : QStringLiteral("enableCdpQuestion"), text,
                      {TRLocalizedString(QStringLiteral("Yes")), TRLocalizedString(QStringLiteral("No")), !on}, [this, on](bool yes) {
                          // "on" is captured by value, so the answer applies to the state the
                          // question was worded for, even if the mark has changed meanwhile. No
                          // needs no step, as the mark was never left flipped.
                          if (yes)
                              saveContinuousProtection(!on);
                      });
}

// Unlike in ContinuousDataProtectionSelected, "on" is the wanted state here. The mark changes only
// once the daemon has confirmed.
void KavoraMonitorController::saveContinuousProtection(bool on)
{
    // The frequency goes along as last read, since this menu item changes only the switch.
    const QVariantMap request{{QStringLiteral("Action"), QStringLiteral("Save")},
                              {QStringLiteral("Enabled"), on},
                              {QStringLiteral("Frequency"), mCdpFrequency}};
    KVMonitorDaemonRequest::send(mLink.get(), kContinuousBackupSettings, request, this, [this, on](bool answered, const QVariantMap &answer) {
        // A missing answer and a refusal both end here; only a refusal can bring a "Reason" of its
        // own. The mark is left as it was.
        if (!KVMonitorDaemonRequest::succeeded(answered, answer)) {
            const QString reason = answered ? answer.value(QStringLiteral("Reason")).toString() : QStringLiteral("no answer");
            KVMonitorTrace::log(QStringLiteral("Continuous protection not switched %1: %2").arg(on ? QStringLiteral("on") : QStringLiteral("off"), reason));
            alert(TRLocalizedString(QStringLiteral("The continuous protection setting could not be saved: %1")).arg(reason));
            return;
        }
        KVMonitorTrace::log(QStringLiteral("Continuous protection switched %1").arg(on ? QStringLiteral("on") : QStringLiteral("off")));
        // The daemon sets its continuous-protection timer again itself on
        // a change it stored.
        mItems.value(kTagContinuousProtection)->setChecked(answer.value(QStringLiteral("Enabled")).toBool());
        // Posted only after a successful save, so that listeners do not reload for a change that
        // was refused.
        DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("LoadPreferences")));
    });
}
