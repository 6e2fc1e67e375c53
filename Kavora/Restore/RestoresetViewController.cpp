/*
 * Serves the restore set to its list as a flat model, and carries out what the user does with it:
 * removing items and asking for their properties. The set comes in through showRestoreSet as an
 * ordered list of paths and a map from each path to its is-file flag. A removal does not edit
 * these two; it changes the owner's tree and has the owner save, and the rows change when
 * showRestoreSet is called again. Property requests are answered later through signals, with
 * progress in the owner's status line and the result in a message box. makeView has to run before
 * the menu and removal slots, which use the view.
 */
#include "Kavora/Restore/RestoresetViewController.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RestoresetView.h"
#include "Kavora/Restore/RestoresetViewOwner.h"
#include "Kavora/Restore/StovaGetInfoController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QLocale>
#include <QTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTreeView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStyle>

#include <algorithm>

namespace {

QString applicationFullName()
{
    return TRLocalizedString(QStringLiteral("ApplicationFullName"));
}

// Empty parts are skipped, so a trailing slash does no harm: "/Docs/Photos/" gives "Photos".
QString lastComponent(const QString &path)
{
    return RestoreTreeModel::displayName(path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty));
}

// The tool gives times as "yyyy/MM/dd HH:mm:ss" (the older form with
// dashes too); they are shown as the rest of the page shows dates.
QString shownTime(const QString &text)
{
    // A parse has to match the whole format, so a time with dashes fails the first round and is
    // taken by the second.
    for (const char *format : {"yyyy/MM/dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss"}) {
        const QDateTime time = QDateTime::fromString(text, QLatin1String(format));
        if (time.isValid())
            return KVDisplayFormat::dateTime(time);
    }
    // Text in neither form, an empty one included, is shown as it came.
    return text;
}

} // namespace

// The owner is used without a null check throughout, so it must be given and must outlive this
// object.
RestoresetViewController::RestoresetViewController(RestoresetViewOwner *owner, QObject *parent)
    : QAbstractListModel(parent), mOwner(owner)
{
}

RestoresetViewController::~RestoresetViewController() = default;

RestoresetView *RestoresetViewController::view() const
{
    return mView;
}

// Makes a new view without a parent, so the caller has to place it in a window or delete it.
// Earlier state tied to a view is dropped: the pending removal and the icon cache, whose entries
// may be the previous fileIconImage.
RestoresetView *RestoresetViewController::makeView()
{
    mView = new RestoresetView;
    mFilesPathsToBeDeleted.clear();
    folderIconImage = mView->style()->standardIcon(QStyle::SP_DirIcon);
    fileIconImage = mView->style()->standardIcon(QStyle::SP_FileIcon);
    mIconsBySuffix.clear();
    mView->appNameLabel->setText(applicationFullName());
    mView->mFileListingPanel->setWindowTitle(applicationFullName());
    mView->mRestoresetTableView->setModel(this);
    // The selection model exists only once setModel has run, so this connection has to come after
    // it.
    connect(mView->mRestoresetTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RestoresetViewController::selectionChanged);
    connect(mView->mRestoresetTableView, &QTreeView::customContextMenuRequested, this, &RestoresetViewController::showMenu);
    connect(mView->mRemoveButton, &QPushButton::clicked, this, &RestoresetViewController::deleteSeletedItems);
    auto *deleteKey = new QShortcut(QKeySequence::Delete, mView->mRestoresetTableView);
    // Delete acts only while the list itself has the focus, so the key keeps its meaning elsewhere
    // in the window.
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &RestoresetViewController::deleteSeletedItems);
    connect(mView->mRemoveMenuItem, &QAction::triggered, this, &RestoresetViewController::deleteSeletedItems);
    connect(mView->mRemoveAllMenuItem, &QAction::triggered, this, &RestoresetViewController::deleteAllItems);
    // The row is the one validateMenuItem stored in the menu item when the menu was opened.
    connect(mView->mGetInfoMenuItem, &QAction::triggered, this,
            [this] { getInfo(mView->mGetInfoMenuItem->data().toInt()); });
    connect(mView->mDeleteSelectedFiles, &QPushButton::clicked, this, &RestoresetViewController::deleteChosenItems);
    connect(mView->mCancelButton, &QPushButton::clicked, this, &RestoresetViewController::doNotDeleteSelectedItems);
    // Escape and the panel's close button end here too, so a removal the user turned down leaves
    // no paths behind.
    connect(mView->mFileListingPanel, &QDialog::rejected, this, [this] { mFilesPathsToBeDeleted.clear(); });
    addRemoveDefaultMessage();
    return mView;
}

// The keys give the rows and their order, the selection gives each key's is-file flag, so both
// must describe the same set. They are swapped inside one model reset, as the view must not read
// rows from a half-changed state.
void RestoresetViewController::showRestoreSet(const QVariantMap &selection, const QStringList &keys)
{
    beginResetModel();
    mRestoreSetMapDictionary = selection;
    mKeys = keys;
    endResetModel();
    mOwner->showRestoresetView();
    addRemoveDefaultMessage();
    reloadRestoresetView();
}

void RestoresetViewController::reloadRestoresetView()
{
    if (!mView)
        return;
    const int count = int(mKeys.size());
    mView->mTitleLabel->setText(count == 0 ? tr("Restore set") : tr("Restore set (%n item(s))", nullptr, count));
    // A model reset clears the selection without a selectionChanged signal, so the Remove button
    // is brought up to date by hand. Otherwise it could stay enabled with nothing selected.
    selectionChanged();
}

void RestoresetViewController::addRemoveDefaultMessage()
{
    if (!mView)
        return;
    // The list and the message take turns: exactly one of them is set visible.
    const bool empty = mRestoreSetMapDictionary.isEmpty();
    mView->mDefaultLabel->setVisible(empty);
    mView->mRestoresetTableView->setVisible(!empty);
}

void RestoresetViewController::selectionChanged()
{
    if (mView)
        mView->mRemoveButton->setEnabled(mView->mRestoresetTableView->selectionModel()->hasSelection());
}

int RestoresetViewController::rowCount(const QModelIndex &parent) const
{
    // The list is shown in a tree view, which also asks for the children of each row; the answer
    // of 0 keeps it flat.
    return parent.isValid() ? 0 : int(mKeys.size());
}

QVariant RestoresetViewController::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= mKeys.size())
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    // The key is the raw path without a leading slash and is what the map is looked up by. Only
    // the text shown goes through displayName.
    const QString &key = mKeys.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return RestoreTreeModel::displayName(key);
    case Qt::ToolTipRole:
        return QStringLiteral("/") + RestoreTreeModel::displayName(key);
    case Qt::DecorationRole:
        // A key the map lacks reads as false and gets the folder icon.
        return iconFor(key, mRestoreSetMapDictionary.value(key).toBool());
    default:
        return {};
    }
}

// A file shows the icon of its kind, looked up once per extension.
QIcon RestoresetViewController::iconFor(const QString &itemPath, bool isFile) const
{
    if (!isFile)
        return folderIconImage;
    // The suffix is what follows the last dot, in lower case, so "Report.PDF" and "notes.pdf"
    // share the entry "pdf".
    const QString suffix = QFileInfo(itemPath).suffix().toLower();
    if (suffix.isEmpty())
        return fileIconImage;
    auto found = mIconsBySuffix.constFind(suffix);
    if (found == mIconsBySuffix.cend()) {
        // Matching by extension alone does not open the file, which may not exist on this
        // computer.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(itemPath, QMimeDatabase::MatchExtension);
        // The theme's icon for the exact type is tried first, then the one for its general kind,
        // then the plain file icon. The result is cached whichever it is, so a failed lookup is
        // not repeated either.
        found = mIconsBySuffix.insert(suffix, QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fileIconImage)));
    }
    return *found;
}

// ================= the menu

void RestoresetViewController::showMenu(const QPoint &at)
{
    const QModelIndex clicked = mView->mRestoresetTableView->indexAt(at);
    // The items are set for this click before the menu opens; -1 stands for a click below the last
    // row. popup returns at once, so the clicked row has to travel in the menu item's data.
    validateMenuItem(clicked.isValid() ? clicked.row() : -1);
    mView->mContextualMenuItem->popup(mView->mRestoresetTableView->viewport()->mapToGlobal(at));
}

// Get Info works on the clicked row, Remove on the selection and Remove All on the whole set, so
// each is enabled by its own test. With three rows selected and a click on one of them, Get Info
// is disabled and Remove enabled.
void RestoresetViewController::validateMenuItem(int clickedRow)
{
    const int selected = int(mView->mRestoresetTableView->selectionModel()->selectedRows().size());
    // The properties come from the account online or from a drive's
    // database.
    const bool infoShown = mOwner->offersItemInfo();
    mView->mGetInfoMenuItem->setVisible(infoShown);
    mView->mGetInfoMenuItem->setEnabled(clickedRow >= 0 && selected < 2);
    mView->mGetInfoMenuItem->setData(clickedRow);
    mView->mRemoveMenuItem->setEnabled(selected > 0);
    mView->mRemoveAllMenuItem->setEnabled(!mKeys.isEmpty());
}

// ================= removal

void RestoresetViewController::deleteSeletedItems()
{
    QList<int> rows;
    for (const QModelIndex &index : mView->mRestoresetTableView->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no order; sorted, the panel lists the paths as the list does.
    // Rows 7, 2 and 5 become 2, 5, 7.
    std::sort(rows.begin(), rows.end());
    deleteIndexes(rows);
}

void RestoresetViewController::deleteIndexes(const QList<int> &rows)
{
    QStringList paths;
    for (int row : rows) {
        if (row >= 0 && row < mKeys.size())
            paths << mKeys.at(row);
    }
    // One string serves as the panel's text and as the pending removal, a path a line, which
    // deleteChosenItems splits again. With no valid row it is empty and no panel opens.
    mFilesPathsToBeDeleted = paths.join(QLatin1Char('\n'));
    if (mFilesPathsToBeDeleted.isEmpty() || !mView)
        return;
    mView->theTextView->setPlainText(mFilesPathsToBeDeleted);
    mView->mDeleteSelectedFiles->setDefault(true);
    mView->mDeleteSelectedFiles->setFocus();
    // exec runs its own event loop until the panel closes, so the slots of Remove and Cancel run
    // inside this call and the pending paths must be in place before it.
    mView->mFileListingPanel->exec();
}

void RestoresetViewController::deleteChosenItems()
{
    // The paths are copied out before the pending string is cleared, and the panel is closed
    // before the tree changes. accept does not emit rejected, so the cancel handler stays out of
    // it.
    const QStringList paths = mFilesPathsToBeDeleted.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    mFilesPathsToBeDeleted.clear();
    if (mView) {
        mView->theTextView->clear();
        mView->mFileListingPanel->accept();
    }
    removeContentsFromRestoreSetWithDetails(paths);
}

// reject emits rejected, whose handler clears the pending paths once more, with no further effect.
void RestoresetViewController::doNotDeleteSelectedItems()
{
    mFilesPathsToBeDeleted.clear();
    if (mView) {
        mView->theTextView->clear();
        mView->mFileListingPanel->reject();
    }
}

void RestoresetViewController::removeContentsFromRestoreSetWithDetails(const QStringList &itemPaths)
{
    if (itemPaths.isEmpty())
        return;
    RestoreTreeModel *tree = mOwner->treeModel();
    // Counting would not do: a page's paths may name items beside the set,
    // and one of the set not among them stays.
    const QSet<QString> removed(itemPaths.cbegin(), itemPaths.cend());
    // With a and b in the set, the paths a and c leave b, so this is false though both lists hold
    // two; a, b and c give true. An empty set gives true as well.
    const bool all = std::all_of(mKeys.cbegin(), mKeys.cend(), [&removed](const QString &key) { return removed.contains(key); });
    if (!all) {
        // The tree is changed first, so that the owner saves and reloads what is left.
        tree->removeNodesWithPathArray(itemPaths);
        mOwner->saveDataToDisk();
        mOwner->reloadData();
    } else {
        tree->removeAllNode();
        mOwner->saveEmptyDataToDisk();
    }
}

void RestoresetViewController::deleteAllItems()
{
    if (mKeys.isEmpty())
        return;
    AlertPaneWindowController question(tr("Yes"), tr("No"), QString(), nullptr, mView);
    question.setObjectName(QStringLiteral("removeAllQuestion"));
    // Only the answer 1 goes on; any other result leaves the set as it is.
    if (question.displayMessage(tr("Are you sure you want to remove all item(s) from restore set ?"), applicationFullName(), true) != 1)
        return;
    mOwner->treeModel()->removeAllNode();
    mOwner->saveEmptyDataToDisk();
}

// ================= item information

void RestoresetViewController::getInfo(int row)
{
    // The tests are made again here because the set may have changed between the opening of the
    // menu and the click.
    if (row < 0 || row >= mKeys.size() || !mOwner->offersItemInfo())
        return;
    // The drive is looked for before the status line says that work has begun, so this early
    // return leaves no message standing there.
    if (mIsLocalRemoteView && !QFileInfo(mOwner->localRestoreSource()).isDir()) {
        showMessage(tr("Unable to proceed as destination volume ejected."));
        return;
    }
    // A copy, not a reference, so the path stays valid if the set is replaced during the calls
    // below.
    const QString key = mKeys.at(row);
    mOwner->showStatus(tr("Retrieving information... "));
    StovaGetInfoController *info = mOwner->getInfoController(this);
    // The signals are connected before the request is made, so an answer given at once is not
    // missed.
    if (mIsLocalRemoteView) {
        connect(info, &StovaGetInfoController::FolderSizeCalculationDidFinishSuccessfully, this,
                [this](StovaGetInfoController *done, const QVariantMap &output) {
                    // The controller is the sender of the signal being handled, so it may only be
                    // deleted later, once control is back in the event loop. Until then its path
                    // can still be read on the next line.
                    done->deleteLater();
                    FolderSizeCalculationDidFinishSuccessfully(done->pathForItem(), output);
                });
        connect(info, &StovaGetInfoController::FolderSizeCalculationDidFailWithError, this,
                [this](const QString &error, StovaGetInfoController *done) {
                    done->deleteLater();
                    FolderSizeCalculationDidFailWithError(error);
                });
        // The set keeps each item's is-file flag.
        info->getLocalInfoForPath(QLatin1Char('/') + key, mRestoreSetMapDictionary.value(key).toBool());
        return;
    }
    connect(info, &StovaGetInfoController::didFetchProperties, this, [this, info](const QVariantMap &properties, const QString &path) {
        info->deleteLater();
        didFetchProperties(properties, path);
    });
    connect(info, &StovaGetInfoController::unableToFetchProperties, this, [this, info](const QString &path, const QString &) {
        info->deleteLater();
        unableToFetchPropertiesforFile(path);
    });
    info->getInfoForPath(QLatin1Char('/') + key);
}

// A local backup's answer: a folder's total and file count, or a file's
// size and the date its database keeps.
void RestoresetViewController::FolderSizeCalculationDidFinishSuccessfully(const QString &path, const QVariantMap &output)
{
    mOwner->showStatus(QString());
    const QString name = lastComponent(path);
    // A missing size reads as 0. FileCount is what tells a folder's answer from a file's.
    const QString size = TRUtility::formatedFileSizeAsString(quint64(output.value(QStringLiteral("fileSize")).toDouble()));
    if (output.contains(QStringLiteral("FileCount")))
        showMessage(tr("Size of folder '%1'  is %2\nContains: %3 files")
                        .arg(name, size, QLocale().toString(output.value(QStringLiteral("FileCount")).toLongLong())));
    else
        showMessage(tr("Size of file '%1'  is %2\nDate Modified: %3")
                        .arg(name, size, shownTime(output.value(QStringLiteral("lastModifiedDate")).toString())));
}

void RestoresetViewController::FolderSizeCalculationDidFailWithError(const QString &error)
{
    KVAppTrace::log(QStringLiteral("Folder Siz eCalculation Did Fail With Error =%1\n").arg(error));
    const QString message = tr("Unable to fetch folder size. Try later.");
    mOwner->showStatus(message);
    QTimer::singleShot(5000, this, [this, message] {
        // The status line is cleared after five seconds only if it still holds this message, so a
        // newer one is not wiped. The timer is tied to this object and does not fire once it is
        // gone.
        if (mOwner->statusText() == message)
            mOwner->showStatus(QString());
    });
}

void RestoresetViewController::didFetchProperties(const QVariantMap &properties, const QString &path)
{
    mOwner->showStatus(QString());
    const auto value = [&properties](const char *key) { return properties.value(QLatin1String(key)).toString(); };
    // The size comes as text whose first word is the number: "2048 bytes" gives "2048". Text that
    // is no number becomes 0 in the conversion below.
    const QString size = value("FileSize").section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    QString message = tr("Size of '%1' is %2\n").arg(lastComponent(path), TRUtility::formatedFileSizeAsString(size.toULongLong()));
    const bool folder = properties.contains(QStringLiteral("FileCount"));
    if (folder)
        message += tr("Contains: %1 files\n").arg(value("FileCount"));
    if (folder && properties.contains(QStringLiteral("CreationTime")))
        message += tr("Date Modified: %1\n").arg(shownTime(value("CreationTime")));
    if (properties.contains(QStringLiteral("ModificationTime")))
        message += tr("Date Modified: %1\n").arg(shownTime(value("ModificationTime")));
    // Each part ends with a line break, since any of the later ones may be absent; the trim takes
    // off the last.
    showMessage(message.trimmed());
}

void RestoresetViewController::unableToFetchPropertiesforFile(const QString &path)
{
    mOwner->showStatus(QString());
    showMessage(tr("Unable to fetch information of '%1'.").arg(lastComponent(path)));
}

// The answer keeps the page's window from taking input until OK (window
// modal), while the page's own work (a listing, a restore) goes on.
void RestoresetViewController::showMessage(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Information, applicationFullName(), message, QMessageBox::Ok, mView);
    box->setObjectName(QStringLiteral("restoreSetInfo"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once, so infoShown is emitted while the box is still on screen. The box
    // deletes itself on closing, and no pointer to it is kept.
    box->open();
    emit infoShown(message);
}
