#pragma once
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

class AdminConsoleChannel;

// The running administrator channels, one per parent account, shared by
// the profiles signed in under it. The test whether a parent's channel runs
// and the registration of a profile under it are one step, so that
// sub-accounts starting at once share one channel: callers hold lock()
// across such a step, and every other member expects it held.
class KVAdminChannelRegistry
{
public:
    QMutex &lock() { return mLock; }
    std::shared_ptr<AdminConsoleChannel> channelOf(const QString &parent) const;
    void add(const std::shared_ptr<AdminConsoleChannel> &channel);
    void remove(const std::shared_ptr<AdminConsoleChannel> &channel);
    QList<std::shared_ptr<AdminConsoleChannel>> all() const { return mChannels; }

private:
    QMutex mLock;
    QList<std::shared_ptr<AdminConsoleChannel>> mChannels;
};
