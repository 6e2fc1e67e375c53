/*
 * Picks the volume for the local backups when an account signs in, then follows mounts and the
 * page's destination changes. Two kinds of output leave it: messages through mSend, which name the
 * drive for a storage account while the link is up, and flag files that ask for a backup set to be
 * measured again. The destination itself is read from the local backup page at each use, so a page
 * that is gone counts as no destination.
 */
#include "Kavora/Shell/KVLocalDestination.h"

#include "CommonSources/AppModels/BackupSetFiles.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/LocalBackup/LocalBackupViewController.h"
#include "Platform/Volumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// A set entry lies on the volume when it is the volume or below it: a
// volume named "Drive" does not hold the entries of "Drive2".
bool liesOn(const QString &entry, const QString &volume)
{
    // With the root "/media/Drive", the entry "/media/Drive/a" matches and "/media/Drive2/a" does
    // not, because the slash is part of the compared prefix. cleanPath first drops a trailing
    // slash, which would otherwise put two slashes into that prefix.
    const QString root = QDir::cleanPath(volume);
    return entry == root || entry.startsWith(root + QLatin1Char('/'));
}

} // namespace

KVLocalDestination::KVLocalDestination(const QString &account, bool deduplicated, bool storageAccount, LocalBackupViewController *page,
                                       std::function<void(const QVariantMap &)> send, std::function<bool()> linked, QObject *parent)
    : QObject(parent), mAccount(account), mDeduplicated(deduplicated), mStorageAccount(storageAccount), mPage(page), mSend(std::move(send)),
      mLinked(std::move(linked)), mVolumes(new Volumes(&MountTable::volumePaths, this))
{
    // The page follows the mounts in its menu itself; the shell measures
    // the sets again and keeps or drops the ejected destination.
    connect(mVolumes, &Volumes::volumeMounted, this, &KVLocalDestination::VolumeDidMount);
    // The page is optional: without it no destination is chosen or followed, but mounted volumes
    // are still checked against the backup sets.
    if (mPage)
        connect(mPage, &LocalBackupViewController::destinationDriveSelected, this, &KVLocalDestination::destinationDriveDidChange);
    if (!mVolumes->start())
        KVAppTrace::log(QStringLiteral("The mount table cannot be watched: mounted volumes are not followed"));
}

KVLocalDestination::~KVLocalDestination() = default;

QString KVLocalDestination::getInstallationVolume()
{
    // The canonical path resolves symbolic links, so a program started through a link on another
    // disk is matched to the volume that holds its file.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    for (const QString &volume : MountTable::volumePaths()) {
        if (volume != QLatin1String("/") && liesOn(program, volume))
            return QDir::cleanPath(volume);
    }
    return {};
}

bool KVLocalDestination::canHoldBackups(const QString &volume)
{
    if (volume.isEmpty() || volume == QLatin1String("/") || !QFileInfo(volume).isDir() || !TRUtility::isVolume(volume))
        return false;
    // The permission bits do not tell of a read-only mount.
    QTemporaryFile probe(QDir::cleanPath(volume) + QStringLiteral("/.kavora-write-check-XXXXXX"));
    // The probe file is created on the volume itself and removed again when the object goes out of
    // scope, so the check leaves nothing behind.
    return probe.open();
}

QString KVLocalDestination::currentDestinationDrive() const
{
    return mPage ? mPage->destination() : QString();
}

void KVLocalDestination::chooseDestinationAtSignIn()
{
    if (!mPage || mAccount.isEmpty())
        return;
    // A recorded destination wins even while its volume is away, and no other volume is tried
    // then. Just a first choice goes through setDestination, and destinationChosen is emitted when
    // the page accepts it.
    const QString recorded = currentDestinationDrive();
    if (!recorded.isEmpty()) {
        // The empty mount folder of an ejected drive may stay behind.
        const bool mounted = TRUtility::isVolume(recorded);
        KVAppTrace::log(QStringLiteral("Local backup destination at sign-in: %1%2").arg(recorded, mounted ? QString() : QStringLiteral(" (ejected)")));
        if (mounted)
            mPage->addVolumesToPopupButton();
        else
            mPage->addLastSelectedDestinationVolumeIfEjected(recorded);
        recordLocalBackupPath(recorded);
        return;
    }
    QString chosen = getInstallationVolume();
    if (!canHoldBackups(chosen)) {
        chosen.clear();
        for (const QString &volume : MountTable::volumePaths()) {
            if (canHoldBackups(volume)) {
                chosen = QDir::cleanPath(volume);
                break;
            }
        }
    }
    if (chosen.isEmpty()) {
        KVAppTrace::log(QStringLiteral("No attached volume to take the local backups at sign-in"));
        mPage->addVolumesToPopupButton();
        return;
    }
    if (mPage->setDestination(chosen))
        emit destinationChosen(chosen);
}

void KVLocalDestination::destinationDriveDidChange(const QVariantMap &details)
{
    if (!mPage)
        return;
    const QString destination = currentDestinationDrive();
    if (destination.isEmpty())
        return;
    // The key UnmountedVolumnPath tells the two causes apart: present, some volume went away;
    // absent, the user made a choice. A record is sent for a choice whose volume is mounted.
    if (TRUtility::isVolume(destination)) {
        // The user chose it (a drive that went is no choice).
        if (!details.contains(QStringLiteral("UnmountedVolumnPath")))
            recordLocalBackupPath(destination);
        return;
    }
    // Another volume went away while the destination is away too: the page
    // keeps the destination in its menu as long as it is away.
    if (details.contains(QStringLiteral("UnmountedVolumnPath")))
        KVAppTrace::log(QStringLiteral("Volume %1 unmounted; the local backup destination %2 is not connected")
                            .arg(details.value(QStringLiteral("UnmountedVolumnPath")).toString(), destination));
}

void KVLocalDestination::VolumeDidMount(const QString &volume)
{
    KVAppTrace::log(QStringLiteral("Volume mounted (Notification for backup set size calculation) = %1\n").arg(volume));
    CheckForBackupSetInVolume(volume);
}

void KVLocalDestination::CheckForBackupSetInVolume(const QString &volume)
{
    if (mAccount.isEmpty())
        return;
    // A deduplicating account keeps its network-drive paths in a set of
    // their own beside the online one; both are measured by the online
    // size calculation.
    QStringList online = BackupSetFiles::readArray(BackupSetFiles::pathForApplicationFile(QStringLiteral("BackupsetPath"), mAccount));
    if (mDeduplicated)
        online += BackupSetFiles::readArray(KVAppUser::homePath(QStringLiteral("NetworkBackupsetPath"), {mAccount}));
    // The first path found on the volume ends the loop, as one flag has the whole set measured. A
    // set of a thousand entries on the volume still writes one flag.
    for (const QString &path : std::as_const(online)) {
        if (liesOn(path, volume)) {
            KVAppTrace::log(QStringLiteral("Volume mounted = %1 Path (part of online Backup set) =%2\n").arg(volume, path));
            writeSizeFlag("BackupsetSizeFlagPath");
            break;
        }
    }
    for (const QString &path : BackupSetFiles::readArray(BackupSetFiles::pathForApplicationFile(QStringLiteral("LocalBackupsetPath"), mAccount))) {
        if (liesOn(path, volume)) {
            KVAppTrace::log(QStringLiteral("Volume mounted = %1 Path (part of Local Backup set) =%2\n").arg(volume, path));
            writeSizeFlag("LocalBackupsetSizeFlagPath");
            break;
        }
    }
}

void KVLocalDestination::writeSizeFlag(const char *key) const
{
    const QString flag = BackupSetFiles::pathForApplicationFile(QLatin1String(key), mAccount);
    // The folder is made first, so that the first flag of an account has a place to go. The flag's
    // content is the account name.
    QDir().mkpath(QFileInfo(flag).absolutePath());
    if (!KVStringExtensions::saveToFile(mAccount, flag))
        KVAppTrace::log(QStringLiteral("The size flag could not be written to %1").arg(flag));
}

void KVLocalDestination::recordLocalBackupPath(const QString &destination)
{
    // Only the last part of the path is sent: "/media/anna/Disk/" gives "Disk". An empty
    // destination and "/" both give an empty name, and then nothing is sent.
    const QString volume = QFileInfo(QDir::cleanPath(destination)).fileName();
    if (!mStorageAccount || !mSend || volume.isEmpty() || !mLinked || !mLinked())
        return;
    mSend({{QStringLiteral("type"), QStringLiteral("ComputerName")},
           {QStringLiteral("data"), QVariantMap{{QStringLiteral("Action"), QStringLiteral("LocalBackupPath")},
                                                {QStringLiteral("LocalBackupPath"), volume}}}});
}

bool KVLocalDestination::isLocalBackupPathAnswer(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("Action")).toString() == QLatin1String("LocalBackupPath");
}

void KVLocalDestination::didRecordLocalBackupPath(const QVariantMap &answer) const
{
    if (answer.value(QStringLiteral("Status")).toString() != QLatin1String("Success"))
        KVAppTrace::log(QStringLiteral("The local backup drive was not recorded for this computer: %1")
                            .arg(answer.value(QStringLiteral("Reason")).toString()));
}

void KVLocalDestination::linkConnected()
{
    // With no destination chosen this passes an empty string, which recordLocalBackupPath drops.
    recordLocalBackupPath(currentDestinationDrive());
}
