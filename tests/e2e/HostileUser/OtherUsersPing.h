// Whether the daemon still serves another user: her monitor, its socket
// made with her uid (so the kernel names her as its owner), greets the
// daemon and waits for any answer.
#pragma once

#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/LinuxUsers.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <cstdlib>
#include <unistd.h>

namespace OtherUsersPing {

// The channel's port the daemon below the root published.
inline quint16 channelPort(const TempRoot &root)
{
    return quint16(PropertyList::readFile(root.filePath(QStringLiteral("run/kavora/DaemonPort.plist"))).toMap().value(QStringLiteral("port")).toInt());
}

inline bool answered(const TempRoot &root, const LinuxUser &user, int timeoutMs)
{
    ChannelClient monitor;
    if (::seteuid(user.uid) != 0)
        return false;
    const bool connected = monitor.connectTo(channelPort(root));
    if (::seteuid(0) != 0)
        std::abort();
    if (!connected)
        return false;
    monitor.send(QStringLiteral("PingFromMonitor"), {{QStringLiteral("kavoraUserName"), QString()}, {QStringLiteral("profileName"), user.name}});
    return !monitor.receive(timeoutMs).isEmpty();
}

} // namespace OtherUsersPing
