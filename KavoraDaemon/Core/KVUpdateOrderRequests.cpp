#include "KVUpdateOrderRequests.h"

#include "AtomicFile.h"
#include "KVProfileAccess.h"
#include "KVUpdatePackage.h"
#include "PropertyList.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"

#include <QDir>
#include <QFile>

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
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (!file.isSequential() && file.size() > KVUpdateOrderRequests::kMaximumPackageBytes)
        return false;
    *content = file.read(KVUpdateOrderRequests::kMaximumPackageBytes + 1);
    return content->size() <= KVUpdateOrderRequests::kMaximumPackageBytes;
}

} // namespace

QVariantMap KVUpdateOrderRequests::answer(const QVariantMap &request, const QString &profile, const QString &home,
                                          const QString &rootFolder)
{
    const QString name = request.value(QStringLiteral("SetupName")).toString();
    const QString type = request.value(QStringLiteral("InstallType")).toString();
    if (!TRUtility::isSafeFileName(name))
        return orderRefused(QStringLiteral("The update package's name is not a file name."));
    if (type != QLatin1String("SilentInstall") && type != QLatin1String("Default"))
        return orderRefused(QStringLiteral("The installation type must be \"SilentInstall\" or \"Default\"."));
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (!access.canActAsUser())
        return orderRefused(access.refusalReason());
    const QString source = QDir::cleanPath(TRLocalizedPath(QStringLiteral("UpdateDownloadFolderPath"), {home})) + QLatin1Char('/') + name;
    QByteArray package;
    QByteArray signature;
    if (!readPackageAsUser(access, source, &package) || !readPackageAsUser(access, KVUpdatePackage::signaturePath(source), &signature))
        return orderRefused(QStringLiteral("The downloaded update or its signature could not be read."));
    const QString target = rootFolder + QLatin1Char('/') + name;
    QString reason;
    if (!AtomicFile::write(target, package, &reason) || !AtomicFile::write(KVUpdatePackage::signaturePath(target), signature, &reason))
        return orderRefused(QStringLiteral("The update could not be stored: %1").arg(reason));
    if (!KVUpdatePackage::verify(target, KVUpdatePackage::signingKey(), &reason) || !KVUpdatePackage::isProductPackage(target, &reason)) {
        QFile::remove(target);
        QFile::remove(KVUpdatePackage::signaturePath(target));
        return orderRefused(QStringLiteral("The downloaded update could not be verified and was not installed (%1).").arg(reason));
    }
    if (!PropertyList::writeFile(rootFolder + QStringLiteral("/checkfile.plist"),
                                 QVariantMap{{QStringLiteral("InstallType"), type}, {QStringLiteral("SetupName"), name}}))
        return orderRefused(QStringLiteral("The installation order could not be written."));
    return {{QStringLiteral("Status"), QStringLiteral("Success")}};
}
