/*
 * Keeps one process-wide set of profile and account keys behind a mutex: claim() adds a key and
 * hands out an object whose destructor takes it out again.
 */
#include "KavoraDaemon/Core/ArchiveCleanupRuns.h"

#include <QMutex>
#include <QSet>

namespace {

struct Running
{
    QMutex mutex;
    QSet<QString> keys;
};

Running &running()
{
    static Running state;
    return state;
}

// Account names are plain names (no "/"), so the pair is one key.
QString keyFor(const QString &profile, const QString &account)
{
    return profile + QLatin1Char('/') + account;
}

} // namespace

ArchiveCleanupRuns::Claim::~Claim()
{
    Running &state = running();
    QMutexLocker lock(&state.mutex);
    state.keys.remove(mKey);
}

std::shared_ptr<ArchiveCleanupRuns::Claim> ArchiveCleanupRuns::claim(const QString &profile, const QString &account)
{
    if (profile.isEmpty() || account.isEmpty())
        return {};
    const QString key = keyFor(profile, account);
    Running &state = running();
    QMutexLocker lock(&state.mutex);
    // Test and insertion happen under one lock, so of two callers arriving together only one gets
    // the claim.
    if (state.keys.contains(key))
        return {};
    state.keys.insert(key);
    return std::make_shared<Claim>(key);
}

bool ArchiveCleanupRuns::isRunning(const QString &profile, const QString &account)
{
    Running &state = running();
    QMutexLocker lock(&state.mutex);
    // The answer may be outdated once the lock is released; a run has to rely on claim() instead.
    return state.keys.contains(keyFor(profile, account));
}

QString ArchiveCleanupRuns::busyReason()
{
    return QStringLiteral("An archive cleanup of this profile is already running; try again when it has ended.");
}
