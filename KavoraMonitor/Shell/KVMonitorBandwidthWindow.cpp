/*
 * Wraps the network pane in a dialog and carries the pane's requests to the daemon. The pane knows
 * nothing of the link: it hands each message to send, and the daemon's answer goes back to it
 * through didReceiveBandwidthSettings. The pane then reports by signal, which sets the status
 * line. The Save button doubles as the lock that keeps a second request from starting while one is
 * out.
 */
#include "KavoraMonitor/Shell/KVMonitorBandwidthWindow.h"

#include "KavoraMonitor/DaemonLink/KVMonitorDaemonRequest.h"
#include "CommonSources/SettingsPanes/NetworkViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The link is kept as a plain pointer and not owned; it may be null, but otherwise has to outlive
// its use here. The button and the label start without a parent and get this dialog as theirs
// through the layouts.
KVMonitorBandwidthWindow::KVMonitorBandwidthWindow(KVMonitorDaemonLink *link, QWidget *parent)
    : QDialog(parent), mLink(link), mNetwork(new NetworkViewController([this](const QVariantMap &message) { send(message); }, this)),
      mSaveButton(new QPushButton(TRLocalizedString(QStringLiteral("Save")))), mStatus(new QLabel)
{
    setObjectName(QStringLiteral("bandwidthWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("%1 Bandwidth")).arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
    mSaveButton->setObjectName(QStringLiteral("SaveButton"));
    mSaveButton->setDefault(true);
    mStatus->setObjectName(QStringLiteral("mStatusLabel"));
    mStatus->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mStatus, 1);
    buttons->addWidget(mSaveButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mNetwork->view());
    layout->addLayout(buttons);
    layout->addStretch(1);
    setMinimumWidth(480);
    connect(mSaveButton, &QPushButton::clicked, this, [this] {
        // Disabled before the pane sends, so that a second click cannot put out another request;
        // the answer in send enables it again.
        mSaveButton->setEnabled(false);
        mStatus->clear();
        mNetwork->savePreferences();
    });
    connect(mNetwork, &NetworkViewController::saveFinished, this, [this](bool succeeded, const QString &reason) {
        mStatus->setText(succeeded ? TRLocalizedString(QStringLiteral("Saved.")) : reason);
    });
    connect(mNetwork, &NetworkViewController::changed, this, [this] { mStatus->clear(); });
}

void KVMonitorBandwidthWindow::showWindow()
{
    // The lock has to be set before the load: enabling it is left to the answer, which must not be
    // undone by a later line here.
    mSaveButton->setEnabled(false);
    mNetwork->loadPrefrences();
    show();
    raise();
    activateWindow();
}

// Answers are told apart by their type only, so one request is out at a
// time: Save waits until the stored limits came (and a save until its
// answer). An answer the daemon never gives is said.
void KVMonitorBandwidthWindow::send(const QVariantMap &message)
{
    const QVariantMap data = message.value(QStringLiteral("data")).toMap();
    if (!mLink) {
        mStatus->setText(TRLocalizedString(QStringLiteral("Sign in to the Kavora application to change the bandwidth.")));
        mSaveButton->setEnabled(false);
        return;
    }
    // Passing this as the context ties the request to the window, whose members the callback uses.
    KVMonitorDaemonRequest::send(mLink, message.value(QStringLiteral("type")).toString(), data, this,
                                 [this, data](bool answered, const QVariantMap &answer) {
                                     // Unlocked whether or not an answer came, so a silent daemon
                                     // does not block another try. It precedes the hand-over to
                                     // the pane.
                                     mSaveButton->setEnabled(true);
                                     if (answered) {
                                         mNetwork->didReceiveBandwidthSettings(answer);
                                         return;
                                     }
                                     mStatus->setText(
                                         TRLocalizedString(QStringLiteral("The Kavora service did not answer; nothing was changed.")));
                                 });
}
