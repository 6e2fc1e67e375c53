// Whether the daemon still serves another user: her monitor, its socket
// made with her uid (so the kernel names her as its owner), greets the
// daemon and waits for any answer.
#pragma once

#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/LinuxUsers.h"
#include "tests/Support/TempRoot.h"

#include <cstdlib>
#include <unistd.h>

namespace OtherUsersPing {

inline bool answered(const TempRoot &root, const LinuxUser &user, int timeoutMs)
{
    ChannelClient monitor;
    if (::seteuid(user.uid) != 0)
        return false;
    const bool connected = monitor.connectTo(ChannelClient::publishedPort(root));
    if (::seteuid(0) != 0)
        std::abort();
    if (!connected)
        return false;
    monitor.send(QStringLiteral("PingFromMonitor"), {{QStringLiteral("kavoraUserName"), QString()}, {QStringLiteral("profileName"), user.name}});
    return !monitor.receive(timeoutMs).isEmpty();
}

} // namespace OtherUsersPing
