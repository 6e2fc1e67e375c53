/*
 * Takes a downloaded update package from a user's folder into the daemon's folder and leaves an
 * installation order for it. The request is checked first, then package and signature are read
 * with the user's rights into memory, stored under a temporary name, verified there, and renamed
 * into place. The order file comes last, so a refusal at an earlier step leaves no new order
 * behind. It blocks on file work and keeps no state of its own, so it can run on a worker thread.
 */
#include "KavoraDaemon/Core/KVUpdateOrderRequests.h"

#include "Platform/AtomicFile.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Foundations/KVUpdatePackage.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

QVariantMap orderRefused(const QString &reason)
{
    return {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

// A regular file of the user's, read with the user's rights; no link is
// followed at its last step.
bool readPackageAsUser(const KVProfileAccess &access, const QString &path, QByteArray *content)
{
    // The user's rights hold as long as this object lives, that is to the end of the function. If
    // they could not be taken on, nothing may be opened, since the daemon's own rights would
    // apply.
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return false;
    // Close-on-exec keeps the descriptor from being inherited by a program the daemon starts
    // meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    QFile file;
    // Once open() succeeds the QFile owns the descriptor and closes it; if it fails, the
    // descriptor is still this function's to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Refuses an oversized file before any of it is read. A sequential file has no usable size, so
    // for it only the check after reading counts.
    if (!file.isSequential() && file.size() > KVUpdateOrderRequests::kMaximumPackageBytes)
        return false;
    *content = file.read(KVUpdateOrderRequests::kMaximumPackageBytes + 1);
    // One byte more than allowed was asked for, so content of exactly the maximum passes, while a
    // file that grew after the size check shows up as one byte too many.
    return content->size() <= KVUpdateOrderRequests::kMaximumPackageBytes;
}

// "<name>_<version>_<architecture>.deb": no file of the daemon's own folder
// is named so, so an order can neither replace nor remove one.
bool isPackageName(const QString &name)
{
    // "kavora_2.1.0_amd64.deb" matches; "checkfile.plist" and a name ending in ".part" do not. No
    // character class admits a slash, so the name cannot lead out of the folder it is appended to.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9.+-]*_[A-Za-z0-9.+~-]+_[a-z0-9]+\\.deb$"));
    return name.size() <= 255 && pattern.match(name).hasMatch();
}

} // namespace

QVariantMap KVUpdateOrderRequests::answer(const QVariantMap &request, const QString &profile, const QString &home,
                                          const QString &rootFolder, const QString &installedVersion)
{
    const QString name = request.value(QStringLiteral("SetupName")).toString();
    const QString type = request.value(QStringLiteral("InstallType")).toString();
    if (!isPackageName(name))
        return orderRefused(QStringLiteral("The update package's name is not a Debian package's file name."));
    if (type != QLatin1String("SilentInstall") && type != QLatin1String("Default"))
        return orderRefused(QStringLiteral("The installation type must be \"SilentInstall\" or \"Default\"."));
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.canActAsUser())
        return orderRefused(access.refusalReason());
    const QString source = QDir::cleanPath(TRLocalizedPath(QStringLiteral("UpdateDownloadFolderPath"), {home})) + QLatin1Char('/') + name;
    QByteArray package;
    QByteArray signature;
    // Both files are in memory before anything is written, and the checks below work on the
    // daemon's copy, so later changes in the user's folder have no effect.
    if (!readPackageAsUser(access, source, &package) || !readPackageAsUser(access, KVUpdatePackage::signaturePath(source), &signature))
        return orderRefused(QStringLiteral("The downloaded update or its signature could not be read."));
    // Verified under a name of its own first, so that a refused package
    // leaves an earlier one of the same name as it was.
    const QString target = rootFolder + QLatin1Char('/') + name;
    const QString incoming = target + QStringLiteral(".part");
    // Removes both files, whichever of them exists; removing an absent one does no harm.
    const auto removeIncoming = [&] {
        QFile::remove(incoming);
        QFile::remove(KVUpdatePackage::signaturePath(incoming));
    };
    QString reason;
    if (!AtomicFile::write(incoming, package, &reason) || !AtomicFile::write(KVUpdatePackage::signaturePath(incoming), signature, &reason)) {
        removeIncoming();
        return orderRefused(QStringLiteral("The update could not be stored: %1").arg(reason));
    }
    // The package is examined as the product's own only after its signature has verified.
    if (!KVUpdatePackage::verify(incoming, KVUpdatePackage::signingKey(), &reason) || !KVUpdatePackage::isProductPackage(incoming, &reason)) {
        removeIncoming();
        return orderRefused(QStringLiteral("The downloaded update could not be verified and was not installed (%1).").arg(reason));
    }
    if (!KVUpdatePackage::isNewerThan(incoming, installedVersion, &reason)) {
        removeIncoming();
        return orderRefused(QStringLiteral("The downloaded update is not newer than the installed version and was not installed (%1).")
                                .arg(reason));
    }
    // The signature is renamed first, so a new package never stands under its final name without
    // its own signature. The second rename is tried only if the first succeeded.
    if (::rename(QFile::encodeName(KVUpdatePackage::signaturePath(incoming)).constData(),
                 QFile::encodeName(KVUpdatePackage::signaturePath(target)).constData()) != 0
        || ::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(target).constData()) != 0) {
        removeIncoming();
        return orderRefused(QStringLiteral("The update could not be stored."));
    }
    // Written only now, so the order names a package that is already in place.
    if (!PropertyList::writeFile(rootFolder + QStringLiteral("/checkfile.plist"),
                                 QVariantMap{{QStringLiteral("InstallType"), type}, {QStringLiteral("SetupName"), name}}))
        return orderRefused(QStringLiteral("The installation order could not be written."));
    return {{QStringLiteral("Status"), QStringLiteral("Success")}};
}
