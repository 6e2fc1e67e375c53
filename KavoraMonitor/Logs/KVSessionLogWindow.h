#pragma once
#include "KavoraMonitor/Logs/KVLogViewerWindow.h"
#include "KavoraMonitor/Logs/KVSessionLogList.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QTableWidget;

// The list of the desktop user's session logs of every folder given (the
// operations' and the sync engine's), newest first: the selected
// ones open in the log viewer or are deleted.
class KVSessionLogWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KVSessionLogWindow(const QStringList &folders, QWidget *parent = nullptr);
    ~KVSessionLogWindow() override { delete mLogViewer; }

    // Lists the folder again and shows the window, the first log selected.
    void viewLog();
    void reloadSessionLogs();
    void openSelectedSessionLogs();
    void deleteSelectedSessionLogs();
    QList<KVSessionLogList::Entry> sessionLogArray() const { return mEntries; }
    KVLogViewerWindow *logViewerWindow() const { return mLogViewer; }

    QTableWidget *sessionLogTableView;
    QPushButton *mOpenButton;
    QPushButton *mDeleteButton;

private:
    QList<int> selectedRows() const;
    void fillTable();

    QStringList mFolders;
    QList<KVSessionLogList::Entry> mEntries;
    QPointer<KVLogViewerWindow> mLogViewer;
};
