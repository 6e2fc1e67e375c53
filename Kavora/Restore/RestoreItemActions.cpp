// What the restore page does with the items of its tree: the context
// menu's entries, moving items to the account's trash (or deleting them for
// good on an older account, or out of a drive's database), renaming, the
// size of a folder and the properties of a file, and an older account's
// snapshot switch. Each run's controller lives until its answer is handled.
#include "Kavora/Restore/RestoreItemActions.h"

#include "Kavora/Models/KVPublicLink.h"

#include <QDir>
#include <QClipboard>
#include <QGuiApplication>

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/KVRenameController.h"
#include "Platform/PropertyList.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RemoteViewHost.h"
#include "Kavora/Restore/RestorePreviewUpload.h"
#include "Kavora/Restore/RestoreView.h"
#include "Kavora/Restore/RSyncDeleteController.h"
#include "Kavora/Restore/ShareLinkRequest.h"
#include "Kavora/Restore/RSyncSnapshotsController.h"
#include "Kavora/Restore/RsyncFolderSizeController.h"
#include "Kavora/Restore/StovaDeleteController.h"
#include "Kavora/Restore/StovaFolderSizeController.h"
#include "Kavora/Restore/StovaGetInfoController.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>


RestoreItemActions::RestoreItemActions(RemoteViewHost *host, RemoteViewController *page)
    : QObject(page), mHost(host), mPage(page), mPreviewUpload(new RestorePreviewUpload(this)),
      mPublicLink(new kavora::app::KVPublicLink(this))
{
    connect(mPreviewUpload, &RestorePreviewUpload::finished, this,
            [this](bool, const QString &message) { mPage->showStatus(message); });
    // The link goes to the clipboard, to be pasted where the user wants it.
    connect(mPublicLink, &kavora::app::KVPublicLink::linkReady, this, [this](const QString &, const QUrl &link) {
        QGuiApplication::clipboard()->setText(link.toString());
        mPage->showStatus(tr("The public link is copied: %1").arg(link.toString()));
    });
    connect(mPublicLink, &kavora::app::KVPublicLink::linkRefused, this,
            [this](const QString &, const QString &reason) { mPage->showStatus(tr("No public link: %1").arg(reason)); });
}

void RestoreItemActions::logOperation(const QString &operation, qsizetype done, const QString &failure)
{
    const QString status = failure.isEmpty() ? QStringLiteral("Success") : QStringLiteral("Failure");
    mHost->sessionLogInformation({{QStringLiteral("opType"), operation},
                                  {QStringLiteral("status"), status},
                                  {QStringLiteral("TotalFileCount"), QString::number(done)},
                                  {QStringLiteral("SyncFileCount"), QStringLiteral("0")}});
    mHost->sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), operation},
                                                   {QStringLiteral("status"), status},
                                                   {QStringLiteral("FileCount"), QString::number(done)},
                                                   {QStringLiteral("SuccessCount"), QString::number(done)}});
}

QString RestoreItemActions::operationName(int deviceCommand)
{
    return deviceCommand == KVDeviceCommand::MoveToOriginal ? QStringLiteral("PutBack") : QStringLiteral("Delete");
}


QList<RestorePageDialogs::MenuEntry> RestoreItemActions::menuEntriesFor(const RestoreTreeModel::Node *node)
{
    using Entry = RestorePageDialogs::MenuEntry;
    QList<Entry> entries;
    const bool busy = mPage->isRestoreRunning() || mPage->isReIndexInProgress();
    // Renames and properties act on the account online, never on a local
    // backup; a local backup's folders are sized from its database, its
    // files' versions read from it, its items can be taken out of it, and
    // the database rebuilt.
    if (!mPage->localRestoreSource().isEmpty()) {
        entries.append({QStringLiteral("mReIndexMenuItem"), tr("Re-index Database…"), !busy, [this] {
                            const QString question = tr("This operation will rearrange and verify the integrity of data on your device. "
                                                        "This may take several minutes. Would you like to proceed?\n\nNote: During "
                                                        "re-indexing you cannot perform backup, restore, delete or search operations.\n");
                            if (!mPage->reIndexRefused()
                                && RestorePageDialogs::askQuestion(mPage->view(), QStringLiteral("reIndexQuestion"), question))
                                mPage->reIndexLocalDisk();
                        }});
        if (node && node->isSafe && !node->isFile) {
            entries.append({QStringLiteral("mSearchMenuItem"), tr("Search in This Folder"), !busy, [this, itemPath = node->itemPath] {
                                emit mPage->searchInFolderRequested(QLatin1Char('/') + itemPath + QLatin1Char('/'));
                            }});
            entries.append({QStringLiteral("mGetSizeMenuItem"), tr("Get Size"), !busy,
                            [this, itemPath = node->itemPath] { getFolderSize(itemPath); }});
        }
        if (node && node->isSafe && node->isFile)
            entries.append({QStringLiteral("mShowViewPreviousVersionsMenuItem"), tr("Show Versions…"), !busy,
                            [this, itemPath = node->itemPath] { mPage->showVersionHistory(itemPath); }});
        if (node && node->isSafe)
            entries.append({QStringLiteral("mDeleteMenuItem"), tr("Delete…"), !busy,
                            [this, itemPath = node->itemPath] { confirmAndDelete(itemPath); }});
        return entries;
    }
    if (!node || !node->isSafe)
        return entries;
    const QString itemPath = node->itemPath;
    if (!node->isFile) {
        entries.append({QStringLiteral("mRefreshMenuItem"), tr("Refresh"), true, [this, itemPath] { mPage->refreshFolder(itemPath); }});
        // A snapshot shows the past; a search finds the files as they are now.
        if (!mPage->isSnapshotView())
            entries.append({QStringLiteral("mSearchMenuItem"), tr("Search in This Folder"), true, [this, itemPath] {
                                emit mPage->searchInFolderRequested(QLatin1Char('/') + itemPath + QLatin1Char('/'));
                            }});
    }
    // An older account's scripts size a folder and delete for good; the
    // storage tool's properties, versions and renames are not theirs.
    if (mPage->isOlderAccount()) {
        if (!node->isFile)
            entries.append({QStringLiteral("mGetSizeMenuItem"), tr("Get Size"), true, [this, itemPath] { getFolderSize(itemPath); }});
        if (!RestoreTreeModel::isOlderSnapshotPath(itemPath))
            entries.append({QStringLiteral("mDeleteMenuItem"), tr("Delete…"), true, [this, itemPath] { confirmAndDelete(itemPath); }});
        return entries;
    }
    if (node->isFile)
        entries.append({QStringLiteral("mPropertiesMenuItem"), tr("Properties…"), true, [this, itemPath] { getInfoForItem(itemPath); }});
    else
        entries.append({QStringLiteral("mGetSizeMenuItem"), tr("Get Size"), true, [this, itemPath] { getFolderSize(itemPath); }});
    // A snapshot shows the past: its items are restored, never changed.
    if (mPage->isSnapshotView())
        return entries;
    if (node->isFile && node->version >= 2)
        entries.append({QStringLiteral("mShowViewPreviousVersionsMenuItem"), tr("Show Versions…"), true,
                        [this, itemPath] { mPage->showVersionHistory(itemPath); }});
    // A deduplicated account keeps no numbered versions of a folder.
    if (!node->isFile && !TRUtility::isDedupServer())
        entries.append(folderVersionEntries(itemPath));
    if (!node->isFile)
        entries.append({QStringLiteral("mViewTrashMenuItem"), tr("View Trash"), true, [this, itemPath] { mPage->viewTrash(itemPath); }});
    const bool defaultKey = mHost->accountUserDetails().value(QStringLiteral("EncType")).toString() != QLatin1String("PRIVATE");
    entries.append({QStringLiteral("mShareMenuItem"), tr("Share…"), defaultKey,
                    [this, itemPath, isFile = node->isFile] { mPage->shareFileFromMenu(itemPath, isFile); }});
    entries.append({QStringLiteral("mCopyPublicLinkMenuItem"), tr("Copy Public Link"), defaultKey,
                    [this, itemPath, isFile = node->isFile] {
                        mPage->showStatus(tr("Asking for a public link…"));
                        mPublicLink->requestLink(mHost->accountUserDetails(), itemPath, isFile);
                    }});
    if (shouldRecreateArchiveCleanupDB())
        entries.append({QStringLiteral("mRecreateDBMenuItem"), tr("Recreate Archive Cleanup Database"), true,
                        [this] { mPage->RecreateArchiveCleanupDB(); }});
    entries.append({QStringLiteral("mDeleteMenuItem"), tr("Delete…"), true, [this, itemPath] { confirmAndDelete(itemPath); }});
    entries.append({QStringLiteral("mRenameMenuItem"), tr("Rename…"), true, [this, itemPath, name = node->name] {
                        const std::optional<QString> chosen = RestorePageDialogs::askNewName(mPage->view(), name);
                        if (chosen && *chosen != name)
                            renameItem(itemPath, *chosen);
                    }});
    entries.append(previewEntries(node));
    return entries;
}

QList<RestorePageDialogs::MenuEntry> RestoreItemActions::previewEntries(const RestoreTreeModel::Node *node)
{
    using Entry = RestorePageDialogs::MenuEntry;
    // A deduplicated account's previews belong to its devices, not to a
    // computer folder.
    if (TRUtility::isDedupServer())
        return {};
    const QString computer = TRUtility::mpcName();
    const bool idle = !mPreviewUpload->isRunning();
    const auto done = [this](const QString &refusal) {
        if (!refusal.isEmpty())
            mPage->showStatus(refusal);
        else
            mPage->showStatus(tr("Uploading the previews…"));
    };
    if (node->isFile) {
        const QString image = RestorePreviewUpload::localImageOf(node->itemPath, computer);
        if (image.isEmpty())
            return {};
        return {Entry{QStringLiteral("mUploadPreviewsMenuItem"), tr("Upload Previews"), idle, [this, image, computer, done] {
            const QFileInfo info(image);
            done(mPreviewUpload->uploadPreviews({info.fileName()}, info.absolutePath(), mHost->accountUserDetails(),
                                                mPage->accountUserName(), computer));
        }}};
    }
    const QString folder = RestorePreviewUpload::localFolderOf(node->itemPath, computer);
    if (folder.isEmpty())
        return {};
    return {Entry{QStringLiteral("mChoosePreviewImagesMenuItem"), tr("Upload Previews of Images…"), idle, [this, folder, computer, done] {
        done(mPreviewUpload->choosePreviewImages(mPage->view(), folder, mHost->accountUserDetails(), mPage->accountUserName(),
                                                 computer));
    }}};
}


RestorePageDialogs::MenuEntry RestoreItemActions::folderVersionEntries(const QString &itemPath)
{
    using Entry = RestorePageDialogs::MenuEntry;
    const auto versionEntry = [this, itemPath](const QString &name, const QString &title, int tag) {
        return Entry{name, title, true, [this, itemPath, tag] { mPage->restoreFolderVersion(itemPath, tag); }};
    };
    Entry versions{QStringLiteral("mRestoreVersionsMenuItem"), tr("Restore Older Version"), !mPage->isRestoreRunning(), {}};
    versions.children = {versionEntry(QStringLiteral("mostRecentVersion"), tr("Most Recent"), 0),
                         versionEntry(QStringLiteral("secondMostRecentVersion"), tr("2nd Most Recent"), 1),
                         versionEntry(QStringLiteral("thirdMostRecentVersion"), tr("3rd Most Recent"), 2)};
    Entry more{QStringLiteral("xtraRestoreOpt"), tr("More ..."), true, {}};
    for (int tag = RemoteViewController::kFirstFurtherFolderVersion; tag <= RemoteViewController::kLastFolderVersion; ++tag)
        more.children.append(versionEntry(QStringLiteral("folderVersion%1").arg(tag + 1), RemoteViewController::folderVersionName(tag), tag));
    versions.children.append(more);
    return versions;
}

QString RestoreItemActions::shareItems(const QStringList &files, const QStringList &folders)
{
    const QVariantMap user = mHost->accountUserDetails();
    QString refusal;
    if (user.value(QStringLiteral("EncType")).toString() == QLatin1String("PRIVATE"))
        refusal = tr("Your account has been configured with a private encryption key. \nFile/folder sharing is allowed only for a "
                     "default key account.");
    else if (files.isEmpty() && folders.isEmpty())
        refusal = tr("Select file(s)/folder(s) to share.");
    if (!refusal.isEmpty()) {
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("shareNotice"), refusal);
        return refusal;
    }
    const bool dedup = TRUtility::isDedupServer();
    ShareLinkRequest *share = ShareLinkRequest::start(user, files, folders, mPage->restoreNickName(),
                                                      dedup ? mPage->currentDeviceId() : QString(), this);
    connect(share, &ShareLinkRequest::answered, this, [this](const QString &page) {
        if (!page.isEmpty())
            mPage->openServicePage(page);
        emit shareAnswered(page);
    });
    return {};
}

void RestoreItemActions::viewTrash(const QString &itemPath)
{
    if (mPage->isOlderAccount()) {
        switchSnapshots();
        return;
    }
    mPage->showStatus(QString());
    emit mPage->trashOfFolderRequested(QLatin1Char('/') + itemPath + QLatin1Char('/'));
}

QString RestoreItemActions::archiveCleanupRecreateFile() const
{
    return KVAppUser::homePath(QStringLiteral("ArchiveCleanupRecreateDBDetails"), {mPage->accountUserName()});
}

bool RestoreItemActions::shouldRecreateArchiveCleanupDB() const
{
    return PropertyList::readFile(archiveCleanupRecreateFile()).toMap().value(QStringLiteral("ShouldRecreateDB")).toBool();
}

void RestoreItemActions::RecreateArchiveCleanupDB()
{
    QString error;
    if (!PropertyList::writeFile(archiveCleanupRecreateFile(), QVariantMap{{QStringLiteral("ShouldRecreateDB"), false}}, &error))
        KVAppTrace::log(QStringLiteral("The archive cleanup rebuild file could not be written: %1").arg(error));
    const bool dedup = TRUtility::isDedupServer();
    QVariantMap data{{QStringLiteral("ProfileName"), KVAppUser::profileName()},
                     {QStringLiteral("UserName"), mPage->accountUserName()},
                     {QStringLiteral("isDedup"), dedup}};
    if (!dedup)
        data.insert(QStringLiteral("MPCName"), TRUtility::mpcName());
    // The daemon's answer is an alert of the application's.
    mHost->sendToDaemon({{QStringLiteral("type"), QStringLiteral("RecreateArchiveCleanupDB")}, {QStringLiteral("data"), data}});
}

void RestoreItemActions::confirmAndDelete(const QString &itemPath)
{
    if (RestorePageDialogs::askQuestion(mPage->view(), QStringLiteral("deleteQuestion"), RemoteViewController::deleteQuestion({itemPath}, false)))
        deleteItems({itemPath});
}

void RestoreItemActions::showSnapshotsSwitch(bool on)
{
    mPage->restoreView()->mSnapshotsSwitch->setText(on ? tr("Turn Snapshots Off") : tr("Turn Snapshots On"));
}

// The service keeps an older account's nightly snapshots when asked.
void RestoreItemActions::switchSnapshots()
{
    auto *snapshots = new RSyncSnapshotsController(mHost->accountUserDetails(), this);
    const auto done = [this](RSyncSnapshotsController *controller, const QString &message) {
        controller->deleteLater();
        mPage->restoreView()->mSnapshotsSwitch->setEnabled(true);
        showSnapshotsSwitch(controller->snapShotsStatus());
        mPage->showStatus(message);
    };
    connect(snapshots, &RSyncSnapshotsController::RSyncSnapshotsEnabledSuccessfully, this,
            [done](RSyncSnapshotsController *controller) { done(controller, tr("Snapshots are on.")); });
    connect(snapshots, &RSyncSnapshotsController::RSyncSnapshotsDisabledSuccessfully, this,
            [done](RSyncSnapshotsController *controller) { done(controller, tr("Snapshots are off.")); });
    connect(snapshots, &RSyncSnapshotsController::RSyncSnapShotsOperationDidFailWithError, this,
            [done](const QString &message, RSyncSnapshotsController *controller) { done(controller, message); });
    mPage->restoreView()->mSnapshotsSwitch->setEnabled(false);
    mPage->showStatus(tr("Asking the service…"));
    if (snapshots->snapShotsStatus())
        snapshots->disableSnapshots();
    else
        snapshots->enableSnapshots();
}


QString RestoreItemActions::renameItem(const QString &itemPath, const QString &newName)
{
    if (!RestoreTreeModel::isPlainName(newName)) {
        const QString refusal = tr("\"%1\" cannot be a name: it is empty or holds \"/\", a control character, or is \".\" or \"..\".")
                                    .arg(RestoreTreeModel::displayName(newName));
        mPage->showStatus(refusal);
        return refusal;
    }
    const QString folder = itemPath.section(QLatin1Char('/'), 0, -2);
    const QString newPath = folder.isEmpty() ? newName : folder + QLatin1Char('/') + newName;
    auto *rename = new KVRenameController(mHost->accountUserDetails(), this);
    if (TRUtility::isDedupServer())
        rename->setDeviceId(mPage->currentDeviceId());
    connect(rename, &KVRenameController::renameDiDFinish, this, [this, folder](const QString &failure, KVRenameController *done) {
        done->deleteLater();
        if (mPage->treeModel()->isFetched(folder))
            mPage->requestListing(folder);
        mPage->showStatus(failure.isEmpty() ? QString() : tr("The item could not be renamed: %1").arg(failure.trimmed()));
        logOperation(QStringLiteral("Rename"), failure.isEmpty() ? 1 : 0, failure);
        emit itemRenamed(failure);
    });
    rename->startRenameWithPaths({{QLatin1Char('/') + itemPath, QLatin1Char('/') + newPath}});
    mPage->showStatus(tr("Renaming..."));
    return {};
}


// The folders of the items listed again, so that the tree shows what is left.
void RestoreItemActions::listFoldersOfItemsAgain(const QStringList &itemPaths)
{
    QStringList folders;
    for (const QString &item : itemPaths)
        folders << item.section(QLatin1Char('/'), 0, -2);
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders)) {
        if (mPage->treeModel()->isFetched(folder))
            mPage->requestListing(folder);
    }
}

void RestoreItemActions::deletionEnded(const QStringList &itemPaths, const QStringList &deleted, const QString &failure)
{
    listFoldersOfItemsAgain(itemPaths);
    const QString done = mPage->isOlderAccount() ? tr("Deleted: %n item(s).", nullptr, int(deleted.size()))
                                          : tr("Moved to the trash: %n item(s).", nullptr, int(deleted.size()));
    mPage->showStatus(failure.isEmpty() ? done : tr("Not everything could be deleted: %1").arg(failure));
    logOperation(QStringLiteral("Delete"), deleted.size(), failure);
    emit itemsDeleted(deleted, failure);
}

// The daemon takes what an older account's delete removed out of the
// account's listing and cleanup table: the items are handed over grouped by
// their computer folder, added to any list it has not read yet.
void RestoreItemActions::tellDaemonOlderAccountItemsDeleted(const QStringList &deleted)
{
    if (deleted.isEmpty())
        return;
    const QString path = KVAppUser::homePath(QStringLiteral("RestoreDeletedFilesProductionList"), {mPage->accountUserName()});
    QVariantMap byComputer = PropertyList::readFile(path).toMap();
    for (const QString &item : deleted) {
        const QString computer = item.section(QLatin1Char('/'), 0, 0);
        QStringList paths = byComputer.value(computer).toStringList();
        paths << item.mid(computer.size());
        byComputer.insert(computer, paths);
    }
    QString error;
    if (!PropertyList::writeFile(path, byComputer, &error)) {
        KVAppTrace::log(QStringLiteral("The deleted items could not be handed to the daemon: %1").arg(error));
        return;
    }
    mHost->sendToDaemon({{QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                              {QStringLiteral("UserName"), mPage->accountUserName()},
                                                              {QStringLiteral("Location"), QStringLiteral("Online")}}}});
}

// An older account keeps no trash: its script deletes for good.
void RestoreItemActions::deleteOlderAccountItems(const QStringList &itemPaths)
{
    auto *deletion = new RSyncDeleteController(mHost->accountUserDetails(), this);
    auto deleted = std::make_shared<QStringList>();
    connect(deletion, &RSyncDeleteController::deleteDidReceiveData, this, [deleted, itemPaths](const QVariantList &records) {
        for (const QVariant &record : records) {
            const QString path = record.toMap().value(QStringLiteral("FilePath")).toString().mid(1);
            if (itemPaths.contains(path))
                deleted->append(path);
        }
    });
    connect(deletion, &RSyncDeleteController::deleteDidFinishSuccessfully, this, [this, itemPaths, deleted](RSyncDeleteController *done) {
        done->deleteLater();
        tellDaemonOlderAccountItemsDeleted(*deleted);
        deletionEnded(itemPaths, *deleted, QString());
    });
    connect(deletion, &RSyncDeleteController::deleteDidFailWithError, this,
            [this, itemPaths, deleted](const QString &message, RSyncDeleteController *done) {
                done->deleteLater();
                tellDaemonOlderAccountItemsDeleted(*deleted);
                deletionEnded(itemPaths, *deleted, message);
            });
    mPage->showStatus(tr("Deleting…"));
    deletion->startDelete(itemPaths);
}

void RestoreItemActions::deleteItems(const QStringList &itemPaths)
{
    if (!mPage->localRestoreSource().isEmpty()) {
        deleteLocalItems(itemPaths);
        return;
    }
    if (mPage->isOlderAccount()) {
        // The server's nightly snapshots are its own history of the
        // account: its delete script would take them for good.
        if (std::any_of(itemPaths.cbegin(), itemPaths.cend(), &RestoreTreeModel::isOlderSnapshotPath)) {
            const QString refusal = tr("The snapshot files selected cannot be deleted.");
            mPage->showStatus(refusal);
            emit itemsDeleted({}, refusal);
            return;
        }
        deleteOlderAccountItems(itemPaths);
        return;
    }
    auto *deletion = new StovaDeleteController(mHost->accountUserDetails(), this);
    if (TRUtility::isDedupServer())
        deletion->setDeviceId(mPage->currentDeviceId());
    connect(deletion, &StovaDeleteController::deletionFinished, this,
            [this, itemPaths](const QStringList &deleted, const QString &failure, StovaDeleteController *done) {
                done->deleteLater();
                // Given up at sign-out or close: the record keeps what the
                // tool got done; the page, which has let go of the account,
                // lists nothing again.
                if (done->isCanceled()) {
                    logOperation(QStringLiteral("Delete"), deleted.size(), failure);
                    return;
                }
                deletionEnded(itemPaths, deleted, failure);
            });
    mPage->showStatus(tr("Moving to the trash…"));
    deletion->startDeletion(itemPaths);
}

// An older account's size script gives the folder's size alone, in
// kilobytes of 1000 bytes.
void RestoreItemActions::getOlderAccountFolderSize(const QString &itemPath)
{
    auto *size = new RsyncFolderSizeController(mHost->accountUserDetails(), this);
    size->setFilePath(QLatin1Char('/') + itemPath);
    connect(size, &RsyncFolderSizeController::FolderSizeCalculationDidFinishSuccessfully, this,
            [this, itemPath](RsyncFolderSizeController *done, const QVariantMap &result) {
                done->deleteLater();
                FolderSizeCalculationDidFinish(itemPath, result, false);
            });
    connect(size, &RsyncFolderSizeController::FolderSizeCalculationDidFailWithError, this,
            [this, itemPath](const QString &error, RsyncFolderSizeController *done) {
                done->deleteLater();
                FolderSizeCalculationDidFailWithError(itemPath, error);
            });
    size->startFolderSizeCalculation();
}

void RestoreItemActions::getFolderSize(const QString &itemPath)
{
    mPage->showStatus(tr("Calculating Folder Size... "));
    if (mPage->localRestoreSource().isEmpty() && mPage->isOlderAccount()) {
        // A folder the page has listed whole, down to its last folder, is
        // sized from what those listings saw; any other asks the script.
        const std::optional<TRUtility::ListedSize> listed = TRUtility::listedSizeBelow(
            QLatin1Char('/') + itemPath, [this](const QString &folder) { return mPage->treeModel()->isFetched(folder.mid(1)); });
        if (listed)
            FolderSizeCalculationDidFinish(itemPath, {{QStringLiteral("fileSize"), listed->bytes}, {QStringLiteral("FileCount"), listed->files}},
                                           true);
        else
            getOlderAccountFolderSize(itemPath);
        return;
    }
    auto *size = new StovaFolderSizeController(mHost->accountUserDetails(), this);
    size->setFilePath(QLatin1Char('/') + itemPath);
    // A drive's folder is sized from its database, which the daemon reads.
    if (!mPage->localRestoreSource().isEmpty()) {
        size->setLocalDrive(mPage->localRestoreSource());
        size->setDaemonSender([this](const QVariantMap &message) { mHost->sendToDaemon(message); });
        connect(this, &RestoreItemActions::localPropertiesReceived, size, &StovaFolderSizeController::queryFinishedWithOutput);
        connect(size, &StovaFolderSizeController::FolderSizeCalculationDidFinishSuccessfully, this,
                [this, itemPath](StovaFolderSizeController *done, const QVariantMap &result) {
                    done->deleteLater();
                    FolderSizeCalculationDidFinish(itemPath, result, true);
                });
        connect(size, &StovaFolderSizeController::FolderSizeCalculationDidFailWithError, this,
                [this, itemPath](const QString &error, StovaFolderSizeController *done) {
                    done->deleteLater();
                    mPage->showStatus(tr("The size of the folder could not be read: %1").arg(error.trimmed()));
                    emit folderSizeFetched(itemPath, {});
                });
        size->startLocalFolderSizeCalculation();
        return;
    }
    if (TRUtility::isDedupServer())
        size->setDeviceId(mPage->currentDeviceId());
    if (mPage->isSnapshotView())
        size->setEndDateForSnapShot(mPage->snapshotEndMicroseconds(mPage->snapshotEndDate()));
    // With none of this session's runs out, what the work folder holds is
    // a leftover of an ended one (a crash, say): it goes.
    if (mFolderSizeRunsOutstanding == 0)
        StovaFolderSizeController::removeArgumentFolder();
    size->setFolderSizeArgumentIndex(++mFolderSizeArgumentIndex);
    ++mFolderSizeRunsOutstanding;
    connect(size, &StovaFolderSizeController::FolderSizeCalculationDidFinishSuccessfully, this,
            [this, itemPath](StovaFolderSizeController *done, const QVariantMap &result) {
                done->deleteLater();
                if (--mFolderSizeRunsOutstanding == 0)
                    StovaFolderSizeController::removeArgumentFolder();
                FolderSizeCalculationDidFinish(itemPath, result, true);
            });
    size->startFolderSizeCalculation();
}

// A negative size is the tool's status: the account's state is acted on as
// for any of its runs. A size is shown in an alert; the storage service's
// counts files too, the older accounts' script counts kilobytes alone.
void RestoreItemActions::FolderSizeCalculationDidFinish(const QString &itemPath, const QVariantMap &result, bool counted)
{
    mPage->showStatus(QString());
    const double size = result.value(QStringLiteral("fileSize")).toDouble();
    if (!result.contains(QStringLiteral("fileSize")) || size < 0) {
        folderSizeStatus(result.contains(QStringLiteral("fileSize")) ? qRound(size) : -1);
    } else if (counted && result.contains(QStringLiteral("FileCount"))) {
        const qint64 files = result.value(QStringLiteral("FileCount")).toLongLong();
        QString notice = tr("Folder Size: %1\nFile Count: %2")
                             .arg(TRUtility::formatedFileSizeAsString(quint64(std::llround(size))), QString::number(std::max<qint64>(files, 0)));
        // A drive whose database cannot be read is sized from the folder
        // structure beside it: the numbers are that structure's.
        if (result.value(QStringLiteral("isDBConnectionFailed")).toBool())
            notice += QLatin1Char('\n') + tr("Counted from the drive's folder structure: its backup database cannot be read.");
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("folderSizeNotice"), notice);
    } else {
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("folderSizeNotice"),
                   tr("Folder Size: %1").arg(TRUtility::formatedFileSizeAsString(quint64(std::llround(size * (counted ? 1.0 : 1000.0))))));
    }
    emit folderSizeFetched(itemPath, result);
}

void RestoreItemActions::folderSizeStatus(int status)
{
    switch (status) {
    case -2:
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("folderSizeNotice"), tr("Your account is under maintenance. Try later."));
        break;
    case -3:
        mHost->performLogOutOnAccountCancel();
        break;
    case -4:
        mPage->checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
        break;
    case -5:
        mHost->ShowAlertForEncryptionVerification();
        break;
    default:
        RestorePageDialogs::showNotice(mPage->view(), QStringLiteral("folderSizeNotice"), tr("Unable to retrieve the file size at this moment. Try again later. "));
        break;
    }
}

void RestoreItemActions::FolderSizeCalculationDidFailWithError(const QString &itemPath, const QString &error)
{
    KVAppTrace::log(QStringLiteral("Folder Siz eCalculation Did Fail With Error =%1\n").arg(error));
    const QString failure = tr("Unable to fetch folder size. Try later.");
    mPage->showStatus(failure);
    QTimer::singleShot(5000, this, [this, failure] {
        if (mPage->restoreView() && mPage->restoreView()->mStatusLabel->text() == failure)
            mPage->showStatus(QString());
    });
    emit folderSizeFetched(itemPath, {});
}

StovaGetInfoController *RestoreItemActions::getInfoController(QObject *parent)
{
    auto *info = new StovaGetInfoController(mHost->accountUserDetails(), parent);
    info->setIsDedupServer(TRUtility::isDedupServer());
    if (TRUtility::isDedupServer())
        info->setDeviceId(mPage->currentDeviceId());
    if (!mPage->localRestoreSource().isEmpty()) {
        info->setLocalDrive(mPage->localRestoreSource());
        if (const QString nickname = mPage->localNickName(); !nickname.isEmpty())
            info->setLocalNickName(nickname);
        info->setDaemonSender([this](const QVariantMap &message) { mHost->sendToDaemon(message); });
        connect(this, &RestoreItemActions::localPropertiesReceived, info, &StovaGetInfoController::queryFinishedWithOutput);
    }
    return info;
}

void RestoreItemActions::didReceiveLocalProperties(const QVariantMap &answer)
{
    emit localPropertiesReceived(answer);
}

void RestoreItemActions::getInfoForItem(const QString &itemPath)
{
    auto *info = getInfoController(this);
    const QString name = RestoreTreeModel::displayName(itemPath.section(QLatin1Char('/'), -1));
    connect(info, &StovaGetInfoController::didFetchProperties, this, [this, info, itemPath, name](const QVariantMap &properties) {
        info->deleteLater();
        const auto field = [&properties](const char *key) {
            const QString value = properties.value(QLatin1String(key)).toString();
            return value.isEmpty() ? QStringLiteral("–") : value;
        };
        mPage->showStatus(tr("\"%1\": %2, modified %3, first stored %4, last stored %5.")
                       .arg(name, TRUtility::formatedFileSizeAsString(properties.value(QStringLiteral("FileSize")).toULongLong()),
                            field("ModificationTime"), field("CreationTime"), field("AccessTime")));
        emit propertiesFetched(itemPath, properties, QString());
    });
    connect(info, &StovaGetInfoController::unableToFetchProperties, this, [this, info, itemPath, name](const QString &, const QString &error) {
        info->deleteLater();
        mPage->showStatus(tr("The properties of \"%1\" could not be read: %2").arg(name, error.trimmed()));
        emit propertiesFetched(itemPath, {}, error.isEmpty() ? tr("the storage tool failed") : error);
    });
    info->getInfoForPath(QLatin1Char('/') + itemPath);
}


// The drive's database names a folder with "/" at its end, so that all
// below it goes with it; the daemon works on the drive with the profile's
// rights and answers which items left the database. The chosen files are
// looked up there first: only those it holds are sent.
void RestoreItemActions::deleteLocalItems(const QStringList &itemPaths)
{
    if (mPage->isRestoreRunning() || mPage->isReIndexInProgress() || itemPaths.isEmpty())
        return;
    QStringList folders;
    QStringList files;
    for (const QString &item : itemPaths) {
        const RestoreTreeModel::Node *node = mPage->treeModel()->nodeForPath(item);
        (node && !node->isFile ? folders : files) << item;
    }
    auto *deletion = new StovaDeleteController(mHost->accountUserDetails(), this);
    deletion->setDaemonSender([this](const QVariantMap &message) { mHost->sendToDaemon(message); });
    connect(this, &RestoreItemActions::localSearchAnswerReceived, deletion, &StovaDeleteController::didReceiveLocalSearchAnswer);
    connect(this, &RestoreItemActions::localDeleteAnswerReceived, deletion, &StovaDeleteController::didReceiveLocalDelete);
    // The answer may come after the page has moved to another drive, another
    // of its computers or online: it then tells that page nothing.
    const QString drive = mPage->localRestoreSource();
    const QString computer = mPage->localComputer();
    connect(deletion, &StovaDeleteController::deletionFinished, this,
            [this, itemPaths, drive, computer](const QStringList &deleted, const QString &failure, StovaDeleteController *done) {
                done->deleteLater();
                // Given up at sign-out or close, as the online deletion: the
                // record keeps what was done, the page lists nothing again.
                localDeletionEnded(itemPaths, deleted, failure,
                                   !done->isCanceled() && mPage->localRestoreSource() == drive && mPage->localComputer() == computer);
            });
    mPage->showStatus(tr("Deleting…"));
    deletion->startLocalDelete({{QStringLiteral("Profile"), KVAppUser::profileName()},
                                {QStringLiteral("UserName"), mPage->accountUserName()},
                                {QStringLiteral("mpcName"), mPage->localComputer()},
                                {QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                                {QStringLiteral("State"), QStringLiteral("Start")},
                                {QStringLiteral("isRemoteStart"), QStringLiteral("0")},
                                {QStringLiteral("Location"), QStringLiteral("Local")},
                                {QStringLiteral("Drive"), mPage->localRestoreSource()}},
                               folders, files);
}

void RestoreItemActions::didReceiveLocalDelete(const QVariantMap &answer)
{
    emit localDeleteAnswerReceived(answer);
}

void RestoreItemActions::didReceiveLocalSearchAnswer(const QVariantMap &answer)
{
    emit localSearchAnswerReceived(answer);
}

void RestoreItemActions::localDeletionEnded(const QStringList &itemPaths, const QStringList &taken, const QString &failure,
                                            bool pageShowsItsDrive)
{
    if (!mPage->restoreView())
        return;
    // In the order they were chosen.
    QStringList deleted;
    for (const QString &item : itemPaths)
        if (taken.contains(item))
            deleted << item;
    if (!pageShowsItsDrive) {
        logOperation(QStringLiteral("Local Delete"), deleted.size(), failure);
        return;
    }
    listFoldersOfItemsAgain(itemPaths);
    const QString done = tr("Deleted from the drive's backup: %n item(s).", nullptr, int(deleted.size()));
    mPage->showStatus(deleted.isEmpty() ? tr("Nothing could be deleted from the drive's backup: %1").arg(failure)
                      : failure.isEmpty() ? done
                                          : done + QLatin1Char(' ') + tr("Not deleted: %1").arg(failure));
    logOperation(QStringLiteral("Local Delete"), deleted.size(), failure);
    emit itemsDeleted(deleted, failure);
}

