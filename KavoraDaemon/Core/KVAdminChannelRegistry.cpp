/*
 * Keeps the channels in a simple list and takes no lock itself; add() does not look for a channel
 * of the same parent, so callers ask channelOf() first under the same lock.
 */
#include "KavoraDaemon/Core/KVAdminChannelRegistry.h"

#include "KavoraDaemon/RemoteSession/AdminConsoleChannel.h"

std::shared_ptr<AdminConsoleChannel> KVAdminChannelRegistry::channelOf(const QString &parent) const
{
    for (const std::shared_ptr<AdminConsoleChannel> &channel : mChannels)
        if (channel->parentAccountName() == parent)
            return channel;
    return nullptr;
}

void KVAdminChannelRegistry::add(const std::shared_ptr<AdminConsoleChannel> &channel)
{
    mChannels.append(channel);
}

void KVAdminChannelRegistry::remove(const std::shared_ptr<AdminConsoleChannel> &channel)
{
    mChannels.removeAll(channel);
}
