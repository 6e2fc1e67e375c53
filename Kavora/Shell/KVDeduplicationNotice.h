#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>

class RemoteViewController;

// The "DeduplicationState" notice of a sign-in after which this computer
// got a new device of a deduplicated account: the daemon, which keeps the
// account's deduplication setting, cancels its server-database downloads
// of the old device and checks the account again with the new device. The
// notice goes once per new device: the restore page's flag is cleared as it
// is sent. Without a device id nothing is sent.
class KVDeduplicationNotice
{
public:
    using Sender = std::function<void(const QVariantMap &message)>;

    KVDeduplicationNotice(RemoteViewController *restorePage, Sender send) : mRestorePage(restorePage), mSend(std::move(send)) {}

    // After a sign-in: a newly made device is announced with the value the
    // sign-in reply gives ("dedup_enabled").
    void signedIn(const QString &account, const QVariantMap &userDetails);
    // The notice with the value; false when it was not sent.
    bool sendDedupMessageToDaemonNew(const QString &account, bool value);
    static bool wantedValue(const QVariantMap &userDetails);

private:
    RemoteViewController *mRestorePage;
    Sender mSend;
};
