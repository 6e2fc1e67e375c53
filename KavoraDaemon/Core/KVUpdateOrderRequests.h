#pragma once
#include "Platform/InputBounds.h"
#include <QString>
#include <QVariantMap>

// The monitor's hand-over of a downloaded update ("UpdateOrder"). The
// monitor runs as the desktop user and downloads into that user's own
// folder; the installation is root's. The daemon takes the package and its
// detached signature from the profile's update folder (path key
// "UpdateDownloadFolderPath") with the profile
// user's rights only (a link planted there reaches nothing that user could
// not read), copies them into its own folder, and leaves the installation
// order ("checkfile.plist") only for a package whose signature verifies
// against the update key, that is the product's own Debian package and
// that is newer than the installed version (a desktop user cannot put an
// older release back); the update check installs it (and verifies it
// again) from there.
//
// Request data: "SetupName" (the package's file name in the update folder,
// "<name>_<version>_<architecture>.deb")
// and "InstallType" ("SilentInstall" or "Default").
// Answer data: "Status" ("Success" or "Failed") and, on failure, "Reason".
namespace KVUpdateOrderRequests {

inline const QString kMessageName = QStringLiteral("UpdateOrder");
// Larger packages are refused rather than read into memory.
constexpr qint64 kMaximumPackageBytes = InputBounds::kMaxUpdatePackageBytes;

QVariantMap answer(const QVariantMap &request, const QString &profile, const QString &home, const QString &rootFolder,
                   const QString &installedVersion);

} // namespace KVUpdateOrderRequests
