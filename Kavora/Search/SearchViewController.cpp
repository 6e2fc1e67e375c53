/*
 * Drives the search page and the trash page: searches, paging, ticks, deletes, shares, restores
 * and version lists. The page shown lives in mSearchResult as a list of maps; reloadTable copies
 * it into the table's model, so a change of a hit must reach both. A search starts in runSearch,
 * gathers hits in searchDidReceiveData and settles them in searchDidFinishSuccessfully, while
 * other pages come through fetchFromFileOrServer, from a page file or the server. Restores of hits
 * meet in startRestoreOfRecords, which picks one of two transfer managers or the restore page.
 * Methods that return a QString give the refusal, or an empty string.
 */
#include "Kavora/Search/SearchViewController.h"

#include <QSignalBlocker>
#include <utility>
#include <QTextEdit>

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/AppModels/KVRestoreDestination.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/MountTable.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "Kavora/Search/KVRRestoreSessionLog.h"
#include "Kavora/Search/SearchHitModel.h"
#include "Kavora/Search/SearchView.h"
#include "Kavora/Restore/ShareLinkRequest.h"
#include "Kavora/Restore/StovaDeleteController.h"
#include "Kavora/Restore/StovaSearchController.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Kavora/Restore/VersionView.h"
#include "Kavora/Restore/VersionViewController.h"

#include <QCheckBox>
#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>

using kavora::app::StovaSearchController;

namespace {

// A missing key gives an empty string, so callers compare the result without first asking whether
// the hit has the key.
QString text(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A drive's folder stays when the drive goes: only its mount says it is
// there.
bool isVolumeGone(const QString &volume)
{
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a missing
    // folder counts as gone before the mount table is asked about the real path.
    const QString mounted = QFileInfo(volume).canonicalFilePath();
    return mounted.isEmpty() || !MountTable::isMountPoint(mounted);
}

// Both marks are needed: type "D" with size "-" is a folder, while "D" with size "120" is handled
// as a file.
bool isFolderHit(const QVariantMap &hit)
{
    return text(hit, "FileType") == QLatin1String("D") && text(hit, "FileSize") == QLatin1String("-");
}

// Hits come with or without the slash: "Docs/a.txt" becomes "/Docs/a.txt", and a path that has one
// stays as it is.
QString withLeadingSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

} // namespace

// A hit's time as the page shows it: the clock time written, year first
// ("-" or "/" between the date's parts) or, as a drive's database writes
// it, month first. The usual forms are read by hand, as a time of no zone
// whose fields are those written: the format parser and a local time made
// for each of a page's 1000 hits held the window's thread for some 100 ms
// a page. Another form goes through the parser as before.
QDateTime SearchViewController::hitTime(const QString &written)
{
    QString listing = written;
    // Nineteen characters is the length of "2024-03-05 10:20:30". With slashes at places 4 and 7,
    // "2024/03/05 10:20:30" is turned into that form. A month-first "03/05/2024 10:20:30" has its
    // slashes at 2 and 5 and passes unchanged.
    if (listing.size() == 19)
        for (const qsizetype at : {4, 7})
            if (listing.at(at) == QLatin1Char('/'))
                listing[at] = QLatin1Char('-');
    // The listing's time in UTC has the fields written, which the page's
    // format shows without a zone.
    if (const QDateTime fields = RestoreTreeModel::listingTime(listing); fields.isValid())
        return fields;
    // This reader gets the text as written, not the copy changed above.
    if (const QDateTime fields = RestoreTreeModel::monthFirstTime(written); fields.isValid())
        return fields;
    // Dashes become slashes so that one pattern reads both forms. The replacement works on a copy,
    // and a text that fits no form gives an invalid time.
    return QDateTime::fromString(QString(written).replace(QLatin1Char('-'), QLatin1Char('/')), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

SearchViewController::SearchViewController(RemoteViewController *restorePage, bool trash, QObject *parent)
    : QObject(parent), mRestorePage(restorePage), mTrash(trash), mVersionViewController(new VersionViewController(this))
{
    mVersionViewController->setIsStovaTrash(trash);
    // A filled mLocalVersionHit marks the open versions as those of a drive's file. The error text
    // goes to this page's message line for those alone.
    connect(mVersionViewController, &VersionViewController::versionHistoryFailed, this, [this](const QString &error) {
        if (!mLocalVersionHit.isEmpty())
            showMessage(error);
    });
    connect(mVersionViewController, &VersionViewController::removeVersionViewRequested, this, &SearchViewController::removeVersionView);
    // One signal serves both kinds of version: a drive's goes to restoreLocalVersion, an account's
    // to the restore page. The folder is handed over first, because it is the restore page that
    // runs the restore and it would otherwise use its own.
    connect(mVersionViewController, &VersionViewController::performVersionRestoreRequested, this, [this] {
        if (!mLocalVersionHit.isEmpty()) {
            restoreLocalVersion();
            return;
        }
        mRestorePage->setRestoreDestination(mRestoreDestinationField->path());
        const QString refusal = mRestorePage->performVersionRestore(mVersionViewController, this);
        // An empty refusal means that the restore was taken on. After a refusal the versions panel
        // stays open and the earlier summary stands.
        if (refusal.isEmpty()) {
            removeVersionView();
            hideRestoreSummary();
        }
        showMessage(refusal.isEmpty() ? tr("Restoring the version… the Restore page shows its progress.") : refusal);
    });
}

// The common end of a restore, whether it finished, failed, was stopped or was refused before it
// began: the button comes back and the message takes the place of "Restoring…".
void SearchViewController::restoreEnded(const QString &message)
{
    setRestoreButtonWaiting(false);
    showMessage(message);
}

void SearchViewController::restoreSummaryDidArrive(const QString &summary)
{
    if (!mView)
        return;
    mView->mRestoreSummaryTextView->setPlainText(summary);
    mView->mRestoreSummaryPanel->show();
}

// The last restore's summary goes when the next one starts (a version's
// too) and when a new search replaces the hits it was about: it never stands
// under the page as if it told of what the page shows now.
void SearchViewController::hideRestoreSummary()
{
    if (mView)
        mView->mRestoreSummaryPanel->hide();
}

// The earlier summary goes when waiting starts. The end of the wait leaves the panel alone, so a
// summary that arrived just before it stays on show.
void SearchViewController::setRestoreButtonWaiting(bool waiting)
{
    if (waiting)
        hideRestoreSummary();
    if (!mView)
        return;
    mView->mRestoreButton->setEnabled(!waiting);
    mView->mRestoreButton->setToolTip(waiting ? tr("Restore in progress") : tr("Restore files"));
}

QWidget *SearchViewController::makeView()
{
    // The view is made without a parent: the caller places it. Methods that may run before this
    // point test mView first.
    mView = new SearchView;
    mRestoreDestinationField = new RestoreDestinationField(mView->mRestoreDestinationLabel);
    // The restore this page starts is held and stopped from here too.
    mRestorePage->attachRunControls(mView->mRestoreRunControls);
    // The view is the context of this connection, so the connection ends with the view.
    connect(mRestorePage, &RemoteViewController::runRequestNotSent, mView, [this](const QString &message) { showMessage(message); });
    mSearchResult.clear();
    // Added after the hits, the panel becomes the lower half of the splitter. It stays hidden
    // until showVersionsOfRow opens it.
    mView->mSplitView->addWidget(mVersionViewController->makeView());
    mVersionViewController->view()->hide();
    showStoredRestoreDestination();
    // A refusal is for the folder as it was.
    connect(mView->mRestoreDestinationLabel, &QLineEdit::textChanged, this, [this] {
        // The message goes only when it is still the refusal itself. A count or another message
        // written since then stays, and the refusal is forgotten in both cases.
        if (!mShownRefusal.isEmpty() && mView->mOutputLabel->text() == mShownRefusal)
            showMessage(QString());
        mShownRefusal.clear();
    });
    connect(mView->backButton, &QPushButton::clicked, this, [this] {
        // A search left behind ends its tool; the hits shown stay.
        if (mSearchController && mSearchController->isRunning()) {
            mSearchController->cancelSearch();
            stopAnimation();
        }
        emit backToRestoreRequested();
    });
    if (mTrash) {
        mView->setObjectName(QStringLiteral("TrashView"));
        mView->mTitleLabel->setText(tr("Trash"));
        mView->mSearchField->hide();
        mView->mSearchButton->setText(tr("Refresh"));
        mView->itemsPlaceHolder->setText(tr("Files you delete from your account wait here until the trash is emptied."));
        for (QPushButton *button : {mView->mPutBackButton, mView->mDeleteForeverButton, mView->mEmptyTrashButton})
            button->show();
        mView->mDeleteButton->hide();
        mView->mShareButton->hide();
        connect(mView->mPutBackButton, &QPushButton::clicked, this,
                [this] { changeCheckedTrashItems(KVDeviceCommand::MoveToOriginal); });
        connect(mView->mDeleteForeverButton, &QPushButton::clicked, this,
                [this] { changeCheckedTrashItems(KVDeviceCommand::DeleteFromTrash); });
        connect(mView->mEmptyTrashButton, &QPushButton::clicked, this, &SearchViewController::emptyTrash);
        // The trash is listed at the first showing; later ones keep the hits there, and Refresh
        // lists anew. After initializersAfterDisconnect there is no search controller, so the next
        // showing lists again.
        connect(mView, &SearchView::shown, this, [this] {
            if (!mSearchController)
                listTrash();
        });
    } else {
        // The restore page's source is where the next search looks.
        connect(mView, &SearchView::shown, this, [this] { mView->showSearchScope(!mRestorePage->localRestoreSource().isEmpty()); });
    }
    connect(mView->mShareButton, &QPushButton::clicked, this, [this] { shareCheckedHits(); });
    connect(mView->mTransferStopButton, &QPushButton::clicked, this, &SearchViewController::stopOwnTransfer);
    // Whether to hold or resume is read from the manager, not from the button's text. At most one
    // of the two managers exists, as startRestoreOfRecords refuses a second transfer. After a
    // resume the next progress record writes the label.
    connect(mView->mTransferPauseButton, &QPushButton::clicked, this, [this] {
        if (!mStovaTransfer && !mOlderAccountTransfer)
            return;
        const bool hold = mStovaTransfer ? !mStovaTransfer->isPaused() : !mOlderAccountTransfer->mPauseState();
        if (mStovaTransfer)
            mStovaTransfer->pause(hold);
        else
            mOlderAccountTransfer->pause(hold);
        mView->mTransferPauseButton->setText(hold ? tr("Resume") : tr("Pause"));
        if (hold)
            mView->mTransferLabel->setText(tr("Restore paused"));
    });
    connect(mView->mDeleteButton, &QPushButton::clicked, this, &SearchViewController::deleteCheckedHits);
    connect(mView->mSearchButton, &QPushButton::clicked, this, [this] {
        if (mTrash)
            listTrash();
        else
            searchforPath(mView->mSearchField->text().trimmed(), QStringLiteral("/"));
    });
    // Return goes through the button's click, so it does nothing while the button is disabled.
    connect(mView->mSearchField, &QLineEdit::returnPressed, mView->mSearchButton, &QPushButton::click);
    // The argument is a direction: 1 goes forward, 0 goes back.
    connect(mView->mNextButton, &QPushButton::clicked, this, [this] { NavigateContent(1); });
    connect(mView->mPreviousButton, &QPushButton::clicked, this, [this] { NavigateContent(0); });
    connect(mView->mRestoreButton, &QPushButton::clicked, this, [this] { restoreCheckedHits(); });
    connect(mView->mVersionsButton, &QPushButton::clicked, this, &SearchViewController::showVersionsOfChosenFile);
    // stateChanged also comes when the code sets the box, not just on a click. Whoever unticks the
    // box therefore unticks the rows held at that moment, unless the signal is blocked as
    // NavigateContent does.
    connect(mView->checkAllButton, &QCheckBox::stateChanged, this, &SearchViewController::checkAllChanged);
    connect(mView->mrRestoreDestinationButton, &QPushButton::clicked, this, [this] {
        // The restore page's panel, starting where this page's label points;
        // Cancel shows the restore page's folder again.
        mRestoreDestinationField->setPath(mRestorePage->openPanel(mView, mRestoreDestinationField->path()));
    });
    connect(mView->mHits, &SearchHitModel::tickAsked, this, &SearchViewController::setChecked);
    connect(mView->mTableView, &QTableView::customContextMenuRequested, this, [this](const QPoint &at) {
        // rowAt gives -1 below the last row. A row whose path may not be restored gets no menu
        // either.
        const int row = mView->mTableView->rowAt(at.y());
        if (row < 0 || !isRestorablePath(text(mSearchResult.at(row).toMap(), "FileName")))
            return;
        // popup() returns at once, so the menu must outlive this function and deletes itself on
        // closing. The actions keep the row's number, and the methods they call check its range
        // again.
        auto *menu = new QMenu(mView);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(tr("Restore"), this, [this, row] { restoreHitOfRow(row); })->setObjectName(QStringLiteral("mRestoreMenuItem"));
        if (!isFolderHit(mSearchResult.at(row).toMap()) && !mRestorePage->isOlderAccount())
            menu->addAction(tr("Show Versions…"), this, [this, row] { showVersionsOfRow(row); });
        menu->popup(mView->mTableView->viewport()->mapToGlobal(at));
    });
    // Puts the empty table, its placeholder text and the disabled page buttons in place before the
    // first search.
    reloadTable();
    updatePageButtons();
    return mView;
}

SearchView *SearchViewController::searchView() const
{
    return mView;
}

// ================= searching

void SearchViewController::listTrash()
{
    // The trash list is an ordinary search for "*" from the root; runSearch tells the search
    // controller to look in the trash.
    searchforPath(QStringLiteral("*"), QStringLiteral("/"));
}

// Brings the page back to its state before the first search, for the account that has gone. The
// data is cleared before the test for the view, so that this also holds when no view was made.
void SearchViewController::initializersAfterDisconnect()
{
    if (mSearchController) {
        mSearchController->cancelSearch();
        // The pointer is cleared at once while the object itself goes later, from the event loop.
        mSearchController->deleteLater();
        mSearchController = nullptr;
    }
    removeVersionView();
    mLocalVersionHit.clear();
    mSearchResult.clear();
    mPageLeft.clear();
    mPageTicksUnwritten = false;
    currRefId.clear();
    lastRefId.clear();
    lastFileType.clear();
    xAttrCount = 0;
    mHitsCut = false;
    mIsLocalSearch = false;
    mShownRefusal.clear();
    if (!mView)
        return;
    // These calls read what was cleared above: an empty mSearchResult empties the table and hides
    // the "Select all" box, and without a search controller both page buttons go off.
    reloadTable();
    stopAnimation();
    hideRestoreSummary();
    mView->mOutputLabel->clear();
    mView->mSearchField->clear();
    mView->checkAllButton->setCheckState(Qt::Unchecked);
}

void SearchViewController::showStoredRestoreDestination()
{
    // A folder the user typed stays while the page lives; one chosen in the
    // panel was kept in the account's file, which is read again here, as is
    // the kept one when the user emptied the field.
    if (mRestoreDestinationField->isTyped() && !mRestoreDestinationField->path().isEmpty())
        return;
    const QString kept = KVRestoreDestination::read(mRestorePage->accountUserName());
    // Without a folder kept for the account, the field shows the one the restore page uses.
    mRestoreDestinationField->setPath(kept.isEmpty() ? mRestorePage->restoreDestination() : kept);
}

void SearchViewController::searchforPath(const QString &key, const QString &root)
{
    runSearch(key, root, false);
}

// The last argument matters for a drive alone: there runSearch asks for the contents of the
// folder. Online, the root is enough to limit the search.
void SearchViewController::searchInFolder(const QString &root)
{
    runSearch(QStringLiteral("*"), root, true);
}

void SearchViewController::hideVersionColumnForLocalSearch()
{
    if (mView)
        mView->mTableView->setColumnHidden(SearchHitModel::VersionColumn, mIsLocalSearch || mRestorePage->isOlderAccount());
}

void SearchViewController::runSearch(const QString &key, const QString &root, bool folderContents)
{
    if (!mView)
        return;
    // The restore page's source decides: the account online or the local
    // backup it shows, which must still be there.
    const QString drive = mTrash ? QString() : mRestorePage->localRestoreSource();
    // An empty drive means the account online, which is also where the trash page looks. The test
    // comes before anything is cleared, so the hits of the last search stay when the drive has
    // gone.
    if (!drive.isEmpty() && isVolumeGone(drive)) {
        mRestorePage->showNotice(mView, QStringLiteral("volumeEjectedNotice"), tr("Unable to proceed as destination volume ejected."));
        return;
    }
    // A blank key starts nothing and leaves the page as it is.
    if (key.trimmed().isEmpty())
        return;
    if (mSearchController)
        mSearchController->cancelSearch();
    removeVersionView();
    mLocalVersionHit.clear();
    // Deleted at once and not later, so that no signal of the old search can add hits to the new
    // list. For the same reason runSearch must not be called from one of that controller's own
    // signals.
    delete mSearchController;
    mSearchController = new StovaSearchController(mRestorePage->accountUserDetails(), this);
    mIsLocalSearch = !drive.isEmpty();
    // The signals are connected before any of the start calls below, so no answer can come before
    // its receiver.
    connect(mSearchController, &StovaSearchController::searchDidReceiveData, this,
            [this](const QVariantList &hits) { searchDidReceiveData(hits); });
    connect(mSearchController, &StovaSearchController::searchDidFinishSuccessfully, this,
            &SearchViewController::searchDidFinishSuccessfully);
    connect(mSearchController, &StovaSearchController::searchDidFailWithError, this,
            [this](const QString &error) { searchDidFailWithError(error); });
    connect(mSearchController, &StovaSearchController::setMIsDBConnectionFailed, this,
            &SearchViewController::setMIsDBConnectionFailed);
    mDBConnectionFailed = false;
    // Emptied before the box is unticked further down: unticking runs checkAllChanged, which then
    // finds no rows to change.
    mSearchResult.clear();
    reloadTable();
    hideRestoreSummary();
    showStoredRestoreDestination();
    mView->mOutputLabel->clear();
    mView->checkAllButton->setCheckState(Qt::Unchecked);
    mSearchController->setPathRoot(root);
    mSearchController->setSearchKey(key.trimmed());
    mSearchController->setMSearchInTrash(mTrash);
    mSearchController->setDeviceId(TRUtility::isDedupServer() ? mRestorePage->currentDeviceId() : QString());
    // The function keeps a pointer to the restore page, not a copy, so the page must outlive the
    // search controller.
    if (mRestorePage->isOlderAccount())
        mSearchController->setDaemonRoad([page = mRestorePage](const QVariantMap &message) { page->sendToDaemon(message); });
    // An older account keeps neither a trash nor versions, and shares
    // nothing; a local backup has no trash nor sharing, and its versions
    // are the daemon's reading of the drive.
    const bool storageAccount = !mRestorePage->isOlderAccount();
    mView->mDeleteButton->setVisible(!mTrash && storageAccount && !mIsLocalSearch);
    mView->mShareButton->setVisible(!mTrash && storageAccount && !mIsLocalSearch);
    mView->mVersionsButton->setVisible(storageAccount);
    hideVersionColumnForLocalSearch();
    mView->mPreviousButton->setVisible(!mIsLocalSearch);
    mView->mNextButton->setVisible(!mIsLocalSearch);
    // "0" is the row reference in front of the first hit. fetchFromFileOrServer uses the same
    // value when it asks for page 0.
    currRefId = lastRefId = QStringLiteral("0");
    lastFileType.clear();
    // The starts and unwritten ticks of the old search go with it. Page numbers are their sole
    // key, so they would otherwise be laid over the new search's pages.
    mPageTrail.clear();
    xAttrCount = 0;
    mHitsCut = false;
    mView->mSearchField->setText(key.trimmed());
    // A folder's whole path may be long: its name shows, the path is the tip.
    mView->mBackupPathLabel->setToolTip(root == QLatin1String("/") ? QString() : RestoreTreeModel::displayName(root));
    // Empty parts are skipped, so a closing slash does no harm: "/Data/Reports/" shows "Reports",
    // with the whole path as the tip.
    if (root != QLatin1String("/"))
        mView->mBackupPathLabel->setText(tr("[Location: %1]").arg(RestoreTreeModel::displayName(root.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty))));
    else if (mIsLocalSearch)
        mView->mBackupPathLabel->setText(tr("[Location: %1]").arg(drive));
    else
        mView->mBackupPathLabel->setText(mTrash ? tr("[Location: Trash of the Online Account]") : tr("[Location: Online Account]"));
    startAnimation(tr("Searching..."));
    // The pages of the search before go; a drive's answer comes whole and
    // keeps no page files.
    mSearchController->deleteTempSearchFolder();
    // A drive is searched through the daemon. This branch returns before a page folder is made,
    // and the hits come back through didReceiveLocalSearchAnswer.
    if (mIsLocalSearch) {
        mSearchController->setMIsGlobalSearch(false);
        mSearchController->setLocalSearchKey(key.trimmed());
        mSearchController->setContextualMenuSearchFlag(isLocalContextualMenuSearch);
        mSearchController->setLocalRoad([page = mRestorePage](const QVariantMap &message) { page->sendToDaemon(message); });
        if (folderContents)
            mSearchController->startSearchForFolders(drive, {root});
        else
            mSearchController->startLocalSearch(drive);
        return;
    }
    // Without its folder the search still pages forward, each page after
    // the one shown; paging back fetches the search again from its first
    // page.
    if (!mSearchController->createTempSearchFolder())
        KVAppTrace::log(QStringLiteral("The search's page folder %1 could not be made")
                            .arg(StovaSearchController::searchPageFolder(mTrash)));
    mSearchController->startPaginationSearch();
}

void SearchViewController::didReceiveOlderAccountPage(const QVariantMap &answer)
{
    if (mSearchController)
        mSearchController->didReceiveOlderAccountPage(answer);
    // A restored folder's own search is answered on the same road.
    if (mOlderAccountTransfer)
        mOlderAccountTransfer->didReceiveOlderAccountPage(answer);
}

void SearchViewController::didReceiveLocalSearchAnswer(const QVariantMap &answer)
{
    if (mSearchController)
        mSearchController->didReceiveLocalSearchAnswer(answer);
}

// An answer that comes when no drive's hit is open is dropped, for instance after a new search or
// after the versions of an online file were asked for.
void SearchViewController::didReceiveLocalVersionsAnswer(const QVariantMap &answer)
{
    if (!mLocalVersionHit.isEmpty())
        mVersionViewController->didReceiveLocalVersionsAnswer(answer);
}

// The plural starts at two: 0 gives "0 item found", 1 gives "1 item found" and 2 gives "2 items
// found".
QString SearchViewController::foundText(qsizetype found, bool cut)
{
    const QString text = tr("%1 %2 found").arg(found).arg(found < 2 ? tr("item") : tr("items"));
    return cut ? text + tr(" (the list was cut there: narrow the search to see the rest)") : text;
}

void SearchViewController::searchDidReceiveData(const QVariantList &hits)
{
    // The search controller has cut the hits to what a search keeps, and
    // says whether it did.
    mHitsCut = mHitsCut || (mSearchController && mSearchController->hitsWereCut());
    // Hits are appended, so an answer may come in several parts; runSearch or
    // fetchFromFileOrServer has emptied the list before the first one.
    for (const QVariant &value : hits) {
        QVariantMap hit = value.toMap();
        const QString name = text(hit, "FileName");
        const QString last = name.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        // Hidden names and the attribute lists of other systems are not
        // something a person searches for; they still count toward the
        // page size the server used.
        if (last.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1String(".idxlist"))) {
            ++xAttrCount;
            continue;
        }
        // A hit starts unticked whatever the answer says. The ticks kept for a page are laid over
        // later, in searchDidFinishSuccessfully.
        hit.insert(QStringLiteral("checked"), false);
        mSearchResult.append(hit);
        // After the loop these two name the last hit kept. A hit without a type leaves the type of
        // the one before it.
        currRefId = text(hit, "RefId");
        if (hit.contains(QStringLiteral("FileType")))
            lastFileType = text(hit, "FileType");
    }
    mView->mOutputLabel->setText(foundText(mSearchResult.size(), mHitsCut));
}

void SearchViewController::searchDidFinishSuccessfully()
{
    StovaSearchController *search = mSearchController;
    if (mIsLocalSearch) {
        // The whole answer at once: the hits by their folder, no pages.
        std::stable_sort(mSearchResult.begin(), mSearchResult.end(), [](const QVariant &a, const QVariant &b) {
            return text(a.toMap(), "FileName").section(QLatin1Char('/'), 0, -2) < text(b.toMap(), "FileName").section(QLatin1Char('/'), 0, -2);
        });
        mHitsCut = mHitsCut || search->hitsWereCut();
        const QString found = mSearchResult.isEmpty() ? tr("Items not found") : foundText(mSearchResult.size(), mHitsCut);
        // Hits of the folder structure name no stored copy: the drive's
        // database is what a restore reads.
        showMessage(mDBConnectionFailed ? found + tr(" in the drive's folder structure") : found);
        // The tip is also set when all went well, to an empty text, so that the warning of an
        // earlier search does not stay.
        if (mView)
            mView->mOutputLabel->setToolTip(mDBConnectionFailed ? tr("The backup's database on this drive cannot be read: the hits come "
                                                                 "from the folder structure beside it. Re-index the drive to "
                                                                 "restore from it.")
                                                            : QString());
        reloadTable();
        stopAnimation();
        mView->checkAllButton->setVisible(!mSearchResult.isEmpty());
        emit searchFinished(true);
        return;
    }
    if (!mSearchResult.isEmpty()) {
        // Hits left out of the table count here, because the server counted them. With a limit of
        // 1000, 990 shown and 10 left out make 1000, so another page is expected; 989 and 10 make
        // 999, so this was the last. A sum above the limit leaves the flag as it was.
        const qint64 seen = mSearchResult.size() + xAttrCount;
        if (seen <= StovaSearchController::kPageLimit - 1)
            search->mSearchShouldContinue = false;
        else if (seen == StovaSearchController::kPageLimit)
            search->mSearchShouldContinue = true;
        // A page asked for again, its file lost, takes the ticks it had.
        mPageTrail.applyTicks(search->mCurrentPageIndex, mSearchResult);
        // dumpSearchInfoFile says whether the page's file was written. If it was not, pageWritten
        // keeps the ticked names in memory. lastRefId is the row after which this page started.
        mPageTrail.pageWritten(search->mCurrentPageIndex, mSearchResult,
                               search->dumpSearchInfoFile(mSearchResult, lastRefId.toLongLong()));
        // From here on the ticks are either in the file or in the trail, so leaving the page need
        // not write it again.
        mPageTicksUnwritten = false;
        mPageLeft.clear();
        mView->mOutputLabel->setText(pageCountText(search->mCurrentPageIndex, int(mSearchResult.size())));
    } else if (search->mCurrentPageIndex > 0) {
        // The page after the last full one was empty: the last one stays.
        search->mSearchShouldContinue = false;
        // A last page that is just full promises one more. If page 3 then comes back empty, the
        // index and the highest page both return to 2, and with the flag off the Next button goes
        // off too.
        search->mMaxPageIndex = --search->mCurrentPageIndex;
        // No copy is held when the empty answer followed a reload, as when all the items of the
        // last page were deleted. The page before is then read from its file or asked for.
        if (mPageLeft.isEmpty()) {
            fetchFromFileOrServer(search->mCurrentPageIndex);
        } else {
            // Going forward, NavigateContent kept a copy of the page left, ticks included, so it
            // can be shown again without a file or the server. The exchange leaves mPageLeft
            // empty.
            mSearchResult = std::exchange(mPageLeft, {});
            mView->mOutputLabel->setText(pageCountText(search->mCurrentPageIndex, int(mSearchResult.size())));
            updatePageButtons();
        }
    } else {
        search->mSearchShouldContinue = false;
        showMessage(mTrash ? tr("The trash is empty") : tr("Items not found"));
    }
    reloadTable();
    stopAnimation();
    emit searchFinished(true);
}

void SearchViewController::searchDidFailWithError(const QString &error)
{
    // Ends the busy state first, so that the page can be used again; the message then takes the
    // place of the count.
    stopAnimation();
    showMessage(tr("The search failed: %1").arg(error.trimmed()));
    emit searchFinished(false);
}

void SearchViewController::NavigateContent(int tag)
{
    StovaSearchController *search = mSearchController;
    if (!search || search->isRunning())
        return;
    const int index = search->mCurrentPageIndex;
    // Forward is refused on the highest page reached when no more hits are expected, back on page
    // 0. On page 1 of 2 forward is allowed even with the flag off, because page 2 was fetched
    // before.
    if (tag == 1 ? index >= search->mMaxPageIndex && !search->mSearchShouldContinue : index == 0)
        return updatePageButtons();
    // The page left keeps its ticks in its file, written while the index
    // still names it.
    if (mPageTicksUnwritten)
        mPageTrail.pageWritten(index, mSearchResult, search->dumpSearchInfoFile(mSearchResult, lastRefId.toLongLong()));
    mPageTicksUnwritten = false;
    // The box goes off for the next page without unticking the rows of the
    // page left.
    {
        const QSignalBlocker quiet(mView->checkAllButton);
        mView->checkAllButton->setCheckState(Qt::Unchecked);
    }
    // The copy serves two ends going forward: its last hit says where the next page starts, and it
    // is shown again if that page is empty. Going back needs neither.
    mPageLeft = tag == 1 ? mSearchResult : QVariantList();
    if (tag == 1) {
        search->mCurrentPageIndex = index + 1;
        // The highest page rises before the new page is known to hold anything;
        // searchDidFinishSuccessfully lowers it again if it does not.
        search->mMaxPageIndex = std::max(search->mMaxPageIndex, index + 1);
    } else {
        search->mCurrentPageIndex = index - 1;
    }
    fetchFromFileOrServer(search->mCurrentPageIndex, tag == 1 ? &mPageLeft : nullptr);
}

// Shows a page from its file when it can be read. Otherwise it works out the row after which the
// page starts and asks the server, whose hits arrive through searchDidReceiveData. The caller has
// set mCurrentPageIndex to the same page.
void SearchViewController::fetchFromFileOrServer(int pageIndex, const QVariantList *shownBefore)
{
    mPageTicksUnwritten = false;
    StovaSearchController *search = mSearchController;
    if (const auto stored = StovaSearchController::pageHits(search->loadArchivedFile(pageIndex))) {
        mSearchResult = *stored;
        // Ticks its file could not be written with are the page's.
        mPageTrail.applyTicks(pageIndex, mSearchResult);
        mView->mOutputLabel->setText(pageCountText(pageIndex, int(mSearchResult.size())));
        reloadTable();
        updatePageButtons();
        return;
    }
    // The next page continues after the last hit of the one before: the
    // page just left going forward, else where the page started when it
    // was asked for first (its file and the one before it may never have
    // been written), else the stored page before it.
    const std::optional<SearchPageTrail::Start> started = shownBefore ? std::nullopt : mPageTrail.start(pageIndex);
    if (pageIndex == 0) {
        currRefId = QStringLiteral("0");
        lastFileType.clear();
        // Cleared on the search controller too: the line further down copies the type only when it
        // is not empty, so the type of another page would stay there.
        search->mLastFileType.clear();
    } else if (started) {
        currRefId = started->refId;
        lastFileType = started->fileType;
    } else if (const auto before = shownBefore ? std::optional<QVariantList>(*shownBefore)
                                               : StovaSearchController::pageHits(search->loadArchivedFile(pageIndex - 1))) {
        if (!before->isEmpty()) {
            // If the last hit of page 1 has the reference 5120, page 2 is asked for after row
            // 5120. An empty page before it leaves both values as they were.
            currRefId = text(before->constLast().toMap(), "RefId");
            lastFileType = text(before->constLast().toMap(), "FileType");
        }
    } else {
        // Paging back onto a page never asked for, whose predecessor's file
        // cannot be read: where it starts is lost, the search starts again
        // from its first page.
        search->mCurrentPageIndex = 0;
        // The files of all pages and the trail go, as their places no longer fit. The call below
        // cannot come back to this branch, because page 0 has a fixed start.
        search->deletePageFromIndex(0);
        search->mMaxPageIndex = 0;
        mPageTrail.clear();
        return fetchFromFileOrServer(0);
    }
    // Noted before the request, so that a reload, or a file lost later, can ask for the page from
    // the same row.
    mPageTrail.setStart(pageIndex, {currRefId, lastFileType});
    // currRefId moves on with the hits that come in, while lastRefId keeps the start of the page,
    // which is written into its file.
    lastRefId = currRefId;
    mSearchResult.clear();
    reloadTable();
    if (!lastFileType.isEmpty())
        search->mLastFileType = lastFileType;
    startAnimation(tr("Searching..."));
    search->searchRow(currRefId.toLongLong());
}

void SearchViewController::reloadCurrentPage(bool whole)
{
    StovaSearchController *search = mSearchController;
    // A drive's search, or one without its page files, runs again whole.
    if (whole || !search || mIsLocalSearch || search->tempSearchFolder().isEmpty()) {
        if (mTrash)
            listTrash();
        else if (search)
            searchforPath(search->searchKey(), search->rootPath());
        return;
    }
    // The page shown is asked for again after the same row; the pages
    // after it are gone (their rows moved).
    if (mView)
        mView->checkAllButton->setCheckState(Qt::Unchecked);
    const int page = search->mCurrentPageIndex;
    // The page's own file goes as well, which makes fetchFromFileOrServer ask the server. dropFrom
    // leaves the page's start in the trail, so the request begins after the same row.
    search->deletePageFromIndex(page);
    mPageTrail.dropFrom(page);
    // With page 2 shown out of 0 to 5, page 2 is now the highest one known. Whether another
    // follows is decided again by the number of hits in the answer.
    search->mMaxPageIndex = page;
    search->mSearchShouldContinue = false;
    xAttrCount = 0;
    fetchFromFileOrServer(page);
}

QString SearchViewController::pageCountText(int pageIndex, int rows)
{
    // Counted from the page's place, not from the rows shown before it. With a limit of 1000, page
    // 2 with 37 rows reads "2001 - 2037"; a first page that shows 990 rows ends at 990, and the
    // next one still begins at 1001. The cast keeps the product from overflowing an int.
    const qint64 first = qint64(pageIndex) * StovaSearchController::kPageLimit + 1;
    return tr("Showing %1 - %2 %3").arg(first).arg(first + rows - 1).arg(rows < 2 ? tr("item") : tr("items"));
}

// ================= the table

bool SearchViewController::isRestorablePath(const QString &path)
{
    // An empty result of restorablePath means no. The table's boxes, markChecked and the row menu
    // use this one test, so a row without a box cannot be ticked by another road.
    return !RestoreTreeModel::restorablePath(path).isEmpty();
}

// The page's hits as the table's rows, one reset a page: the cells' texts
// are made by the model for the rows in sight. A thousand items made,
// filled and deleted a page held the window's thread up to 44 ms.
void SearchViewController::reloadTable()
{
    if (!mView)
        return;
    // The rows keep the order of mSearchResult, one for each hit. Row numbers coming from the
    // table are used as indexes into that list, so leaving a hit out here would shift them.
    auto rows = std::make_shared<std::vector<SearchHit>>();
    rows->reserve(size_t(mSearchResult.size()));
    std::vector<bool> ticked;
    ticked.reserve(size_t(mSearchResult.size()));
    for (const QVariant &value : std::as_const(mSearchResult)) {
        const QVariantMap hit = value.toMap();
        SearchHit row;
        row.path = text(hit, "FileName");
        row.modified = text(hit, "FileModificationDate");
        row.version = text(hit, "VersionInfo");
        // A folder's size is "-", which is no number and becomes 0.
        row.size = text(hit, "FileSize").toLongLong();
        row.folder = isFolderHit(hit);
        row.restorable = isRestorablePath(row.path);
        rows->push_back(std::move(row));
        ticked.push_back(hit.value(QStringLiteral("checked")).toBool());
    }
    mView->mHits->showPage(std::move(rows), std::move(ticked));
    mView->itemsPlaceHolder->setVisible(mSearchResult.isEmpty());
}

bool SearchViewController::markChecked(int row, bool checked)
{
    if (row < 0 || row >= mSearchResult.size() || !isRestorablePath(text(mSearchResult.at(row).toMap(), "FileName")))
        return false;
    // A variant hands out a copy of its map, so the changed map has to be stored back into the
    // list.
    QVariantMap hit = mSearchResult.at(row).toMap();
    hit.insert(QStringLiteral("checked"), checked);
    mSearchResult[row] = hit;
    return true;
}

void SearchViewController::setChecked(int row, bool checked)
{
    if (!markChecked(row, checked))
        return;
    // Marks the page for writing. The file is not touched at each tick but once, when
    // NavigateContent leaves the page.
    mPageTicksUnwritten = true;
    if (mView)
        mView->mHits->setTicked(row, checked);
}

void SearchViewController::checkAllChanged(int state)
{
    // The half state stands for a mixture of ticks and asks for no change of the rows.
    if (state == Qt::PartiallyChecked)
        return;
    // markChecked stands on the left of the "or" for a reason: the other way round, it would no
    // longer be called once the flag is true, and the remaining rows would keep their old ticks.
    for (int row = 0; row < mSearchResult.size(); ++row)
        mPageTicksUnwritten = markChecked(row, state == Qt::Checked) || mPageTicksUnwritten;
    if (mView)
        mView->mHits->setAllTicked(state == Qt::Checked);
}

void SearchViewController::updatePageButtons()
{
    if (!mView)
        return;
    const StovaSearchController *search = mSearchController;
    // Without a search both buttons go off, and so they do while one runs, since its answer
    // belongs to the current index.
    const bool idle = search && !search->isRunning();
    mView->mPreviousButton->setEnabled(idle && search->mCurrentPageIndex > 0);
    mView->mNextButton->setEnabled(idle && (search->mSearchShouldContinue || search->mCurrentPageIndex < search->mMaxPageIndex));
}

void SearchViewController::startAnimation(const QString &operation)
{
    mView->mContinuousProgress->show();
    mView->mOpLabel->setText(operation);
    mView->checkAllButton->hide();
    updatePageButtons();
}

void SearchViewController::stopAnimation()
{
    mView->mContinuousProgress->hide();
    mView->mOpLabel->clear();
    // Reads mSearchResult, so the hits must be settled before this is called.
    mView->checkAllButton->setVisible(!mSearchResult.isEmpty());
    updatePageButtons();
}

void SearchViewController::showMessage(const QString &message)
{
    // The message shares its label with the count of hits, so each replaces the other.
    if (mView)
        mView->mOutputLabel->setText(message);
}

// ================= the trash's own actions

QString SearchViewController::changeCheckedTrashItems(int operation)
{
    // Serves the search page's Delete as well as the trash's buttons, with the operation as the
    // difference. The items go without their leading slash: "/Docs/a.txt" is sent as "Docs/a.txt".
    QStringList items;
    for (const QVariant &value : std::as_const(mSearchResult)) {
        const QVariantMap hit = value.toMap();
        if (hit.value(QStringLiteral("checked")).toBool())
            items << text(hit, "FileName").mid(text(hit, "FileName").startsWith(QLatin1Char('/')) ? 1 : 0);
    }
    if (items.isEmpty()) {
        const QString refusal = mTrash ? tr("No items selected") : tr("Select file(s) to delete");
        showMessage(refusal);
        return refusal;
    }
    // Only a put back needs no second thought; the question names what the
    // ticks chose, which is what goes.
    if (operation == KVDeviceCommand::MoveToOriginal
        || mRestorePage->askQuestion(mView, QStringLiteral("deleteQuestion"),
                                     RemoteViewController::deleteQuestion(items, operation == KVDeviceCommand::DeleteFromTrash)))
        runTrashOperation(operation, items);
    // Empty also when the user answered the question with no: that is not a refusal.
    return {};
}

QJsonObject SearchViewController::shareRequestBody(const QVariantMap &userDetails, const QStringList &files, const QStringList &folders,
                                                   const QString &nickName, const QString &deviceId)
{
    return ShareLinkRequest::shareRequestBody(userDetails, files, folders, nickName, deviceId);
}

QString SearchViewController::shareCheckedHits()
{
    const QVariantMap user = mRestorePage->accountUserDetails();
    QString refusal;
    if (text(user, "EncType") == QLatin1String("PRIVATE"))
        refusal = tr("Your account has been configured with a private encryption key.\nFile/folder sharing is allowed only for a "
                     "default key account.");
    QStringList files;
    QStringList folders;
    for (const QVariant &value : std::as_const(mSearchResult)) {
        const QVariantMap hit = value.toMap();
        if (!hit.value(QStringLiteral("checked")).toBool())
            continue;
        QString path = withLeadingSlash(text(hit, "FileName"));
        if (!isFolderHit(hit)) {
            files << path;
        } else {
            // Folders go without a closing slash, so "/Docs/" is shared as "/Docs". The root alone
            // would become empty and is left out.
            while (path.endsWith(QLatin1Char('/')))
                path.chop(1);
            if (!path.isEmpty())
                folders << path;
        }
    }
    // The refusal about the private key, if set above, goes first, so the user sees one reason at
    // a time.
    if (refusal.isEmpty() && files.isEmpty() && folders.isEmpty())
        refusal = tr("Select file(s)/folder(s) to share");
    if (!refusal.isEmpty()) {
        mRestorePage->showNotice(mView, QStringLiteral("shareNotice"), refusal);
        return refusal;
    }
    const bool dedup = TRUtility::isDedupServer();
    ShareLinkRequest *share = ShareLinkRequest::start(user, files, folders, mRestorePage->restoreNickName(),
                                                      dedup ? mRestorePage->currentDeviceId() : QString(), this);
    // The answer comes later, after this method has returned an empty string. An empty page means
    // no link: nothing is opened, but shareAnswered is still emitted.
    connect(share, &ShareLinkRequest::answered, this, [this](const QString &page) {
        if (!page.isEmpty())
            mRestorePage->openServicePage(page);
        emit shareAnswered(page);
    });
    return {};
}

QString SearchViewController::deleteCheckedHits()
{
    return changeCheckedTrashItems(KVDeviceCommand::DeleteItems);
}

void SearchViewController::emptyTrash()
{
    // The single item "/" stands for the whole trash. runTrashOperation knows it by that and lists
    // the trash again from the start afterwards.
    if (mRestorePage->askQuestion(mView, QStringLiteral("emptyTrashQuestion"), RemoteViewController::emptyTrashQuestion()))
        runTrashOperation(KVDeviceCommand::DeleteFromTrash, {QStringLiteral("/")});
}

void SearchViewController::runTrashOperation(int operation, const QStringList &items)
{
    auto *run = new StovaDeleteController(mRestorePage->accountUserDetails(), this);
    run->setOperation(operation);
    if (TRUtility::isDedupServer())
        run->setDeviceId(mRestorePage->currentDeviceId());
    // Whether everything goes is worked out now and kept as a value, because the list of items
    // does not outlive this call.
    connect(run, &StovaDeleteController::deletionFinished, this,
            [this, operation, everything = items == QStringList{QStringLiteral("/")}](
                const QStringList &done, const QString &failure, StovaDeleteController *finished) {
                // The object is still inside its own signal here, so it may not be deleted at
                // once.
                finished->deleteLater();
                // Given up at sign-out or close: the page has let go of it;
                // the record keeps what the tool got done.
                if (finished->isCanceled()) {
                    mRestorePage->logOperation(RemoteViewController::operationName(operation), done.size(), failure);
                    return;
                }
                // The page shows what is there now: the items came off the
                // page shown, so the pages before it stand; an emptied trash
                // is listed again.
                reloadCurrentPage(everything);
                const QString outcome = operation == KVDeviceCommand::MoveToOriginal ? tr("Put back: %n item(s).", nullptr, int(done.size()))
                                        : operation == KVDeviceCommand::DeleteItems
                                            ? tr("Moved to the trash: %n item(s).", nullptr, int(done.size()))
                                            : tr("Deleted for good: %n item(s).", nullptr, int(done.size()));
                // Written after the reload, which clears this label when it runs the search anew.
                // A partial result names both sides, as in "Put back: 3 item(s). Not all:"
                // followed by the reason.
                showMessage(failure.isEmpty() ? outcome : outcome + QLatin1Char(' ') + tr("Not all: %1").arg(failure.trimmed()));
                mRestorePage->logOperation(RemoteViewController::operationName(operation), done.size(), failure);
                emit trashChanged(done, failure);
            });
    // The busy sign has no end of its own here: the search that the reload starts puts it out when
    // it finishes.
    startAnimation(operation == KVDeviceCommand::MoveToOriginal ? tr("Putting back…") : tr("Deleting…"));
    run->startDeletion(items);
}

// ================= restore and versions

QString SearchViewController::restoreCheckedHits()
{
    removeVersionView();
    QStringList chosen;
    QVariantList records;
    for (const QVariant &value : std::as_const(mSearchResult)) {
        const QVariantMap hit = value.toMap();
        if (!hit.value(QStringLiteral("checked")).toBool())
            continue;
        const QString path = withLeadingSlash(text(hit, "FileName"));
        const bool folder = isFolderHit(hit);
        QString bare = path;
        if (bare.endsWith(QLatin1Char('/')))
            bare.chop(1);
        // A file whose folder is ticked too comes with the folder.
        const QString parent = bare.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/');
        // Folders are noted with a closing slash, the form in which a file's parent is built. A
        // ticked "/Docs" is noted as "/Docs/"; "/Docs/a.txt" has the parent "/Docs/" and gets no
        // record of its own.
        chosen << (folder ? bare + QLatin1Char('/') : bare);
        if (!folder && chosen.contains(parent))
            continue;
        records.append(restoreRecordOfHit(hit));
    }
    if (mIsLocalSearch && isVolumeGone(mRestorePage->localRestoreSource())) {
        const QString refusal = tr("Unable to proceed as destination volume ejected.");
        mRestorePage->showNotice(mView, QStringLiteral("volumeEjectedNotice"), refusal);
        return refusal;
    }
    if (const QString refusal = mRestorePage->refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    // Comes after the tests for the drive and for a running restore, so those reasons are given
    // first even when nothing is ticked.
    if (records.isEmpty()) {
        const QString refusal = tr("Please select a file that you wish to restore.");
        mRestorePage->showNotice(mView, QStringLiteral("restoreSetNotice"), refusal);
        return refusal;
    }
    return startRestoreOfRecords(records);
}

QVariantMap SearchViewController::restoreRecordOfHit(const QVariantMap &hit)
{
    const bool folder = isFolderHit(hit);
    QString name = withLeadingSlash(text(hit, "FileName"));
    // One closing slash goes, but the root "/" stays whole. A folder's record has the size "0",
    // because its hit holds "-" in place of a number.
    if (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return {{QStringLiteral("FileName"), name},
            {QStringLiteral("FileType"), folder ? QStringLiteral("Folder") : QStringLiteral("File")},
            {QStringLiteral("fileSize"), folder ? QStringLiteral("0") : text(hit, "FileSize")}};
}

QString SearchViewController::restoreHitOfRow(int row)
{
    // The row's tick plays no part here: the menu restores the row it was opened on. A row out of
    // range, or one that may not be restored, starts nothing and gives no text.
    if (!mView || row < 0 || row >= mSearchResult.size() || !isRestorablePath(text(mSearchResult.at(row).toMap(), "FileName")))
        return {};
    removeVersionView();
    if (mIsLocalSearch && isVolumeGone(mRestorePage->localRestoreSource())) {
        const QString refusal = tr("Unable to proceed as destination volume ejected.");
        mRestorePage->showNotice(mView, QStringLiteral("volumeEjectedNotice"), refusal);
        return refusal;
    }
    if (const QString refusal = mRestorePage->refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    return startRestoreOfRecords({restoreRecordOfHit(mSearchResult.at(row).toMap())});
}

// An older account whose connection uses SSL fails this test, and restoresThroughStovaManager
// turns down older accounts, so such a restore goes to the restore page.
bool SearchViewController::restoresThroughOwnManager(bool olderAccount, bool ssl, const QVariantList &records, bool fromDrive)
{
    // A drive's hits come from the drive, never from the account online.
    return olderAccount && !ssl && !fromDrive && !records.isEmpty();
}

QString SearchViewController::startOlderAccountTransfer(const QVariantList &records)
{
    const QString account = mRestorePage->accountUserName();
    const QString folder = KVAppUser::homePath(QStringLiteral("UserFolder"), {account}) + QStringLiteral("/Operation/SearchRestore");
    // The folder has one fixed place for each account and is emptied before each run, so that
    // lists of an earlier restore are not read again. It must not be called while such a transfer
    // runs; startRestoreOfRecords tests for that first.
    QDir(folder).removeRecursively();
    QString refusal;
    if (!QDir().mkpath(folder)) {
        refusal = tr("The restore's folder %1 could not be made.").arg(folder);
    } else {
        mOlderAccountTransfer = std::make_unique<KVRBackupManager>(mRestorePage->accountUserDetails());
        // From here on the manager reports through the operationDid… methods of this class.
        mOlderAccountTransfer->setDelegate(this);
        mOlderAccountTransfer->setTravineExecutorPath(TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")));
        mOlderAccountTransfer->setOperationFolder(folder);
        // Despite the setter's name, what is passed is the folder the files are restored to.
        mOlderAccountTransfer->setBackupSourceFolder(mRestoreDestinationField->path());
        mOlderAccountTransfer->setFileFolderSetForOperation(records);
        mOlderAccountTransfer->setSearchRoad([page = mRestorePage](const QVariantMap &message) { page->sendToDaemon(message); });
        QString why;
        if (!mOlderAccountTransfer->startRestore(&why))
            refusal = tr("The restore could not start: %1").arg(why);
    }
    if (!refusal.isEmpty()) {
        // A manager that did not start is dropped on the spot, so that the next attempt is not
        // refused as a second transfer.
        mOlderAccountTransfer.reset();
        restoreEnded(refusal);
        mShownRefusal = refusal;
    }
    return refusal;
}

// The caller passes true for dedup on the trash page as well, so items in the trash go through the
// restore page whatever the user chose.
bool SearchViewController::restoresThroughStovaManager(bool chosen, bool olderAccount, bool dedup, const QVariantList &records,
                                                       bool fromDrive)
{
    return chosen && !olderAccount && !dedup && !fromDrive && !records.isEmpty();
}

QString SearchViewController::startStovaTransfer(const QVariantList &records)
{
    const QString account = mRestorePage->accountUserName();
    mStovaTransfer = std::make_unique<kavora::app::StovaBackupManager>(mRestorePage->accountUserDetails());
    kavora::app::StovaBackupManager *transfer = mStovaTransfer.get();
    transfer->setExecutorPath(TRLocalizedString(QStringLiteral("ExecuterPathStova")));
    transfer->setApplicationSupportFolder(KVAppUser::homePath(QStringLiteral("UserFolder"), {account}));
    transfer->setBackupSourceFolder(mRestoreDestinationField->path());
    transfer->setFileFolderSetForOperation(records);
    // Passing no manager tells operationDidStart that this transfer counts in percent from the
    // start. The connections are made before startRestore, so that an early signal is not lost.
    connect(transfer, &kavora::app::StovaBackupManager::restoreDidStart, this, [this] { operationDidStart(nullptr); });
    connect(transfer, &kavora::app::StovaBackupManager::progressReceived, this,
            [this](const QVariantMap &record) { operationDidReceiveData(record, nullptr); });
    connect(transfer, &kavora::app::StovaBackupManager::elapsedTimeChanged, this, &SearchViewController::operationElapsedTimeString);
    connect(transfer, &kavora::app::StovaBackupManager::restoreEnded, this, &SearchViewController::stovaTransferEnded);
    QString why;
    if (!transfer->startRestore(&why)) {
        mStovaTransfer.reset();
        const QString refusal = tr("The restore could not start: %1").arg(why);
        restoreEnded(refusal);
        // Remembered so that the message goes as soon as the user changes the destination folder.
        mShownRefusal = refusal;
        return refusal;
    }
    return {};
}

void SearchViewController::stopOwnTransfer()
{
    if (!mOlderAccountTransfer && !mStovaTransfer)
        return;
    if (mView) {
        // This is a request alone. The row stays, with its buttons off, until the manager reports
        // its end and endOwnTransfer hides it; operationDidStart turns the buttons on for the next
        // transfer.
        mView->mTransferStopButton->setEnabled(false);
        mView->mTransferPauseButton->setEnabled(false);
        mView->mTransferLabel->setText(tr("Stopping restore operation..."));
    }
    if (mOlderAccountTransfer)
        mOlderAccountTransfer->CancelBackupProcess();
    else
        mStovaTransfer->CancelBackupProcess();
}

void SearchViewController::stovaTransferEnded(int outcome, const QString &message)
{
    using Outcome = kavora::stova::StovaBackupManager::Outcome;
    kavora::app::StovaBackupManager *ended = mStovaTransfer.get();
    // The end may be told again after the manager was let go; there is then nothing left to
    // report.
    if (!ended)
        return;
    QString text;
    switch (Outcome(outcome)) {
    case Outcome::Done:
        text = tr("The restore finished: %n file(s) restored.", nullptr, ended->successCount());
        break;
    case Outcome::Cancelled:
        text = tr("The restore was stopped.");
        break;
    default:
        // A message without any failed file concerns the restore as a whole and is shown as it is.
        // Otherwise the text gives the number of failed files and the first reason, or the message
        // if there is no reason.
        text = !message.isEmpty() && ended->failures().isEmpty()
                   ? message
                   : tr("The restore ended with %n file(s) not restored: %1", nullptr, ended->failureCount())
                         .arg(ended->failures().isEmpty() ? message : ended->failures().first());
        break;
    }
    endOwnTransfer(OwnTransfer::Stova, text, Outcome(outcome) == Outcome::Done);
}

void SearchViewController::endOwnTransfer(OwnTransfer kind, const QString &text, bool success)
{
    // The manager goes once its callback has returned.
    const bool ended = kind == OwnTransfer::Stova ? mStovaTransfer != nullptr : mOlderAccountTransfer != nullptr;
    if (ended) {
        // The log reads its times and counts from the manager, so it must be written before the
        // manager is let go.
        logOwnTransfer(text, success);
        mOwnTransferLogged = false;
        if (kind == OwnTransfer::Stova)
            mStovaTransfer.release()->deleteLater();
        else
            mOlderAccountTransfer.release()->deleteLater();
    }
    if (mView) {
        mView->mTransferRow->hide();
        mView->mTransferPauseButton->hide();
        mView->mTransferPauseButton->setText(tr("Pause"));
    }
    restoreEnded(text);
    if (ended)
        emit ownTransferEnded();
}

// Writes the log while the transfer still exists. The flag it sets keeps endOwnTransfer from
// writing a second one if the end is reported later.
void SearchViewController::logOwnTransferAsStopped()
{
    logOwnTransfer(tr("The restore was stopped."), false);
}

void SearchViewController::logOwnTransfer(const QString &text, bool success)
{
    if (mOwnTransferLogged)
        return;
    // The two managers are separate types that offer the same counters, hence a generic lambda.
    // Their lists of lines come from different methods and are passed in.
    const auto write = [&](const auto &transfer, const QStringList &lines) {
        writeTransferSessionLog(transfer.startTime(), transfer.filesConsidered(), transfer.successCount(), transfer.failureCount(), lines,
                                text, success);
    };
    if (mStovaTransfer)
        write(*mStovaTransfer, mStovaTransfer->failures());
    else if (mOlderAccountTransfer)
        write(*mOlderAccountTransfer, mOlderAccountTransfer->sessionLogLines());
    else
        return;
    mOwnTransferLogged = true;
}

bool SearchViewController::ownTransferPaused() const
{
    if (mStovaTransfer)
        return mStovaTransfer->isPaused();
    return mOlderAccountTransfer && mOlderAccountTransfer->mPauseState();
}

void SearchViewController::operationDidStart(KVRBackupManager *manager)
{
    if (!mView)
        return;
    // A transfer may already be on hold when its start is reported; label and button then show
    // that from the beginning.
    const bool paused = ownTransferPaused();
    // The two-engine manager tells when its lists are all written; the
    // storage-service account's manager knows its whole from the start.
    mView->mTransferProgress->setRange(0, manager ? 0 : 100);
    mView->mTransferProgress->setValue(0);
    mView->mTransferProgress->resetFormat();
    mView->mTransferLabel->setText(paused ? tr("Restore paused") : tr("Restoring…"));
    mView->mTransferElapsedLabel->setText(QStringLiteral("00:00:00"));
    mView->mTransferStopButton->setEnabled(true);
    mView->mTransferPauseButton->setEnabled(true);
    mView->mTransferPauseButton->setText(paused ? tr("Resume") : tr("Pause"));
    mView->mTransferPauseButton->show();
    mView->mTransferRow->show();
}

void SearchViewController::operationDidFinishFileListGeneration(qint64 totalBytes)
{
    if (!mView)
        return;
    mView->mTransferProgress->setRange(0, 100);
    mView->mTransferProgress->setValue(0);
    // arg() fills in the size alone and leaves "%p%" for the progress bar, which puts the
    // percentage there each time it paints.
    mView->mTransferProgress->setFormat(tr("%p% of %1").arg(TRUtility::formatedFileSizeAsString(totalBytes)));
}

void SearchViewController::operationDidReceiveData(const QVariantMap &record, KVRBackupManager *)
{
    if (!mView)
        return;
    // A maximum of 0 is the busy state before the lists are written, when a percentage would mean
    // nothing.
    if (mView->mTransferProgress->maximum() > 0)
        mView->mTransferProgress->setValue(std::clamp(text(record, "percentage").toInt(), 0, 100));
    // Records may still come in while the transfer is on hold. The bar follows them, but the label
    // goes on saying that the restore is paused.
    if (ownTransferPaused())
        return;
    const QString file = RestoreTreeModel::displayName(text(record, "filename").section(QLatin1Char('/'), -1));
    mView->mTransferLabel->setText(record.contains(QStringLiteral("transferSpeed"))
                                       ? tr("Restoring %1 (%2, %3)").arg(file, text(record, "transferSpeed"), text(record, "speed"))
                                       : tr("Restoring %1").arg(file));
}

void SearchViewController::operationElapsedTimeString(const QString &elapsed)
{
    if (mView)
        mView->mTransferElapsedLabel->setText(elapsed);
}

void SearchViewController::operationDidFinishSuccessfully(KVRBackupManager *manager)
{
    endOwnTransfer(OwnTransfer::OlderAccount, tr("The restore finished: %n file(s) restored.", nullptr, manager->successCount()), true);
}

void SearchViewController::operationDidFailWithError(const QString &message, KVRBackupManager *manager)
{
    const QString reasons = manager->engineErrors().trimmed();
    // kFailedItemsText is a fixed mark for a run that ended with failed files. It is replaced by
    // their number and the first line of the engine's errors; any other message is shown as it
    // came.
    endOwnTransfer(OwnTransfer::OlderAccount, message == QLatin1String(KVRBackupManager::kFailedItemsText)
                                                  ? tr("The restore ended with %n file(s) not restored: %1", nullptr, manager->failureCount())
                                                        .arg(reasons.section(QLatin1Char('\n'), 0, 0))
                                                  : message);
}

void SearchViewController::operationDidCancel(KVRBackupManager *)
{
    endOwnTransfer(OwnTransfer::OlderAccount, tr("The restore was stopped."));
}

QString SearchViewController::startRestoreOfRecords(const QVariantList &records)
{
    // The managers are single members, so a second transfer would replace the one that runs.
    if (mOlderAccountTransfer || mStovaTransfer) {
        const QString refusal = tr("Unable to proceed as another instance of the restore operation is underway.");
        mRestorePage->showNotice(mView, QStringLiteral("restoreRunningNotice"), refusal, tr("Restore in progress"));
        return refusal;
    }
    // The application's own managers: an older account's on the direct
    // road, a storage-service account's when the user chose it.
    const bool older =
        restoresThroughOwnManager(mRestorePage->isOlderAccount() && !mTrash, KVRBackupManager::shouldEnableSSL(), records, mIsLocalSearch);
    if (older || restoresThroughStovaManager(KVAppSettings::restoresSearchHitsHere(), mRestorePage->isOlderAccount(),
                                             TRUtility::isDedupServer() || mTrash, records, mIsLocalSearch)) {
        mRestorePage->setRestoreDestination(mRestoreDestinationField->path());
        // Tested before the button starts to wait and before a manager is made, so a refused
        // folder leaves nothing to undo.
        if (const QString refusal = RemoteViewController::destinationRefusal(mRestoreDestinationField->path()); !refusal.isEmpty()) {
            restoreEnded(refusal);
            mShownRefusal = refusal;
            return refusal;
        }
        // Has to come before the start: a start that fails calls restoreEnded, which must have the
        // last word on the button and the message.
        setRestoreButtonWaiting(true);
        showMessage(tr("Restoring %1 %2…").arg(records.size()).arg(records.size() < 2 ? tr("item") : tr("items")));
        return older ? startOlderAccountTransfer(records) : startStovaTransfer(records);
    }
    mRestorePage->setRestoreDestination(mRestoreDestinationField->path());
    setRestoreButtonWaiting(true);
    showMessage(tr("Restoring %1 %2…").arg(records.size()).arg(records.size() < 2 ? tr("item") : tr("items")));
    // The trash's items come back from the trash, a local search's from the
    // backup it searched (11), the account's hits from the account (4).
    const int detailedType = mTrash ? 3 : mIsLocalSearch ? 11 : 4;
    const QString refusal = mRestorePage->restoreRecords(records, detailedType, this);
    if (!refusal.isEmpty())
        restoreEnded(refusal);
    // Also stored when it is empty, so that a refusal of an earlier attempt is forgotten once a
    // restore has begun.
    mShownRefusal = refusal;
    return refusal;
}

QString SearchViewController::showVersionsOfChosenFile()
{
    // Every other button of the page acts on the ticked hits: so does this
    // one; with nothing ticked, the highlighted row is the file.
    QList<int> ticked;
    for (int row = 0; row < mSearchResult.size(); ++row)
        if (mSearchResult.at(row).toMap().value(QStringLiteral("checked")).toBool())
            ticked << row;
    // One tick names the file, no tick means the current row, and several give -1. The current row
    // is itself -1 when no row was chosen, which ends in the refusal below.
    const int row = ticked.size() == 1 ? ticked.first() : ticked.isEmpty() ? mView->mTableView->currentIndex().row() : -1;
    QString refusal;
    if (ticked.size() > 1)
        refusal = tr("Versions are shown for one file at a time: tick only the file whose versions you want.");
    else if (row < 0 || row >= mSearchResult.size() || isFolderHit(mSearchResult.at(row).toMap()))
        refusal = tr("Tick a file (not a folder) to see its versions.");
    if (!refusal.isEmpty()) {
        showMessage(refusal);
        return refusal;
    }
    showVersionsOfRow(row);
    return {};
}

void SearchViewController::showVersionsOfRow(int row)
{
    if (!mView || row < 0 || row >= mSearchResult.size())
        return;
    const QVariantMap hit = mSearchResult.at(row).toMap();
    if (isFolderHit(hit))
        return;
    mVersionViewController->view()->show();
    const int height = mView->mSplitView->height();
    // In a splitter 600 high the hits get 380 and the versions 220. Below 340 the hits still ask
    // for 120, and the splitter shares out the height it has.
    mView->mSplitView->setSizes({std::max(height - 220, 120), 220});
    mVersionViewController->setIsLocalDiskOperation(mIsLocalSearch);
    if (mIsLocalSearch) {
        showLocalVersionsOfHit(hit);
        return;
    }
    // Marks the panel as holding an online file's versions: a drive's answer that comes late is
    // dropped, and the restore button takes the account's road.
    mLocalVersionHit.clear();
    mVersionViewController->listVersions(withLeadingSlash(text(hit, "FileName")), mRestorePage->accountUserDetails(),
                                         TRUtility::isDedupServer() ? mRestorePage->currentDeviceId() : QString(),
                                         TRUtility::isDedupServer());
}

void SearchViewController::removeVersionView()
{
    // Hides the panel and no more: its list and mLocalVersionHit stay. There is no panel before
    // makeView has run.
    if (mVersionViewController->view())
        mVersionViewController->view()->hide();
}

void SearchViewController::showLocalVersionsOfHit(const QVariantMap &hit)
{
    const QString drive = mRestorePage->localRestoreSource();
    // The old list goes first, so that the versions of the last file are not shown under the new
    // one while the drive is read.
    mVersionViewController->removeAllVersionsArray();
    if (isVolumeGone(drive)) {
        mLocalVersionHit.clear();
        mVersionViewController->setHiddenVersionHistoryProgress(true);
        mRestorePage->showNotice(mView, QStringLiteral("volumeEjectedNotice"), tr("Unable to proceed as destination volume ejected."));
        return;
    }
    // Set before the request, because didReceiveLocalVersionsAnswer drops answers while this is
    // empty.
    mLocalVersionHit = hit;
    mVersionViewController->listLocalVersions(withLeadingSlash(text(hit, "FileName")), drive, mRestorePage->accountUserDetails(),
                                              [this](const QVariantMap &message) { mRestorePage->sendToDaemon(message); });
}

// The drive keeps one copy of a file, and the versions it lists are that
// copy's: restoring the chosen one is the hit's own restore from the drive.
QString SearchViewController::restoreLocalVersion()
{
    QString refusal;
    if (!mVersionViewController->isVersionTableRowSelected())
        refusal = tr("Choose the version to restore in the list of versions first.");
    else if (isVolumeGone(mRestorePage->localRestoreSource()))
        refusal = tr("Unable to proceed as destination volume ejected.");
    if (!refusal.isEmpty()) {
        showMessage(refusal);
        return refusal;
    }
    if (refusal = mRestorePage->refuseWhileRestoreRuns(mView); !refusal.isEmpty())
        return refusal;
    const QVariantMap hit = mLocalVersionHit;
    removeVersionView();
    // The record is made from the hit, as for its own restore: the selected row is required but is
    // not passed on.
    return startRestoreOfRecords({restoreRecordOfHit(hit)});
}

void SearchViewController::writeTransferSessionLog(const QDateTime &start, qint64 considered, int restored, int failed,
                                                   const QStringList &lines, const QString &message, bool success)
{
    KVRRestoreSessionLog::Summary summary;
    summary.start = start;
    // The end is the time of this call, so the log has to be written when the transfer ends and
    // not later.
    summary.end = QDateTime::currentDateTime();
    summary.considered = considered;
    summary.restored = restored;
    summary.failed = failed;
    // The field exists once makeView has run; without it the destination stays empty.
    summary.destination = mRestoreDestinationField ? mRestoreDestinationField->path() : QString();
    summary.outcome = message;
    summary.success = success;
    QString error;
    const QString log = KVRRestoreSessionLog::write(KVAppUser::homePath(QStringLiteral("SessionLogsNewFolderPath")), summary, lines, &error);
    if (log.isEmpty())
        KVAppTrace::log(QStringLiteral("The restore's session log was not written: %1").arg(error));
    // Recorded even when the log file could not be written. The path is then empty, and the reason
    // goes to the trace.
    mRestorePage->recordSessionLog(KVRRestoreSessionLog::recordDetails(summary, log));
}
