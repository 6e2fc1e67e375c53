#pragma once
#include "CommonSources/LogPage/LogRecord.h"
#include "CommonSources/LogPage/LogView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <functional>

class LogManager;
class QTextBrowser;

// The log page: lists the finished operations of the daily log index for
// a period (the last week, two weeks, month, or every day logged), newest
// first, optionally of one kind only, and shows the selected session's log
// below the list. The period chosen is kept under "logsFrom" in the
// application's defaults. Window's thread only; the index is read on the
// reader's worker thread.
class LogViewController : public QObject
{
    Q_OBJECT
public:
    // The period choices, by the value kept under "logsFrom".
    enum Period { LastWeek = 0, LastMonth = 1, Everything = 2, LastTwoWeeks = 3, Archive = 4 };
    // A session log longer than this shows its beginning and a link to the whole.
    static constexpr qint64 kShownLogBytes = 10240;

    explicit LogViewController(QObject *parent = nullptr);
    ~LogViewController() override;

    // The page; it goes with the page container that holds it.
    LogView *view() const { return mView; }

    // A new reader with an empty cache (the rows go too).
    void initializers();
    // Reads the index of a period again.
    void DisplayLogsFrom(int filter);
    // Stores the period and shows it.
    void sortLogs(int filter);
    // Shows the stored period (at least the last week); the host calls it
    // each time the page comes into view.
    void reloadLogViewOnTableViewSelectionChange();
    static int storedPeriod();
    static void storePeriod(int filter);

    // Session logs of earlier versions lie side by side in one folder, their
    // names beginning with the operation's name: each goes into the folder
    // of its operation ("Schedule" logs to "Backup", "Automatic_Sync" to
    // "Archive Cleanup"), a folder's files likewise; emptied folders go,
    // and the folder itself when nothing is left in it.
    static void MoveOldLogsAtPath(const QString &folder);
    static void createLogsFolders(const QString &folder);
    // The logs of earlier versions: their folder is put in order, converted
    // once when it has no index yet, and every day of it is shown.
    void showArchiveLogs();
    void initializeOldSessionLogs();
    void reloadTableViewForlOldlogs();
    static bool isOldSessionLogsFolderExist();

    // A running operation's notice (the daemon's "InProgressLog" data): its
    // row stands above the finished ones while the notice says "Inprogress"
    // and goes with the next notice of its kind; the period is read again
    // so that the finished record takes its place.
    void receivelogNotification(const QVariantMap &notice);
    // The daemon was lost: the running rows go, once per outage, and their
    // kinds are kept until setRemovedCalledOnce(false).
    void removeInprogressLog();
    QStringList inProgressOperations() const { return mInProgressOperations; }
    void setRemovedCalledOnce(bool called) { removedCalledOnce = called; }
    bool isAnyBackupOrRestoreRunning() const { return isBackupOrRestoreRunning; }

    // Display name of an operation code.
    static QString getOperationName(const QString &optype);
    // When a listed run started: a finished run's record is written at its
    // end, so its duration is taken off; a running row's or a converted old
    // log's time is already the start.
    static QString shownStartTime(const LogRecord &record);
    // A duration as the list shows it: one form for "not known".
    static QString shownDuration(const QString &duration);
    QList<LogRecord> mLogContainer() const { return mRecords; }
    // The rows shown: the running operations, newest first, then the
    // records, each of the chosen kind.
    QList<LogRecord> shownRecords() const;
    void selectRow(int row);
    // Asks, then deletes the selected row's record and session files.
    void deleteSelectedItems();
    // Asks, then deletes every row shown (of the chosen kind): a running
    // row leaves the list only, a record goes with its session files.
    void deleteAllItems();
    // The question before a deletion; true goes ahead (tests answer it).
    void setConfirmation(std::function<bool(const QString &question)> confirm) { mConfirm = std::move(confirm); }
    // Copies the selected session's log into a chosen folder; a sync
    // session's upload, download, rename and delete lists go beside it in
    // one zip archive. An unwritable folder is refused and another asked for.
    void archiveSelectedLog();
    // The folder chooser (empty when cancelled) and the refusal of an
    // unwritable folder (true: choose another); tests answer them.
    void setFolderChooser(std::function<QString()> choose) { mChooseFolder = std::move(choose); }
    void setWriteRefusal(std::function<bool(const QString &title, const QString &text)> refuse) { mRefuseFolder = std::move(refuse); }
    LogManager *logManager() const { return mLogMgrInst; }

    // The dashboard deletes one session by its log file's name and its
    // operation (a name such as "Scheduled Backup", or the code as text):
    // every day is read, and each delivery deletes the first such record
    // shown, until one is gone. Nothing is asked: the dashboard asked.
    void deleteLogFromRemote(const QString &fileName, const QString &operation);
    bool isDeleteFromWeb() const { return mIsDeleteFromWeb; }

    // Puts a file's text into a view: at most kShownLogBytes, then a note
    // and a link to the whole file. Unreadable or missing: left as it was.
    static void loadTextView(QTextBrowser *view, const QString &path);

signals:
    // After each delivery of records has been shown.
    void rowsChanged();
    // A summary's "Click here" asks for another page: "Preferences" (the
    // excluded files and folders) or "Scheduler" (the cut-off time).
    void pageLinkClicked(const QString &page);

private:
    void xmlParsed(const QList<LogRecord> &records);
    // The one-time conversion wrote its index files.
    void oldLogsConverted();
    void reloadTable();
    void tableViewSelectionChanged();
    void manageTabView(const LogRecord &record);
    // Turns the "Click here" of the summary's phrases into links to pages.
    void linkSummaryPhrases();
    void clearDetails();
    static void exportRecord(const LogRecord &record, const QString &folder);
    static void MoveLogFiles(const QStringList &listing, const QString &operation, const QString &folder);
    // Starts the one-time conversion of the old session logs for the
    // reader, unless one ever started or its folder has an index already.
    void convertOldLogsOnce(const QString &onceKey);
    // A new reader of the index folder; the rows go.
    void newReader(const QString &folder);
    // The running rows, newest first.
    QList<LogRecord> runningRecords() const;
    // The running row's slot, or -1 for a finished record.
    int runningSlot(const LogRecord &record) const;
    static int slotOfNotice(const QVariantMap &notice);
    // Takes one shown row away: a running row from the list only, a record
    // with its session files.
    void deleteRecord(const LogRecord &record);
    // Shows a change of the running rows with the period read again.
    void showRunningChange();
    void deleteLogFromWeb();

    QPointer<LogView> mView;
    LogManager *mLogMgrInst = nullptr;
    QList<LogRecord> mRecords;
    QList<LogRecord> mShown;
    std::function<bool(const QString &)> mConfirm;
    std::function<QString()> mChooseFolder;
    std::function<bool(const QString &, const QString &)> mRefuseFolder;
    // One running row per kind: backup, restore, scheduled backup,
    // scheduled restore, local backup, local restore.
    static constexpr int kProgressSlots = 6;
    std::array<LogRecord, kProgressSlots> progressNodesArray;
    std::array<bool, kProgressSlots> progressBoolArray{};
    QStringList mInProgressOperations;
    bool removedCalledOnce = false;
    bool isBackupOrRestoreRunning = false;
    bool mIsDeleteFromWeb = false;
    QString mOperationFilename;
    QString mOperationType;
};
