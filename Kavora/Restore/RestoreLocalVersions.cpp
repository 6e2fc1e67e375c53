/*
 * Shows the versions of one file of a local backup in the version panel and restores the one
 * chosen there. The request goes to the daemon through the panel, the answer comes back to it by
 * way of this class, and the selected row then becomes a single restore record. mFilePath ties
 * these steps together: while it is empty, answers and listing errors are dropped.
 */
#include "Kavora/Restore/RestoreLocalVersions.h"

#include "CommonSources/Utility/MountTable.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestorePageDialogs.h"
#include "Kavora/Restore/VersionViewController.h"

#include <QFileInfo>

namespace {

QString withLeadingSlash(const QString &path)
{
    // "docs/a.txt" becomes "/docs/a.txt"; an empty path becomes "/", so the result is never empty.
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

} // namespace

RestoreLocalVersions::RestoreLocalVersions(RemoteViewController *page, VersionViewController *panel)
    : QObject(page), mPage(page), mPanel(panel)
{
    connect(mPanel, &VersionViewController::versionHistoryFailed, this, [this](const QString &error) {
        if (!mFilePath.isEmpty())
            mPage->showStatus(error);
    });
}

bool RestoreLocalVersions::isVolumeGone(const QString &volume)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist. A plain folder
    // left where the drive was mounted still exists, so the mount point is checked too.
    const QString mounted = QFileInfo(volume).canonicalFilePath();
    return mounted.isEmpty() || !MountTable::isMountPoint(mounted);
}

void RestoreLocalVersions::showVersionHistory(const QString &itemPath)
{
    const QString drive = mPage->localRestoreSource();
    const QString path = withLeadingSlash(itemPath);
    mPanel->removeAllVersionsArray();
    mPanel->setIsLocalDiskOperation(true);
    if (isVolumeGone(drive)) {
        mFilePath.clear();
        mPage->removeVersionView();
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("volumeEjectedNotice"),
                                       tr("Unable to proceed as destination volume ejected."));
        return;
    }
    mPage->removeVersionView();
    mPage->showVersionView();
    // Set before the request goes out, because an answer is taken only while a path is set.
    mFilePath = path;
    mPanel->listLocalVersions(path, drive, mPage->accountUserDetails(), [this](const QVariantMap &message) { mPage->sendToDaemon(message); });
}

bool RestoreLocalVersions::didReceiveVersionsAnswer(const QVariantMap &answer)
{
    return !mFilePath.isEmpty() && mPanel->didReceiveLocalVersionsAnswer(answer);
}

QString RestoreLocalVersions::restoreChosenVersion()
{
    QString refusal;
    if (!mPanel->isVersionTableRowSelected())
        refusal = tr("Choose the version to restore in the list of versions first.");
    if (!refusal.isEmpty()) {
        mPage->showStatus(refusal);
        return refusal;
    }
    // Checked again, since the drive may have gone after its versions were listed.
    if (isVolumeGone(mPage->localRestoreSource())) {
        refusal = tr("Unable to proceed as destination volume ejected.");
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("volumeEjectedNotice"), refusal);
        return refusal;
    }
    // A row outside the array gives an empty map, and the size below is then "0".
    const QVariantMap version = mPanel->versionsArray().value(mPanel->selectedRow()).toMap();
    const QVariantMap record = {{QStringLiteral("FileName"), mFilePath},
                                {QStringLiteral("FileType"), QStringLiteral("File")},
                                {QStringLiteral("fileSize"), QString::number(version.value(QStringLiteral("sizeInBytes")).toLongLong())}};
    // A drive's single item comes back as a hit of its search does.
    refusal = mPage->restoreRecords({record}, 11);
    // After a refusal the panel and its path stay, so the user can try again.
    if (refusal.isEmpty()) {
        mFilePath.clear();
        mPage->removeVersionView();
    }
    return refusal;
}
