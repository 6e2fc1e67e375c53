/*
 * Runs the version panel: starts a listing of one file's versions, shows the result in the table
 * and turns the selected row into a restore request. Online and local-disk listings differ only in
 * how the listing object is set up; both end in versionHistoryEnded(), which updates the panel and
 * then emits the signals. The version array is the source of the data and the table a copy of it,
 * so a row number must index both alike.
 */
#include "Kavora/Restore/VersionViewController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Backup/KVDisplayPath.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/StovaVersionHistoryController.h"
#include "Kavora/Restore/VersionView.h"
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Keys for cellText(), in the order of the table's columns; a change here needs the same change to
// the headers in VersionView.
const char *const kColumns[] = {"versions", "size", "mod"};

} // namespace

VersionViewController::VersionViewController(QObject *parent) : QObject(parent)
{
}

VersionView *VersionViewController::makeView()
{
    mView = new VersionView;
    connect(mView->mCloseButton, &QPushButton::clicked, this, &VersionViewController::removeVersionViewRequested);
    connect(mView->mRestoreVersionButton, &QPushButton::clicked, this, &VersionViewController::performVersionRestoreRequested);
    connect(mView->mVersionTableView, &QTableWidget::itemSelectionChanged, this,
            [this] { mView->mRestoreVersionButton->setEnabled(isVersionTableRowSelected()); });
    setHiddenVersionHistoryProgress(true);
    // Shows versions that were set before the view existed, and leaves the restore button in step
    // with the selection.
    reloadVersionView();
    return mView;
}

VersionView *VersionViewController::view() const
{
    return mView;
}

void VersionViewController::setVersionsArray(const QVariantList &versions)
{
    mVersionsArray = versions;
    reloadVersionView();
}

void VersionViewController::reloadVersionView()
{
    if (!mView)
        return;
    QTableWidget *table = mView->mVersionTableView;
    table->clearContents();
    table->setRowCount(int(mVersionsArray.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < int(std::size(kColumns)); ++column)
            table->setItem(row, column,
                           new QTableWidgetItem(cellText(mVersionsArray.at(row).toMap(), QLatin1String(kColumns[column]))));
    }
    // Set directly, since replacing the rows need not emit a selection change.
    mView->mRestoreVersionButton->setEnabled(isVersionTableRowSelected());
}

void VersionViewController::setFileLabel(const QString &text)
{
    mFileLabelText = text;
    // A deep path would lose the file's name off the panel's right edge.
    if (mView)
        KVDisplayPath::showText(mView->mFileLabel, text);
}

// Returns the text as it was set, not what the label now displays, and an empty string while there
// is no view.
QString VersionViewController::fileLabel() const
{
    return mView ? mFileLabelText : QString();
}

void VersionViewController::setHiddenVersionHistoryProgress(bool hidden)
{
    if (mView)
        mView->mProgressIndicator->setHidden(hidden);
}

// Gives -1 without a view or a selection. The array is replaced before the table is rebuilt, so
// the table can briefly hold more rows: with row 4 selected and a new array of 2, the bound check
// gives -1 instead of an index past the end.
int VersionViewController::selectedRow() const
{
    if (!mView)
        return -1;
    const QList<QTableWidgetItem *> selected = mView->mVersionTableView->selectedItems();
    const int row = selected.isEmpty() ? -1 : selected.first()->row();
    return row < mVersionsArray.size() ? row : -1;
}

void VersionViewController::selectRow(int row)
{
    if (mView)
        mView->mVersionTableView->selectRow(row);
}

StovaVersionHistoryController *VersionViewController::newVersionHistory(const QString &filePath, const QVariantMap &userDetails)
{
    removeAllVersionsArray();
    // Deleting the previous listing drops its connections, so a late answer for another file
    // cannot fill the panel.
    delete mVersionHistory;
    mVersionHistory = new StovaVersionHistoryController(userDetails, this);
    mVersionHistory->setFilePath(filePath);
    connect(mVersionHistory, &StovaVersionHistoryController::StovaVersionHistoryDidFinishSuccessfully, this,
            [this](StovaVersionHistoryController *listing, const QVariantList &versions) { versionHistoryEnded(listing, versions, {}); });
    connect(mVersionHistory, &StovaVersionHistoryController::StovaVersionHistoryDidFailWithError, this,
            [this](const QString &error, StovaVersionHistoryController *listing) { versionHistoryEnded(listing, {}, error); });
    return mVersionHistory;
}

// Needs a listing that is fully configured. Label, path and progress are set before the start, so
// that a listing which ends at once has its own label and hidden progress bar left standing.
void VersionViewController::startVersionHistory(const QString &filePath)
{
    setFileLabel(tr("Versions of file: %1").arg(RestoreTreeModel::displayName(filePath)));
    setVersionFilePath(filePath);
    setHiddenVersionHistoryProgress(false);
    mVersionHistory->StartVersionHistory();
}

void VersionViewController::listVersions(const QString &filePath, const QVariantMap &userDetails, const QString &deviceId,
                                         bool dedup)
{
    // Must come first: the setters below act on the new listing, and the trash flags are read at
    // this moment.
    StovaVersionHistoryController *listing = newVersionHistory(filePath, userDetails);
    listing->setIsDedup(dedup);
    listing->setDeviceId(deviceId);
    listing->setIsStovaTrash(isStovaTrash);
    listing->setIsDedupTrash(isDedupTrash);
    startVersionHistory(filePath);
}

void VersionViewController::listLocalVersions(const QString &filePath, const QString &drive, const QVariantMap &userDetails,
                                              std::function<void(const QVariantMap &)> sendToDaemon)
{
    StovaVersionHistoryController *listing = newVersionHistory(filePath, userDetails);
    listing->setMIsLocalDiskOperation(true);
    listing->setDestination(drive);
    listing->setDaemonSender(std::move(sendToDaemon));
    startVersionHistory(filePath);
}

// The daemon's answer is passed to the current listing, whose result tells whether it was taken;
// without a listing it is false.
bool VersionViewController::didReceiveLocalVersionsAnswer(const QVariantMap &answer)
{
    return mVersionHistory && mVersionHistory->didReceiveLocalVersionsAnswer(answer);
}

void VersionViewController::versionHistoryEnded(StovaVersionHistoryController *listing, const QVariantList &versions,
                                                const QString &error)
{
    // Deferred, because this runs inside a signal the listing itself is emitting.
    listing->deleteLater();
    if (!error.isEmpty()) {
        KVAppTrace::log(QStringLiteral("StovaVersionHistoryDidFailWithError %1").arg(error));
        setFileLabel(tr("Unable to fetch versions. Try again."));
    }
    setVersionsArray(versions);
    setHiddenVersionHistoryProgress(true);
    // A failure emits both signals, this one first and then versionsListed(false). By now the
    // table is emptied and the progress bar hidden, so receivers see the final state.
    if (!error.isEmpty())
        emit versionHistoryFailed(error);
    emit versionsListed(error.isEmpty());
}

QString VersionViewController::cellText(const QVariantMap &version, const QString &column)
{
    if (column == QLatin1String("versions"))
        return version.value(QStringLiteral("fileVersion")).toString();
    if (column == QLatin1String("size"))
        return version.value(QStringLiteral("fileSize")).toString();
    // The month comes first: 03/09/2024 14:05:00 is read as 9 March.
    if (column == QLatin1String("mod"))
        return KVDisplayFormat::dateTime(
            QDateTime::fromString(version.value(QStringLiteral("modificationDate")).toString(), QStringLiteral("MM/dd/yyyy HH:mm:ss")));
    return {};
}

// Describes the selected version for a restore, or returns an empty map when no row is selected,
// which callers have to check. A live file on a local disk gives types 3 and 6; a trashed file
// online gives 2 and 7.
QVariantMap VersionViewController::fileVersionRestoreRequest() const
{
    const int row = selectedRow();
    if (row < 0)
        return {};
    const QVariantMap version = mVersionsArray.at(row).toMap();
    const QVariantMap data = {
        {QStringLiteral("versionRestoreType"), 1},
        {QStringLiteral("versionForRestore"), version.value(QStringLiteral("fileVersion")).toLongLong()},
        {QStringLiteral("OVersionRestoreFileModificationDate"), version.value(QStringLiteral("modificationDate"))},
        {QStringLiteral("OVersionRestoreFileSize"), version.value(QStringLiteral("fileSize"))},
        {QStringLiteral("OVersionRestoreFileSizeInBytes"), version.value(QStringLiteral("sizeInBytes")).toDouble()},
        {QStringLiteral("versionRestoreFileName"), mVersionFilePath},
        {QStringLiteral("OVersionRestoreFileDispalyName"), fileLabel()}};
    return {{QStringLiteral("operationType"), isLocalDiskOperation ? 3 : 2},
            // A trashed file's version comes from the trash, of a device's
            // trash too: the live file may be gone or another file.
            {QStringLiteral("operationDetailedType"), isStovaTrash || isDedupTrash ? 7 : 6},
            {QStringLiteral("operationData"), data}};
}
