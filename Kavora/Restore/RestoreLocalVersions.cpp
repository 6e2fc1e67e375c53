#include "Kavora/Restore/RestoreLocalVersions.h"

#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestorePageDialogs.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/VersionViewController.h"

#include <QFileInfo>

namespace {

QString withLeadingSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

} // namespace

RestoreLocalVersions::RestoreLocalVersions(RemoteViewController *page, VersionViewController *panel)
    : QObject(page), mPage(page), mPanel(panel)
{
}

bool RestoreLocalVersions::isVolumeGone(const QString &volume)
{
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
        mHistory.clear();
        mPage->removeVersionView();
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("volumeEjectedNotice"),
                                       tr("Unable to proceed as destination volume ejected."));
        return;
    }
    mPage->removeVersionView();
    mPage->showVersionView();
    mPanel->setFileLabel(tr("Versions of file: %1").arg(RestoreTreeModel::displayName(path)));
    mPanel->setVersionFilePath(path);
    mPanel->setHiddenVersionHistoryProgress(false);
    mPage->sendToDaemon(mHistory.startVersionHistory(drive, {{QStringLiteral("FileName"), path}}));
}

bool RestoreLocalVersions::didReceiveVersionsAnswer(const QVariantMap &answer)
{
    if (!mHistory.takeAnswer(answer))
        return false;
    const QString path = withLeadingSlash(mHistory.hit().value(QStringLiteral("FileName")).toString());
    QString error;
    const QVariantList versions = LocalVersionHistory::versionsOfAnswer(answer, path, &error);
    if (!error.isEmpty()) {
        KVAppTrace::log(QStringLiteral("The local backup's versions of %1 were not read: %2").arg(path, error));
        mPanel->setFileLabel(tr("Unable to fetch versions. Try again."));
        mPage->showStatus(error);
    }
    mPanel->setVersionsArray(versions);
    mPanel->setHiddenVersionHistoryProgress(true);
    emit mPanel->versionsListed(error.isEmpty());
    return true;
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
    if (isVolumeGone(mPage->localRestoreSource())) {
        refusal = tr("Unable to proceed as destination volume ejected.");
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("volumeEjectedNotice"), refusal);
        return refusal;
    }
    const QVariantMap version = mPanel->versionsArray().value(mPanel->selectedRow()).toMap();
    const QVariantMap record = {{QStringLiteral("FileName"), mHistory.hit().value(QStringLiteral("FileName"))},
                                {QStringLiteral("FileType"), QStringLiteral("File")},
                                {QStringLiteral("fileSize"), QString::number(version.value(QStringLiteral("sizeInBytes")).toLongLong())}};
    // A drive's single item comes back as a hit of its search does.
    refusal = mPage->restoreRecords({record}, 11);
    if (refusal.isEmpty()) {
        mHistory.clear();
        mPage->removeVersionView();
    }
    return refusal;
}
