/*
 * Keeps the installed registry in an atomic pointer, null until set and never deleted here.
 */
#include "KavoraDaemon/Logging/KVLogsRegistry.h"

#include <atomic>

namespace {
std::atomic<KVLogsRegistry *> gShared{nullptr};
}

KVLogsRegistry *KVLogsRegistry::shared()
{
    return gShared.load();
}

void KVLogsRegistry::setShared(KVLogsRegistry *registry)
{
    gShared.store(registry);
}
