/*
 * Runs the exclusion section: it loads an account's exclusions into two row lists, shows them in
 * the tables and writes them back on request. The row lists hold the truth, and row i of a table
 * is entry i of its list. An edit changes the list first, then the table is refilled where needed
 * and the change is announced through changed(). Nothing reaches the settings file before
 * saveExcludePreference(). While mFilling is set, signals from the widgets are not taken for
 * edits. Changes reported by the backup tree arrive as notifications and either trigger a reload
 * or are merged into unsaved edits.
 */
#include "CommonSources/SettingsPanes/ExcludeViewController.h"

#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Platform/DistributedNotificationCenter.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/SettingsPanes/AccountSettingsFile.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>

namespace {

// The first key holds a Boolean; the other exclusion keys each hold a map from a path or name to
// its state.
const QString kHiddenKey = QStringLiteral("enableExcludeHiddenFilesKey");
const QString kSystemKey = QStringLiteral("Default Exclusion");
const QString kProfileKey = QStringLiteral("User Profile Default Exclusion");
const QString kUserKey = QStringLiteral("User specified Exclusion");
const QString kPartialKey = QStringLiteral("Partial File Exclusion");
const QString kLockText = QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");

QString settingsPath()
{
    return KVAppUser::homePath(QStringLiteral("AppDefaultSettings"));
}

// Stored states are integers or, where seeded, Booleans.
int stateOf(const QVariant &value)
{
    return value.toBool() ? 1 : 0;
}

// Adds the entries in key order and tags each with its group, which later decides the key it is
// saved under.
void appendRows(QList<ExcludeViewController::Row> &rows, const QVariantMap &entries, ExcludeViewController::Group group)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        rows.append({it.key(), stateOf(it.value()), group});
}

// The reverse of appendRows for the given groups. Rows that are switched off are kept with state 0
// and not left out, so they are still listed after the next load.
QVariantMap entriesOf(const QList<ExcludeViewController::Row> &rows, std::initializer_list<ExcludeViewController::Group> groups)
{
    QVariantMap entries;
    for (const auto &row : rows)
        if (std::find(groups.begin(), groups.end(), row.group) != groups.end())
            entries.insert(row.name, row.state);
    return entries;
}

// Asks the file system, so a path that does not exist at the moment counts as a file.
bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace

ExcludeViewController::ExcludeViewController(QObject *parent) : QObject(parent), mView(new ExcludeView)
{
    ExcludeView *v = mView;
    connect(v->addToExclusionListButton, &QPushButton::clicked, this, &ExcludeViewController::addFilesToExclusionList);
    connect(v->removeFromExclusionListButton, &QPushButton::clicked, this, &ExcludeViewController::removeSelected);
    connect(v->removeFromPartialExclusionListButton, &QPushButton::clicked, this, &ExcludeViewController::removeSelected);
    // The text stays in the field when it is refused, so that the user can correct it.
    connect(v->addToPartialExclusionListButton, &QPushButton::clicked, this, [this] {
        if (addPartialPathToExclusionList(mView->mPartialNameField->text()))
            mView->mPartialNameField->clear();
    });
    // Goes through the button, so that Return does nothing while the button is disabled.
    connect(v->mPartialNameField, &QLineEdit::returnPressed, v->addToPartialExclusionListButton, &QPushButton::click);
    connect(v->excludeCheckbox, &QCheckBox::toggled, this, [this] { markChanged(); });
    connect(v->mExcludeFilesTableView, &QTableWidget::itemSelectionChanged, this, &ExcludeViewController::updateRemoveButtons);
    connect(v->mPartialExcludeListTableView, &QTableWidget::itemSelectionChanged, this, &ExcludeViewController::updateRemoveButtons);
    // The signal names only the item that changed, so toggled() has to work out whether its check
    // box is what changed.
    connect(v->mExcludeFilesTableView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        toggled(mView->mExcludeFilesTableView, mExcludeFileDataSource, item->row());
    });
    connect(v->mPartialExcludeListTableView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        toggled(mView->mPartialExcludeListTableView, mPartialExcludeRows, item->row());
    });
    // The token is kept for the destructor, because the callback captures this object.
    mTreeObserver = DistributedNotificationCenter::defaultCenter()->addObserver(
        TRLocalizedString(QStringLiteral("AddRemoveFileToExclude")),
        [this](const QString &, const QString &, const QVariantMap &change) { addRemoveFileToExclude(change); });
}

// Without this, a notification arriving later would call into a deleted controller.
ExcludeViewController::~ExcludeViewController()
{
    DistributedNotificationCenter::defaultCenter()->removeObserver(mTreeObserver);
}

// Handles a path that was excluded or included again in the backup tree. With no unsaved edits the
// file is simply read again; otherwise only the reported change is merged, since a reload would
// discard what the user has edited.
void ExcludeViewController::addRemoveFileToExclude(const QVariantMap &change)
{
    // The test for an empty account also stops a notification without a user name from matching
    // before any account is loaded.
    if (mAccount.isEmpty() || change.value(QStringLiteral("UserName")).toString() != mAccount)
        return;
    if (!mIsExcludeSettingChanged) {
        loadExcludeSet(mAccount);
        return;
    }
    if (const QString added = change.value(QStringLiteral("add")).toString(); !added.isEmpty()) {
        addToExclusionList({added});
        return;
    }
    // Cleaned in the same way as paths added here, so that a trailing slash does not prevent a
    // match.
    const QString removed = QDir::cleanPath(change.value(QStringLiteral("remove")).toString());
    for (Row &row : mExcludeFileDataSource) {
        // The tree keeps a path it no longer excludes, switched off.
        if (row.group != SystemDefault && row.name == removed)
            row.state = 0;
    }
    fillList(mView->mExcludeFilesTableView, mExcludeFileDataSource);
}

// Name fragments that loadExcludeSet() adds whenever the settings lack them, and that
// removeSelected() refuses to delete; they can only be switched off.
QStringList ExcludeViewController::partialDefaults()
{
    const QString name = TRLocalizedString(QStringLiteral("ApplicationName"));
    return {name + QStringLiteral("forMac"), name + QStringLiteral("-Sync"), QStringLiteral("Zozor-Overi"), QStringLiteral(".previous"),
            name + QStringLiteral("Local"), name + QStringLiteral(" Downloads"), QStringLiteral("Backups.backupdb")};
}

// Replaces everything shown with the stored state of the account and drops unsaved edits. An
// account without an entry gets an empty path list, the default name fragments switched on and the
// hidden-files box checked.
void ExcludeViewController::loadExcludeSet(const QString &account)
{
    mAccount = account;
    const QVariantMap settings = PropertyList::readFile(settingsPath()).toMap().value(account).toMap();
    // Remembers which default groups the file has, so that saving does not create a group that was
    // not there.
    mHadSystemDefaults = settings.contains(kSystemKey);
    mHadProfileDefaults = settings.contains(kProfileKey);
    mExcludeFileDataSource.clear();
    appendRows(mExcludeFileDataSource, settings.value(kSystemKey).toMap(), SystemDefault);
    appendRows(mExcludeFileDataSource, settings.value(kProfileKey).toMap(), ProfileDefault);
    appendRows(mExcludeFileDataSource, settings.value(kUserKey).toMap(), UserPath);
    // Folders before files; otherwise as stored.
    std::stable_sort(mExcludeFileDataSource.begin(), mExcludeFileDataSource.end(),
                     [](const Row &a, const Row &b) { return isFolder(a.name) && !isFolder(b.name); });

    const QStringList defaults = partialDefaults();
    mPartialExcludeRows.clear();
    const QVariantMap partial = settings.value(kPartialKey).toMap();
    for (auto it = partial.cbegin(); it != partial.cend(); ++it)
        mPartialExcludeRows.append({it.key(), stateOf(it.value()), defaults.contains(it.key()) ? PartialDefault : PartialName});
    // Only absent defaults are added. One stored with state 0 is already listed and stays off.
    for (const QString &name : defaults) {
        const bool listed = std::any_of(mPartialExcludeRows.cbegin(), mPartialExcludeRows.cend(),
                                        [&](const Row &row) { return row.name == name; });
        if (!listed)
            mPartialExcludeRows.append({name, 1, PartialDefault});
    }
    // Setting the box emits toggled, which would otherwise count as an edit by the user.
    mFilling = true;
    mView->excludeCheckbox->setChecked(settings.value(kHiddenKey, true).toBool());
    mFilling = false;
    // Must come before the lists are filled, because fillList() uses the lock to decide whether
    // the boxes can be clicked.
    mLocked = BackupSetFiles::isLockedByAdministrator(account, QStringLiteral("exclude"));
    fillLists();
    applyLock();
    // Comes last, when rows and widgets both match the file.
    mIsExcludeSettingChanged = false;
}

// Redraws from the rows in memory without reading the file, so unsaved edits survive.
void ExcludeViewController::loadTableViews()
{
    fillLists();
    for (QTableWidget *table : {mView->mExcludeFilesTableView, mView->mPartialExcludeListTableView}) {
        table->clearSelection();
        // Clearing the selection leaves the current row in place, so it is reset separately.
        table->setCurrentIndex(QModelIndex());
    }
    applyLock();
}

void ExcludeViewController::fillLists()
{
    fillList(mView->mExcludeFilesTableView, mExcludeFileDataSource);

    fillList(mView->mPartialExcludeListTableView, mPartialExcludeRows);
}

// Rebuilds a table from its rows. The flag is simply cleared at the end and not restored, so a
// caller that sets it around this call would lose its protection.
void ExcludeViewController::fillList(QTableWidget *table, const QList<Row> &rows)
{
    mFilling = true;
    table->setRowCount(int(rows.size()));
    // Depends on the path rows whichever table is being filled, as the hint belongs to the path
    // list alone.
    mView->mNoPathHint->setHidden(!mExcludeFileDataSource.isEmpty());
    for (int i = 0; i < rows.size(); ++i) {
        auto *state = new QTableWidgetItem;
        // Under the lock the box still shows its state but cannot be clicked, and the row can
        // still be selected.
        state->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (mLocked ? Qt::NoItemFlags : Qt::ItemIsUserCheckable));
        state->setCheckState(rows.at(i).state ? Qt::Checked : Qt::Unchecked);
        table->setItem(i, 0, state);
        auto *name = new QTableWidgetItem(rows.at(i).name);
        name->setToolTip(rows.at(i).name);
        table->setItem(i, 1, name);
    }
    mFilling = false;
}

// Carries a clicked check box over into the rows; these must be the list the table was filled
// from. If the state is the same, something else about the item changed and no edit is recorded.
void ExcludeViewController::toggled(QTableWidget *table, QList<Row> &rows, int row)
{
    if (mFilling || row < 0 || row >= rows.size())
        return;
    const int state = table->item(row, 0)->checkState() == Qt::Checked ? 1 : 0;
    if (rows[row].state == state)
        return;
    rows[row].state = state;
    markChanged();
}

void ExcludeViewController::addFilesToExclusionList()
{
    const QStringList paths = QFileDialog::getOpenFileNames(mView, TRLocalizedString(QStringLiteral("Choose what to exclude")),
                                                            QDir::homePath());
    // A cancelled dialog returns no paths and must not mark the settings as changed.
    if (!paths.isEmpty())
        addToExclusionList(paths);
}

// Adds paths or switches listed ones on again. With "/data/docs" listed, adding "/Data/Docs/" is
// cleaned to "/Data/Docs", matches regardless of case and sets the existing row to 1; the row
// keeps its name and group. New paths go to the end, and folders move ahead of files only at the
// next load.
void ExcludeViewController::addToExclusionList(const QStringList &paths)
{
    if (mLocked)
        return;
    for (const QString &given : paths) {
        const QString path = QDir::cleanPath(given);
        const auto listed = std::find_if(mExcludeFileDataSource.begin(), mExcludeFileDataSource.end(),
                                         [&](const Row &row) { return row.name.compare(path, Qt::CaseInsensitive) == 0; });
        if (listed != mExcludeFileDataSource.end())
            listed->state = 1;
        else
            mExcludeFileDataSource.append({path, 1, UserPath});
    }
    fillList(mView->mExcludeFilesTableView, mExcludeFileDataSource);
    markChanged();
}

// Returns true only if a row was added. Blank text, a name already listed and a locked setting are
// refused. Case matters here: ".Cache" and ".cache" are two entries.
bool ExcludeViewController::addPartialPathToExclusionList(const QString &text)
{
    const QString name = text.trimmed();
    const bool listed = std::any_of(mPartialExcludeRows.cbegin(), mPartialExcludeRows.cend(),
                                    [&](const Row &row) { return row.name == name; });
    if (mLocked || name.isEmpty() || listed)
        return false;
    mPartialExcludeRows.append({name, 1, PartialName});
    fillList(mView->mPartialExcludeListTableView, mPartialExcludeRows);
    markChanged();
    return true;
}

// Serves both Remove buttons; the visible page decides which list is meant. The table's row number
// is used directly as an index into the rows, which works because the two are kept in the same
// order.
void ExcludeViewController::removeSelected()
{
    const bool partial = mView->mLists->currentIndex() == 1;
    QTableWidget *table = partial ? mView->mPartialExcludeListTableView : mView->mExcludeFilesTableView;
    QList<Row> &rows = partial ? mPartialExcludeRows : mExcludeFileDataSource;
    const int row = table->currentRow();
    if (mLocked || row < 0 || row >= rows.size() || rows.at(row).group == PartialDefault)
        return;
    rows.removeAt(row);
    fillList(table, rows);
    // After the refill another entry may have moved into the removed row's place. Dropping the
    // selection disables the Remove button, so a second click cannot delete that entry
    // unintentionally.
    table->clearSelection();
    updateRemoveButtons();
    markChanged();
}

// Writes the rows back under the keys of their groups. The reason pointer must not be null, as it
// is written to directly when no account is loaded. After a failure the edits remain pending, so
// saving can be tried again.
bool ExcludeViewController::saveExcludePreference(QString *reason)
{
    if (mAccount.isEmpty()) {
        *reason = TRLocalizedString(QStringLiteral("No account is signed in."));
        return false;
    }
    // The callback receives the account's dictionary as just read under the file's lock and
    // replaces only the exclusion keys, so other settings stored meanwhile are kept.
    const bool stored = AccountSettingsFile::update(settingsPath(), mAccount, [this](QVariantMap &settings) {
        settings.insert(kHiddenKey, mView->excludeCheckbox->isChecked());
        if (mHadSystemDefaults)
            settings.insert(kSystemKey, entriesOf(mExcludeFileDataSource, {SystemDefault}));
        if (mHadProfileDefaults)
            settings.insert(kProfileKey, entriesOf(mExcludeFileDataSource, {ProfileDefault}));
        settings.insert(kUserKey, entriesOf(mExcludeFileDataSource, {UserPath}));
        // Default fragments are saved with the user's own, which is how a default that was
        // switched off stays off.
        settings.insert(kPartialKey, entriesOf(mPartialExcludeRows, {PartialDefault, PartialName}));
    }, reason);
    if (!stored)
        return false;
    mIsExcludeSettingChanged = false;
    // The application's backup tree shows the saved exclusions at once.
    DistributedNotificationCenter::defaultCenter()->postNotificationName(
        TRLocalizedString(QStringLiteral("MainAppAddRemoveFileToExclude")), QString(), {{QStringLiteral("UserName"), mAccount}});
    return true;
}

// Remove acts on a selected row that is not built in, while no lock holds.
void ExcludeViewController::updateRemoveButtons()
{
    // A table can have a current row with nothing selected, so the selection is tested first and
    // -1 stands for no usable row.
    ExcludeView *v = mView;
    const int path = v->mExcludeFilesTableView->selectionModel()->hasSelection() ? v->mExcludeFilesTableView->currentRow() : -1;
    const int partial =
        v->mPartialExcludeListTableView->selectionModel()->hasSelection() ? v->mPartialExcludeListTableView->currentRow() : -1;
    v->removeFromExclusionListButton->setEnabled(!mLocked && path >= 0 && path < mExcludeFileDataSource.size());
    v->removeFromPartialExclusionListButton->setEnabled(!mLocked && partial >= 0 && partial < mPartialExcludeRows.size()
                                                        && mPartialExcludeRows.at(partial).group != PartialDefault);
}

// Each edit passes through here. The flag makes addRemoveFileToExclude() merge instead of reload
// until the next save or load.
void ExcludeViewController::markChanged()
{
    if (mFilling)
        return;
    mIsExcludeSettingChanged = true;
    emit changed();
}

// Shows or lifts the administrator's lock. The radio buttons and tables are left enabled, so
// locked exclusions can still be read.
void ExcludeViewController::applyLock()
{
    ExcludeView *v = mView;
    for (QWidget *control : {static_cast<QWidget *>(v->addToExclusionListButton), static_cast<QWidget *>(v->removeFromExclusionListButton),
                             static_cast<QWidget *>(v->addToPartialExclusionListButton),
                             static_cast<QWidget *>(v->removeFromPartialExclusionListButton), static_cast<QWidget *>(v->mPartialNameField),
                             static_cast<QWidget *>(v->excludeCheckbox)}) {
        control->setEnabled(!mLocked);
        control->setToolTip(mLocked ? TRLocalizedString(kLockText) : QString());
    }
    // Must follow the loop, which enables both Remove buttons whenever there is no lock, even with
    // nothing selected.
    updateRemoveButtons();
    v->excludeLockIcon->setVisible(mLocked);
    v->excludeLockIcon->setToolTip(mLocked ? TRLocalizedString(kLockText) : QString());
}
