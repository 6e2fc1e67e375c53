#pragma once
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTextBrowser;

// The log page's face: the period and kind choices, the table of finished
// operations, and below it the selected session's log: a summary and
// details tab, or for a sync session its upload, download, rename and delete
// lists.
class LogView : public QWidget
{
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);

    QLabel *headerLabel;
    QComboBox *mPopupButton;
    QComboBox *mKindPopupButton;
    // Deletes the selected record and its session log.
    QPushButton *mDeleteButton;
    // Copies the selected session's logs into a chosen folder.
    QPushButton *mExportButton;
    QSplitter *mLogSplitView;
    // The table, or the empty state in its place.
    QStackedWidget *mListArea;
    QTableWidget *mTableView;
    // Says what to do when the period holds no operation.
    QLabel *mEmptyLabel;
    QStackedWidget *mLogDetailsView;
    QTabWidget *mTabView;
    QWidget *mSummaryTab;
    QWidget *mDetailsTab;
    QTextBrowser *mSummaryView;
    QTextBrowser *mDetailView;
    QTabWidget *mSyncTabView;
    QTextBrowser *mUploadView;
    QTextBrowser *mDownloadView;
    QTextBrowser *mRenameView;
    QTextBrowser *mDeleteView;
};
