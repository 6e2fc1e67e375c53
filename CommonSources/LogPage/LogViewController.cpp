#include "CommonSources/LogPage/LogViewController.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/Utility/KVDisplayFormat.h"
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/Utility/ArchiveHelper.h"
#include "CommonSources/LogPage/LogManager.h"
#include "CommonSources/LogPage/LogParseOperation.h"
#include "CommonSources/LogPage/LogView.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDefaults.h"

#include <QComboBox>
#include <QColor>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QDesktopServices>
#include <QFileDialog>
#include <QSet>
#include <QStandardPaths>
#include <QPushButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>

namespace LogParseOperation = kavora::app::LogParseOperation;

namespace {

const QLatin1String kLogsFrom("logsFrom");

// The start time of a record; invalid when its text is no session time.
QDateTime sessionMoment(const QString &text)
{
    const QString trimmed = text.trimmed().toUpper();
    const QDateTime moment = QDateTime::fromString(trimmed, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    if (moment.isValid())
        return moment;
    const QDateTime twelveHours = QDateTime::fromString(trimmed, QStringLiteral("MM-dd-yyyy hh:mm:ss AP"));
    // The archive of earlier versions writes "Dec 01, 2026 09:15:00 AM".
    return twelveHours.isValid() ? twelveHours : QLocale::c().toDateTime(text.trimmed(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
}

// Whether the logs of a folder were ever converted: the current folder's,
// and the archive's apart, so that converting the one (often empty) never
// keeps the other from being converted.
const QLatin1String kOnlyOnce("onlyonce");
const QLatin1String kOnlyOnceArchive("onlyonceArchive");

// Where the entries of each operation of an old session-logs folder go.
const std::pair<const char *, const char *> kOldLogFolders[] = {
    {"Backup", "Backup"},   {"Restore", "Restore"},           {"Delete", "Delete"}, {"Automatic_Sync", "Archive Cleanup"},
    {"Rename", "Rename"},   {"Schedule", "Backup"},           {"LOGXML", "LOGXML"}, {"Archive Cleanup", "Archive Cleanup"},
    {"Sync", "Sync"}};

// The summary's phrases whose "Click here" leads to a page, and the page.
const QLatin1String kPageScheme("kavora-page");
const std::pair<const char *, const char *> kSummaryLinks[] = {{"Click here to view excluded files / folders", "Preferences"},
                                                               {"Click here to edit the cut-off time", "Scheduler"}};

// The running-row slots: the operation code of each, and the kind's name
// (as a notice without a code names it, and as it is kept when the daemon
// is lost).
const std::pair<const char *, const char *> kProgressSlotKinds[] = {
    {"1", "Backup"}, {"3", "Restore"}, {"2", "Schedule Backup"}, {"11", "Schedule Restore"}, {"13", "Local Backup"}, {"15", "Local Restore"}};

} // namespace

LogViewController::LogViewController(QObject *parent) : QObject(parent), mView(new LogView)
{
    const std::pair<const char *, int> periods[] = {
        {"Last week", LastWeek}, {"Last two weeks", LastTwoWeeks}, {"Last month", LastMonth}, {"All logs", Everything}, {"Archived logs", Archive}};
    for (const auto &[title, value] : periods)
        mView->mPopupButton->addItem(tr(title), value);
    mView->mKindPopupButton->addItem(tr("All operations"), QString());
    for (const char *kind : {"Backup", "Restore", "Continuous Data Protection", "Sync", "Archive Cleanup",
                             "Local Backup", "Local Restore", "Delete", "Rename"})
        mView->mKindPopupButton->addItem(tr(kind), QLatin1String(kind));
    connect(mView->mPopupButton, &QComboBox::activated, this,
            [this](int index) { sortLogs(mView->mPopupButton->itemData(index).toInt()); });
    connect(mView->mKindPopupButton, &QComboBox::currentIndexChanged, this, &LogViewController::reloadTable);
    connect(mView->mTableView, &QTableWidget::itemSelectionChanged, this, &LogViewController::tableViewSelectionChanged);
    connect(mView->mDeleteButton, &QPushButton::clicked, this, &LogViewController::deleteSelectedItems);
    // The list's own menu: the row under the pointer, or all rows shown.
    mView->mTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mView->mTableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(mView->mTableView);
        const int row = mView->mTableView->rowAt(at.y());
        QAction *deleteRow = menu.addAction(tr("Delete"));
        deleteRow->setEnabled(row >= 0);
        QAction *exportRow = menu.addAction(tr("Export…"));
        exportRow->setEnabled(row >= 0);
        QAction *deleteAll = menu.addAction(tr("Delete All"));
        deleteAll->setEnabled(!mShown.isEmpty());
        if (row >= 0)
            mView->mTableView->selectRow(row);
        QAction *chosen = menu.exec(mView->mTableView->viewport()->mapToGlobal(at));
        if (chosen == deleteRow)
            deleteSelectedItems();
        else if (chosen == exportRow)
            archiveSelectedLog();
        else if (chosen == deleteAll)
            deleteAllItems();
    });
    // The summary's own links lead to pages of this program; a file opens
    // in the desktop's program for it.
    mView->mSummaryView->setOpenLinks(false);
    connect(mView->mSummaryView, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.scheme() == kPageScheme)
            emit pageLinkClicked(url.path());
        else
            QDesktopServices::openUrl(url);
    });
    mConfirm = [this](const QString &question) {
        AlertPaneWindowController alert(tr("Yes"), tr("No"), QString(), nullptr, mView);
        return alert.displayMessage(question, TRLocalizedString(QStringLiteral("ApplicationFullName")), true) == 1;
    };
    connect(mView->mExportButton, &QPushButton::clicked, this, &LogViewController::archiveSelectedLog);
    mChooseFolder = [this] {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        return QFileDialog::getExistingDirectory(mView, tr("Export logs"), QFileInfo(desktop).isDir() ? desktop : QDir::homePath());
    };
    mRefuseFolder = [this](const QString &title, const QString &text) {
        AlertPaneWindowController alert(tr("Select another"), tr("OK"), QString(), nullptr, mView);
        return alert.displayMessage(text, title, true) == 1;
    };
    // Entries an earlier version left loose in the current folder join
    // their operation's folder.
    const QString sessions = QFileInfo(LogManager::currentLogsPath()).absolutePath();
    if (QFileInfo(sessions).isDir())
        MoveOldLogsAtPath(sessions);
    initializers();
    reloadTable();
}

LogViewController::~LogViewController() = default;

void LogViewController::initializers()
{
    newReader(LogManager::currentLogsPath());
    convertOldLogsOnce(kOnlyOnce);
}

void LogViewController::newReader(const QString &folder)
{
    delete mLogMgrInst;
    mLogMgrInst = new LogManager(folder, this);
    connect(mLogMgrInst, &LogManager::xmlParsed, this, &LogViewController::xmlParsed);
    connect(mLogMgrInst, &LogManager::oldLogsConverted, this, &LogViewController::oldLogsConverted);
    connect(mLogMgrInst, &LogManager::postLogRecordDeleted, this, [this] { mIsDeleteFromWeb = false; });
    mRecords.clear();
}

void LogViewController::convertOldLogsOnce(const QString &onceKey)
{
    UserDefaults defaults(KVAppSettings::defaultsPath());
    if (defaults.value(onceKey).toInt() != 0
        || !QDir(mLogMgrInst->logDumpPath()).entryList({QStringLiteral("*.xml")}, QDir::Files).isEmpty())
        return;
    // Once: a second run would add every record again.
    defaults.setValue(onceKey, 1);
    mLogMgrInst->createOldLogs();
}

bool LogViewController::isOldSessionLogsFolderExist()
{
    return QFileInfo(QFileInfo(LogManager::oldLogsPath()).absolutePath()).isDir();
}

void LogViewController::createLogsFolders(const QString &folder)
{
    for (const char *name : {"Backup", "Restore", "Delete", "Archive Cleanup", "Rename", "LOGXML", "Sync"})
        QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(name));
}

void LogViewController::MoveOldLogsAtPath(const QString &folder)
{
    const QStringList listing = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto &[operation, target] : kOldLogFolders)
        MoveLogFiles(listing, QLatin1String(operation), folder);
    QDir dir(folder);
    const QStringList left = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (left.isEmpty() || left == QStringList{QStringLiteral(".DS_Store")}) {
        dir.remove(QStringLiteral(".DS_Store"));
        dir.rmdir(folder);
    }
}

void LogViewController::MoveLogFiles(const QStringList &listing, const QString &operation, const QString &folder)
{
    QString targetName;
    for (const auto &[name, into] : kOldLogFolders)
        if (operation == QLatin1String(name))
            targetName = QLatin1String(into);
    const QString target = folder + QLatin1Char('/') + targetName;
    QDir().mkpath(target);
    for (const QString &entry : listing) {
        if (!entry.startsWith(operation))
            continue;
        const QString full = folder + QLatin1Char('/') + entry;
        const QFileInfo info(full);
        // A link is never followed: it would bring in files from elsewhere.
        if (info.isSymLink())
            continue;
        if (info.isFile()) {
            QFile::rename(full, target + QLatin1Char('/') + entry.mid(operation.size()));
            continue;
        }
        if (!info.isDir() || QFileInfo(full).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
            continue;
        bool moved = true;
        const QStringList files = QDir(full).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QString &file : files)
            moved = QFile::rename(full + QLatin1Char('/') + file, target + QLatin1Char('/') + file) && moved;
        if (moved)
            QDir(folder).rmdir(entry);
    }
}

void LogViewController::showArchiveLogs()
{
    mView->mPopupButton->setCurrentIndex(mView->mPopupButton->findData(Archive));
    if (!isOldSessionLogsFolderExist()) {
        newReader(LogManager::currentLogsPath());
        clearDetails();
        reloadTable();
        return;
    }
    MoveOldLogsAtPath(QFileInfo(LogManager::oldLogsPath()).absolutePath());
    initializeOldSessionLogs();
    reloadTableViewForlOldlogs();
}

void LogViewController::initializeOldSessionLogs()
{
    newReader(LogManager::oldLogsPath());
    convertOldLogsOnce(kOnlyOnceArchive);
}

void LogViewController::reloadTableViewForlOldlogs()
{
    mView->mPopupButton->setCurrentIndex(mView->mPopupButton->findData(Archive));
    clearDetails();
    DisplayLogsFrom(Everything);
    QTimer::singleShot(500, this, [this] { selectRow(0); });
}

void LogViewController::oldLogsConverted()
{
    // What the conversion wrote shows with the period on screen.
    const int shown = mView->mPopupButton->currentData().toInt();
    DisplayLogsFrom(shown == Archive ? Everything : shown);
}

int LogViewController::storedPeriod()
{
    const int stored = UserDefaults(KVAppSettings::defaultsPath()).value(kLogsFrom).toInt();
    return stored >= LastWeek && stored <= LastTwoWeeks ? stored : LastWeek;
}

void LogViewController::storePeriod(int filter)
{
    UserDefaults(KVAppSettings::defaultsPath()).setValue(kLogsFrom, filter);
}

void LogViewController::DisplayLogsFrom(int filter)
{
    const QDate today = QDate::currentDate();
    QDate from;
    if (filter == LastWeek)
        from = today.addDays(-7);
    else if (filter == LastTwoWeeks)
        from = today.addDays(-14);
    else if (filter == LastMonth)
        from = today.addMonths(-1);
    else if (filter != Everything)
        return;
    mRecords.clear();
    reloadTable();
    if (filter == Everything)
        mLogMgrInst->fetchAllLogs();
    else
        mLogMgrInst->fetchLogsFrom(from.startOfDay(), QDateTime::currentDateTime());
}

void LogViewController::sortLogs(int filter)
{
    if (filter == Archive) {
        showArchiveLogs();
        return;
    }
    initializers();
    storePeriod(filter);
    mView->mPopupButton->setCurrentIndex(mView->mPopupButton->findData(filter));
    DisplayLogsFrom(filter);
    selectRow(0);
}

void LogViewController::reloadLogViewOnTableViewSelectionChange()
{
    const int filter = storedPeriod();
    mView->mPopupButton->setCurrentIndex(mView->mPopupButton->findData(filter));
    clearDetails();
    DisplayLogsFrom(filter);
    selectRow(0);
}

QString LogViewController::getOperationName(const QString &optype)
{
    switch (optype.toInt()) {
    case 1: case 2: return QStringLiteral("Backup");
    case 3: case 11: return QStringLiteral("Restore");
    case 4: return QStringLiteral("Search");
    case 5: case 18: return QStringLiteral("Delete");
    case 6: return QStringLiteral("Rename");
    case 7: return QStringLiteral("Continuous Data Protection");
    case 8: case 10: return QStringLiteral("Archive Cleanup");
    case 9: return QStringLiteral("Put Back");
    case 12: return QStringLiteral("Sync");
    case 13: case 14: return QStringLiteral("Local Backup");
    case 15: return QStringLiteral("Local Restore");
    case 16: return QStringLiteral("Local Delete");
    default: return TRLocalizedString(QStringLiteral("ApplicationFullName"));
    }
}

void LogViewController::xmlParsed(const QList<LogRecord> &records)
{
    if (records.isEmpty())
        return;
    // The file's last record first, then every row newest first; rows whose
    // time cannot be read keep their place among equals. A day read again
    // before its earlier reading came (two running notices close together)
    // adds no row twice.
    const auto key = [](const LogRecord &record) { return record.optype + QLatin1Char('\n') + record.datetime + QLatin1Char('\n') + record.logfile; };
    QSet<QString> shown;
    for (const LogRecord &record : std::as_const(mRecords))
        shown.insert(key(record));
    for (auto record = records.crbegin(); record != records.crend(); ++record)
        if (!shown.contains(key(*record)))
            mRecords.append(*record);
    mLogMgrInst->addToLogCache(records.first().logname, records);
    std::stable_sort(mRecords.begin(), mRecords.end(), [](const LogRecord &a, const LogRecord &b) {
        const QDateTime left = sessionMoment(a.datetime), right = sessionMoment(b.datetime);
        return left.isValid() && right.isValid() && left > right;
    });
    reloadTable();
    if (mIsDeleteFromWeb)
        deleteLogFromWeb();
    emit rowsChanged();
}

void LogViewController::deleteLogFromRemote(const QString &fileName, const QString &operation)
{
    mIsDeleteFromWeb = true;
    mOperationFilename = fileName;
    mOperationType = operation;
    // A day already read is served at once, inside this call.
    DisplayLogsFrom(Everything);
}

void LogViewController::deleteLogFromWeb()
{
    bool numeric = false;
    mOperationType.toInt(&numeric);
    const QString code = numeric ? mOperationType : LogManager::getOptypeForOperationName(mOperationType);
    for (const LogRecord &record : std::as_const(mRecords)) {
        if (record.optype != code || QFileInfo(record.logfile).fileName() != mOperationFilename)
            continue;
        // The reader clears the flag once the record's files are gone; a
        // record of a day it has not kept is tried again at the next delivery.
        deleteRecord(LogRecord(record));
        mView->mTableView->clearSelection();
        reloadTable();
        selectRow(0);
        return;
    }
}

QList<LogRecord> LogViewController::shownRecords() const
{
    const QString kind = mView->mKindPopupButton->currentData().toString();
    const QList<LogRecord> all = runningRecords() + mRecords;
    if (kind.isEmpty())
        return all;
    QList<LogRecord> shown;
    std::copy_if(all.cbegin(), all.cend(), std::back_inserter(shown),
                 [&](const LogRecord &record) { return getOperationName(record.optype) == kind; });
    return shown;
}

QList<LogRecord> LogViewController::runningRecords() const
{
    QList<LogRecord> running;
    for (int slot = 0; slot < kProgressSlots; ++slot)
        if (progressBoolArray[slot])
            running.append(progressNodesArray[slot]);
    std::stable_sort(running.begin(), running.end(), [](const LogRecord &a, const LogRecord &b) {
        const QDateTime left = sessionMoment(a.datetime), right = sessionMoment(b.datetime);
        return left.isValid() && right.isValid() && left > right;
    });
    return running;
}

int LogViewController::runningSlot(const LogRecord &record) const
{
    for (int slot = 0; slot < kProgressSlots; ++slot)
        if (progressBoolArray[slot] && LogParseOperation::sameRecord(progressNodesArray[slot], record)
            && progressNodesArray[slot].status == record.status)
            return slot;
    return -1;
}

int LogViewController::slotOfNotice(const QVariantMap &notice)
{
    const bool byCode = notice.contains(QStringLiteral("OperationCode"));
    const QString value = notice.value(byCode ? QStringLiteral("OperationCode") : QStringLiteral("opType")).toString();
    for (int slot = 0; slot < kProgressSlots; ++slot)
        if (value == QLatin1String(byCode ? kProgressSlotKinds[slot].first : kProgressSlotKinds[slot].second))
            return slot;
    return 0;
}

void LogViewController::receivelogNotification(const QVariantMap &notice)
{
    const QString status = notice.value(QStringLiteral("Status")).toString();
    const bool running = status == QLatin1String("Inprogress");
    const int slot = slotOfNotice(notice);
    if (running) {
        LogRecord record;
        record.logfile = notice.value(QStringLiteral("logFilePath")).toString();
        record.optype = notice.contains(QStringLiteral("OperationCode"))
                            ? notice.value(QStringLiteral("OperationCode")).toString()
                            : LogManager::getOptypeForOperationName(notice.value(QStringLiteral("opType")).toString());
        record.datetime = notice.value(QStringLiteral("StartTime")).toString();
        record.files = notice.value(QStringLiteral("TotalFileCount")).toString();
        record.status = tr("In Progress");
        record.duration = QStringLiteral("--:--:--");
        record.logname = notice.value(QStringLiteral("logfile")).toString();
        progressNodesArray[slot] = record;
        progressBoolArray[slot] = true;
    } else if (status == QLatin1String("Cleanup")) {
        for (const int kind : {0, 1, 4, 5})
            progressBoolArray[kind] = false;
    } else {
        progressBoolArray[slot] = false;
    }
    const QString operation = notice.value(QStringLiteral("opType")).toString();
    isBackupOrRestoreRunning = running && (operation.contains(QLatin1String("Backup"), Qt::CaseInsensitive)
                                           || operation.contains(QLatin1String("Restore"), Qt::CaseInsensitive));
    showRunningChange();
}

void LogViewController::removeInprogressLog()
{
    if (removedCalledOnce)
        return;
    removedCalledOnce = true;
    mInProgressOperations.clear();
    for (int slot = 0; slot < kProgressSlots; ++slot) {
        if (!progressBoolArray[slot])
            continue;
        mInProgressOperations.append(QLatin1String(kProgressSlotKinds[slot].second));
        progressBoolArray[slot] = false;
    }
    isBackupOrRestoreRunning = false;
    showRunningChange();
}

void LogViewController::showRunningChange()
{
    // The archive of earlier versions has no running rows to read again.
    if (mView->mPopupButton->currentData().toInt() == Archive)
        reloadTable();
    else
        DisplayLogsFrom(storedPeriod());
}

void LogViewController::reloadTable()
{
    QTableWidget *table = mView->mTableView;
    const int selected = table->currentRow();
    const std::optional<LogRecord> kept =
        selected >= 0 && selected < mShown.size() ? std::optional(mShown.at(selected)) : std::nullopt;
    mShown = shownRecords();
    const QSignalBlocker block(table);
    table->clearContents();
    table->setRowCount(int(mShown.size()));
    int keptRow = -1;
    for (int row = 0; row < mShown.size(); ++row) {
        const LogRecord &record = mShown.at(row);
        // The kind's name in the language shown; the filter keeps the English one.
        const QString cells[] = {tr(getOperationName(record.optype).toUtf8().constData()), shownStartTime(record),
                                 shownDuration(record.duration), record.status, record.files};
        for (int column = 0; column < 5; ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        table->item(row, 4)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (kept && LogParseOperation::sameRecord(*kept, record))
            keptRow = row;
    }
    mView->mListArea->setCurrentWidget(mShown.isEmpty() ? static_cast<QWidget *>(mView->mEmptyLabel) : table);
    mView->mLogDetailsView->setHidden(mShown.isEmpty());
    if (keptRow >= 0)
        table->selectRow(keptRow);
    else if (kept)
        clearDetails();
}

namespace {

const QLatin1String kUnknownDuration("--:--:--");

} // namespace

QString LogViewController::shownStartTime(const LogRecord &record)
{
    const QDateTime written = sessionMoment(record.datetime);
    if (!written.isValid())
        return record.datetime;
    const qint64 seconds = KVDisplayFormat::durationSeconds(record.duration);
    return KVDisplayFormat::dateTime(seconds > 0 ? written.addSecs(-seconds) : written);
}

QString LogViewController::shownDuration(const QString &duration)
{
    return KVDisplayFormat::durationSeconds(duration) < 0 ? QString(kUnknownDuration) : duration.trimmed();
}

void LogViewController::deleteSelectedItems()
{
    const int row = mView->mTableView->currentRow();
    if (row < 0 || row >= mShown.size() || !mConfirm(tr("Would you like to delete selected item(s)?")))
        return;
    deleteRecord(mShown.at(row));
    mView->mTableView->clearSelection();
    reloadTable();
    clearDetails();
    selectRow(0);
}

void LogViewController::deleteRecord(const LogRecord &record)
{
    // A running row only goes from the list: its session log is still
    // being written, and today's index holds no record of it yet.
    if (const int slot = runningSlot(record); slot >= 0)
        progressBoolArray[slot] = false;
    else
        mLogMgrInst->deleteNode(record, record.logname);
    mRecords.removeIf([&](const LogRecord &kept) { return LogParseOperation::sameRecord(kept, record); });
}

void LogViewController::deleteAllItems()
{
    if (mShown.isEmpty() || !mConfirm(tr("Would you like to delete all item(s)?")))
        return;
    for (const LogRecord &record : QList<LogRecord>(mShown))
        deleteRecord(record);
    mView->mTableView->clearSelection();
    reloadTable();
    clearDetails();
}

void LogViewController::archiveSelectedLog()
{
    const int row = mView->mTableView->currentRow();
    if (row < 0 || row >= mShown.size())
        return;
    for (;;) {
        const QString folder = mChooseFolder();
        if (folder.isEmpty())
            return;
        if (QFileInfo(folder).isDir() && QFileInfo(folder).isWritable()) {
            exportRecord(mShown.at(row), folder);
            return;
        }
        if (!mRefuseFolder(tr("Unable to write the file(s)"), tr("Selected folder doesn't have write permission. ")))
            return;
    }
}

// A file already in the folder is never overwritten: the export only adds.
void LogViewController::exportRecord(const LogRecord &record, const QString &folder)
{
    const QString name = QFileInfo(record.logfile).fileName();
    const QString dest = QDir(folder).filePath(name);
    if (record.isSyncNode()) {
        QString zipName = name;
        zipName.remove(QLatin1Char(' ')).remove(QStringLiteral("_sync"));
        const QString zip = QDir(folder).filePath(QStringLiteral("sync_%1.zip").arg(zipName));
        // The lists are gathered in a folder of their own so that the
        // archive holds them alone; the folder goes once they are packed.
        QDir gathering(dest + QStringLiteral(".export"));
        if (!gathering.exists() && QDir().mkpath(gathering.path())) {
            for (const char *suffix : {".sync-up", ".sync-down", ".rename", ".delete"})
                QFile::copy(record.logfile + QLatin1String(suffix), gathering.filePath(name + QLatin1String(suffix)));
            if (!QFile::exists(zip) && !gathering.isEmpty())
                ArchiveHelper::compressFile(gathering.path(), zip);
            gathering.removeRecursively();
        }
    }
    QFile::copy(record.logfile, dest);
}

void LogViewController::selectRow(int row)
{
    if (row >= 0 && row < mShown.size())
        mView->mTableView->selectRow(row);
}

void LogViewController::tableViewSelectionChanged()
{
    const int row = mView->mTableView->currentRow();
    const bool chosen = row >= 0 && row < mShown.size();
    mView->mDeleteButton->setEnabled(chosen);
    mView->mExportButton->setEnabled(chosen);
    if (chosen)
        manageTabView(mShown.at(row));
    else
        clearDetails();
}

void LogViewController::clearDetails()
{
    for (QTextBrowser *view : {mView->mSummaryView, mView->mDetailView, mView->mUploadView, mView->mDownloadView,
                               mView->mRenameView, mView->mDeleteView})
        view->clear();
}

void LogViewController::manageTabView(const LogRecord &record)
{
    clearDetails();
    const QString log = record.logfile;
    if (record.isSyncNode()) {
        loadTextView(mView->mUploadView, log + QStringLiteral(".sync-up"));
        loadTextView(mView->mDownloadView, log + QStringLiteral(".sync-down"));
        loadTextView(mView->mRenameView, log + QStringLiteral(".rename"));
        loadTextView(mView->mDeleteView, log + QStringLiteral(".delete"));
        mView->mLogDetailsView->setCurrentWidget(mView->mSyncTabView);
        return;
    }
    mView->mLogDetailsView->setCurrentWidget(mView->mTabView);
    loadTextView(mView->mDetailView, log);
    const QString summary = log + QStringLiteral(".summary");
    const bool withSummary = QFile::exists(summary);
    if (withSummary && mView->mTabView->indexOf(mView->mSummaryTab) < 0)
        mView->mTabView->insertTab(0, mView->mSummaryTab, tr("Summary"));
    else if (!withSummary && mView->mTabView->indexOf(mView->mSummaryTab) >= 0)
        mView->mTabView->removeTab(mView->mTabView->indexOf(mView->mSummaryTab));
    if (withSummary) {
        loadTextView(mView->mSummaryView, summary);
        linkSummaryPhrases();
    }
    mView->mTabView->setCurrentIndex(0);
}

void LogViewController::linkSummaryPhrases()
{
    QTextDocument *document = mView->mSummaryView->document();
    for (const auto &[phrase, page] : kSummaryLinks) {
        const QTextCursor found = document->find(QLatin1String(phrase));
        if (found.isNull())
            continue;
        QTextCursor link(document);
        link.setPosition(found.selectionStart());
        link.setPosition(found.selectionStart() + int(qstrlen("Click here")), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorHref(kPageScheme + QLatin1Char(':') + QLatin1String(page));
        format.setForeground(QColor(0, 102, 204));
        format.setFontUnderline(true);
        link.mergeCharFormat(format);
    }
}

void LogViewController::loadTextView(QTextBrowser *view, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray head = file.read(kShownLogBytes);
    const bool clipped = !file.atEnd();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // A cut inside a character at the clip is held back, not an error.
    QString text = decoder.decode(head);
    if (decoder.hasError()) {
        if (clipped)
            view->setPlainText(QStringLiteral(" "));
        return;
    }
    view->setPlainText(text);
    if (clipped) {
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("... \n [%1]  ").arg(tr("Log clipped")));
        end.insertHtml(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), tr("View entire log")));
    }
    view->moveCursor(QTextCursor::Start);
}
