#include "KavoraDaemon/Core/KVNetworkReachability.h"

#include "Platform/KavoraRoot.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkInformation>

namespace {

// One answer for the start and for each report: only a network the system
// knows to be gone counts as gone. A local network may hold the account's
// server, and a system that cannot tell is taken as online.
bool counts(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

KVNetworkReachability::KVNetworkReachability(QObject *parent) : QObject(parent) {}

QString KVNetworkReachability::markerPath()
{
    return KavoraRoot::path(QStringLiteral("/run/kavora/network-unreachable"));
}

bool KVNetworkReachability::markedGone()
{
    const QFileInfo info(markerPath());
    return info.exists() && info.ownerId() == 0;
}

bool KVNetworkReachability::systemOnline()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return true;
    return counts(QNetworkInformation::instance()->reachability());
}

void KVNetworkReachability::start()
{
    const QString folder = QFileInfo(markerPath()).path();
    if (QDir().mkpath(folder)) {
        mWatcher = new QFileSystemWatcher({folder}, this);
        connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, &KVNetworkReachability::checkMarker);
        checkMarker();
    }
    mSystemReachable = systemOnline();
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("Network reachability cannot be observed on this system"), true);
        return;
    }
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                mSystemReachable = counts(reachability);
                emit changed(isReachable(), false);
            });
}

void KVNetworkReachability::checkMarker()
{
    const bool gone = markedGone();
    if (gone == mMarkedGone)
        return;
    mMarkedGone = gone;
    emit changed(isReachable(), true);
}
