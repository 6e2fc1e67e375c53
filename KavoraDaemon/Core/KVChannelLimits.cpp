/*
 * Sizes the channel's connection total from a descriptor limit and can lift the process's soft
 * limit; a raise counts only for limits computed after it.
 */
#include "KavoraDaemon/Core/KVChannelLimits.h"

#include <algorithm>

KVChannelLimits KVChannelLimits::forDescriptorLimit(rlim_t descriptors)
{
    KVChannelLimits limits;
    // A limit of 1024 gives 256, 64 gives 16 lifted to 32, and 8192 gives 2048 cut to 1024.
    const rlim_t quarter = descriptors == RLIM_INFINITY ? 1024 : descriptors / 4;
    limits.total = int(std::clamp<rlim_t>(quarter, 32, 1024));
    return limits;
}

KVChannelLimits KVChannelLimits::forThisProcess()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return forDescriptorLimit(1024);
    return forDescriptorLimit(limit.rlim_cur);
}

rlim_t KVChannelLimits::raiseDescriptorLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return raised.rlim_cur;
    }
    return limit.rlim_cur;
}
