#include "Kavora/DevarEreze/SelectiveSyncViewController.h"

#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/DevarEreze/SyncRESTListingController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QCheckBox>
#include <QCollator>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPathRole = Qt::UserRole + 1;

const QString kSaveQuestion = QStringLiteral(
    "Unchecked folder(s) will be removed from this computer’s Devar Ereze folder. They will still be available on the web and "
    "other linked devices. Do you wish to continue?");

Qt::CheckState checkState(const QString &state)
{
    if (state == QLatin1String("1"))
        return Qt::Checked;
    return state == QLatin1String("0") ? Qt::Unchecked : Qt::PartiallyChecked;
}

QString shownDate(const QString &listed)
{
    const QDateTime date = QDateTime::fromString(listed, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    return KVDisplayFormat::dateTime(date);
}

} // namespace

SelectiveSyncViewController::SelectiveSyncViewController(const QString &listFile, QObject *parent)
    : QObject(parent), mList(listFile)
{
    mConfirm = [this](const QString &question) {
        return QMessageBox::question(mWindow, TRLocalizedString(QStringLiteral("ApplicationFullName")), question) == QMessageBox::Yes;
    };
    mAlert = [this](const QString &text) { QMessageBox::warning(mWindow, TRLocalizedString(QStringLiteral("ApplicationFullName")), text); };
    buildWindow();
}

SelectiveSyncViewController::~SelectiveSyncViewController()
{
    delete mWindow;
}

void SelectiveSyncViewController::buildWindow()
{
    mWindow = new QDialog;
    mWindow->setObjectName(QStringLiteral("SelectiveSync"));
    mWindow->setWindowTitle(TRLocalizedString(QStringLiteral("Selective Sync")));
    mWindow->resize(640, 440);
    auto *intro = new QLabel(TRLocalizedString(QStringLiteral(
        "Choose the folders of your Devar Ereze to keep on this computer. Unchecked folders stay on your account and your other computers.")));
    intro->setWordWrap(true);
    mOutlineView = new QTreeWidget;
    mOutlineView->setObjectName(QStringLiteral("mOutlineView"));
    mOutlineView->setHeaderLabels({TRLocalizedString(QStringLiteral("Name")), TRLocalizedString(QStringLiteral("Date Modified"))});
    mOutlineView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    mDefaultLabel = new QLabel(TRLocalizedString(QStringLiteral("Your Devar Ereze has no folders yet.")));
    mDefaultLabel->setObjectName(QStringLiteral("mDefaultLabel"));
    mDefaultLabel->hide();
    pOKButton = new QPushButton(TRLocalizedString(QStringLiteral("Save")));
    pOKButton->setObjectName(QStringLiteral("pOKButton"));
    pOKButton->setDefault(true);
    pOKButton->setEnabled(false);
    pCancelButton = new QPushButton(TRLocalizedString(QStringLiteral("Cancel")));
    pCancelButton->setObjectName(QStringLiteral("pCancelButton"));
    checkAllButton = new QCheckBox(TRLocalizedString(QStringLiteral("All folders")));
    checkAllButton->setObjectName(QStringLiteral("checkAllButton"));
    checkAllButton->setTristate(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkAllButton);
    buttons->addStretch();
    buttons->addWidget(pCancelButton);
    buttons->addWidget(pOKButton);
    auto *layout = new QVBoxLayout(mWindow);
    layout->addWidget(intro);
    layout->addWidget(mOutlineView, 1);
    layout->addWidget(mDefaultLabel);
    layout->addLayout(buttons);
    connect(pOKButton, &QPushButton::clicked, this, &SelectiveSyncViewController::okBtnAction);
    connect(pCancelButton, &QPushButton::clicked, this, &SelectiveSyncViewController::cancelBtnAction);
    connect(mWindow, &QDialog::rejected, this, [this] { mList.ResetChanges(); showStates(); });
    connect(mOutlineView, &QTreeWidget::itemChanged, this, &SelectiveSyncViewController::itemChanged);
    connect(checkAllButton, &QCheckBox::clicked, this, &SelectiveSyncViewController::checkUncheckAllTreeNodes);
    connect(mOutlineView, &QTreeWidget::itemExpanded, this, &SelectiveSyncViewController::itemExpanded);
    mOutlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mOutlineView, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = contextMenuFor(mOutlineView->itemAt(at));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mOutlineView->viewport()->mapToGlobal(at));
    });
}

void SelectiveSyncViewController::initializers()
{
    if (mList.IsSelectiveSyncPlistPresent())
        mList.ReadFromSelectiveSyncPlist();
    refresh();
}

void SelectiveSyncViewController::refresh()
{
    qDeleteAll(mListings);
    mListings.clear();
    mOutlineView->clear();
    mItems.clear();
    listingFailed = false;
    startListing(QStringLiteral("/"));
}

void SelectiveSyncViewController::checkForRefresh()
{
    if (listingFailed) {
        mList.ReadFromSelectiveSyncPlist();
        refresh();
    }
    mWindow->show();
    mWindow->raise();
}

void SelectiveSyncViewController::startListing(const QString &path)
{
    auto *listing = new SyncRESTListingController(this);
    listing->setPathRoot(path);
    // The account's out-of-box folder holds the copies of folders outside
    // Devar Ereze; it never comes down, so there is nothing to choose in it.
    listing->setFilter(true);
    listing->setFilterToUrl(QStringLiteral("/Out of Box"), QStringLiteral("D"));
    connect(listing, &SyncRESTListingController::fileListingDidFinishSuccessfully, this,
            &SelectiveSyncViewController::fileListingDidFinishSuccessfully);
    connect(listing, &SyncRESTListingController::fileListingDidFailWithError, this,
            &SelectiveSyncViewController::fileListingDidFailWithError);
    mListings.append(listing);
    listing->startListing();
}

void SelectiveSyncViewController::fileListingDidFinishSuccessfully(SyncRESTListingController *listing)
{
    mListings.removeOne(listing);
    listing->deleteLater();
    const QString parentPath = listing->rootPath();
    QTreeWidgetItem *parent = parentPath == QLatin1String("/") ? mOutlineView->invisibleRootItem() : mItems.value(parentPath);
    if (!parent)
        return;
    const QSignalBlocker blocker(mOutlineView);
    qDeleteAll(parent->takeChildren());
    QList<QVariantMap> folders = listing->fileList();
    folders.removeIf([listing](const QVariantMap &folder) { return !listing->addToTree(folder); });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::sort(folders.begin(), folders.end(), [&](const QVariantMap &a, const QVariantMap &b) {
        return collator.compare(a.value(QStringLiteral("FileName")).toString(), b.value(QStringLiteral("FileName")).toString()) < 0;
    });
    for (const QVariantMap &folder : folders) {
        const QString path = folder.value(QStringLiteral("FileName")).toString();
        auto *item = new QTreeWidgetItem(parent, {path.section(QLatin1Char('/'), -1), shownDate(folder.value(QStringLiteral("FileModificationDate")).toString())});
        item->setData(0, kPathRole, path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, checkState(mList.addListedFolder(parentPath, path)));
        // Listed when opened.
        new QTreeWidgetItem(item, {TRLocalizedString(QStringLiteral("Loading..."))});
        mItems.insert(path, item);
    }
    mDefaultLabel->setVisible(mOutlineView->topLevelItemCount() == 0);
    handleCheckAllButtonState();
    emit listingFinished(parentPath, true);
}

void SelectiveSyncViewController::fileListingDidFailWithError(const QString &message, SyncRESTListingController *listing)
{
    mListings.removeOne(listing);
    listing->deleteLater();
    listingFailed = true;
    KVAppTrace::log(QStringLiteral("Failed to fetch the details becoz of %1").arg(message));
    const bool shown = mWindow->isVisible();
    if (shown) {
        mWindow->hide();
        mList.ResetChanges();
    }
    emit listingFinished(listing->rootPath(), false);
    if (shown)
        mAlert(TRLocalizedString(QStringLiteral("Unable to retrieve the contents. Try again.")));
}

void SelectiveSyncViewController::itemExpanded(QTreeWidgetItem *item)
{
    const QString path = item->data(0, kPathRole).toString();
    const bool listed = item->childCount() != 1 || !item->child(0)->data(0, kPathRole).isNull();
    const bool running = std::any_of(mListings.cbegin(), mListings.cend(), [&](auto *l) { return l->rootPath() == path; });
    if (!listed && !running)
        startListing(path);
}

void SelectiveSyncViewController::itemChanged(QTreeWidgetItem *item)
{
    const QString path = item->data(0, kPathRole).toString();
    if (path.isEmpty())
        return;
    mList.toggleItemState(path, item->checkState(0) == Qt::Unchecked ? QStringLiteral("0") : QStringLiteral("1"));
    showStates();
    pOKButton->setEnabled(true);
}

void SelectiveSyncViewController::showStates()
{
    const QSignalBlocker blocker(mOutlineView);
    for (auto it = mItems.cbegin(); it != mItems.cend(); ++it)
        it.value()->setCheckState(0, checkState(mList.state(it.key())));
    handleCheckAllButtonState();
}

QMenu *SelectiveSyncViewController::contextMenuFor(QTreeWidgetItem *item)
{
    auto *menu = new QMenu(mOutlineView);
    const QString path = item ? item->data(0, kPathRole).toString() : QString();
    const QString local = path.isEmpty() || mSyncFolder.isEmpty() ? QString() : QDir(mSyncFolder).filePath(path.mid(1));
    QAction *open = menu->addAction(TRLocalizedString(QStringLiteral("Open folder")), this,
                                    [local] { QDesktopServices::openUrl(QUrl::fromLocalFile(local)); });
    open->setObjectName(QStringLiteral("openFolder"));
    // Only a folder that is on this computer can be opened.
    open->setEnabled(!local.isEmpty() && QFileInfo(local).isDir());
    QAction *refresh = menu->addAction(TRLocalizedString(QStringLiteral("Refresh")), this,
                                       [this, path] { refreshSelectedNode(mItems.value(path)); });
    refresh->setObjectName(QStringLiteral("refresh"));
    return menu;
}

void SelectiveSyncViewController::refreshSelectedNode(QTreeWidgetItem *item)
{
    const QString path = item ? item->data(0, kPathRole).toString() : QString();
    if (path.isEmpty()) {
        refresh();
        return;
    }
    const QSignalBlocker blocker(mOutlineView);
    for (auto it = mItems.begin(); it != mItems.end();)
        it = it.key().startsWith(path + QLatin1Char('/')) ? mItems.erase(it) : std::next(it);
    qDeleteAll(item->takeChildren());
    new QTreeWidgetItem(item, {TRLocalizedString(QStringLiteral("Loading..."))});
    item->setExpanded(true);
    startListing(path);
}

void SelectiveSyncViewController::handleCheckAllButtonState()
{
    bool on = false, off = false, partly = false;
    for (int i = 0; i < mOutlineView->topLevelItemCount(); ++i) {
        const Qt::CheckState state = mOutlineView->topLevelItem(i)->checkState(0);
        on = on || state == Qt::Checked;
        off = off || state == Qt::Unchecked;
        partly = partly || state == Qt::PartiallyChecked;
    }
    const QSignalBlocker blocker(checkAllButton);
    checkAllButton->setCheckState(partly || (on && off) ? Qt::PartiallyChecked : on ? Qt::Checked : Qt::Unchecked);
}

void SelectiveSyncViewController::checkUncheckAllTreeNodes()
{
    // A click on a mixed box turns it on, as a person reads "all".
    if (checkAllButton->checkState() == Qt::PartiallyChecked)
        checkAllButton->setCheckState(Qt::Checked);
    const QString state = checkAllButton->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    for (int i = 0; i < mOutlineView->topLevelItemCount(); ++i) {
        const QString path = mOutlineView->topLevelItem(i)->data(0, kPathRole).toString();
        if (mList.state(path) != state)
            mList.toggleItemState(path, state);
    }
    showStates();
    pOKButton->setEnabled(true);
}

void SelectiveSyncViewController::okBtnAction()
{
    if (mList.shouldPromptSaveAlert()) {
        if (mConfirm(TRLocalizedString(kSaveQuestion)))
            SaveSelectiveSyncChanges();
        mWindow->hide();
        return;
    }
    if (mList.didStatusChanged())
        SaveSelectiveSyncChanges();
    mWindow->hide();
}

void SelectiveSyncViewController::SaveSelectiveSyncChanges()
{
    mWindow->hide();
    pOKButton->setEnabled(false);
    if (!mList.updateSelectiveSyncPlist())
        return;
    DistributedNotificationCenter::defaultCenter()->postNotificationName(TRLocalizedString(QStringLiteral("selectiveSyncPlistDidChange")));
}

void SelectiveSyncViewController::cancelBtnAction()
{
    mWindow->hide();
    pOKButton->setEnabled(false);
    mList.ResetChanges();
    showStates();
}
