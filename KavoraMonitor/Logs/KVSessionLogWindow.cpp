/*
 * Shows the session logs in a table and acts on the rows selected. KVSessionLogList reads and
 * deletes the files, mEntries holds the result, and fillTable redraws the table from it. Row n of
 * the table is always entry n of mEntries, which is how a selection leads back to a file, so a
 * change to mEntries has to be followed by fillTable.
 */
#include "KavoraMonitor/Logs/KVSessionLogWindow.h"

#include "CommonSources/Utility/TRLocalizedString.h"
#include "KavoraMonitor/Logs/KVLogViewerWindow.h"
#include "CommonSources/Utility/KVDisplayFormat.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

KVSessionLogWindow::KVSessionLogWindow(const QStringList &folders, QWidget *parent)
    : QWidget(parent), sessionLogTableView(new QTableWidget(0, 2)), mOpenButton(new QPushButton(TRLocalizedString(QStringLiteral("Open")))),
      mDeleteButton(new QPushButton(TRLocalizedString(QStringLiteral("Delete")))), mFolders(folders)
{
    setObjectName(QStringLiteral("sessionLogWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("Session Logs")));
    sessionLogTableView->setObjectName(QStringLiteral("sessionLogTableView"));
    sessionLogTableView->setHorizontalHeaderLabels(
        {TRLocalizedString(QStringLiteral("Operation")), TRLocalizedString(QStringLiteral("Started"))});
    // The selection model's selectedRows() reports only rows selected in full, so a click on one
    // cell has to select its whole row.
    sessionLogTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With editing off, a double click is free to open the log.
    sessionLogTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sessionLogTableView->verticalHeader()->hide();
    sessionLogTableView->setShowGrid(false);
    sessionLogTableView->setAlternatingRowColors(true);
    sessionLogTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    sessionLogTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    sessionLogTableView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Both buttons follow the selection, whether the user or selectRow changes it.
    connect(sessionLogTableView, &QTableWidget::itemSelectionChanged, this, [this] {
        mOpenButton->setEnabled(!selectedRows().isEmpty());
        mDeleteButton->setEnabled(!selectedRows().isEmpty());
    });
    // The first click of the pair has already selected the row, so the slot needs neither the row
    // nor the column that the signal carries.
    connect(sessionLogTableView, &QTableWidget::cellDoubleClicked, this, &KVSessionLogWindow::openSelectedSessionLogs);
    mOpenButton->setObjectName(QStringLiteral("openButton"));
    mDeleteButton->setObjectName(QStringLiteral("deleteButton"));
    connect(mOpenButton, &QPushButton::clicked, this, &KVSessionLogWindow::openSelectedSessionLogs);
    connect(mDeleteButton, &QPushButton::clicked, this, &KVSessionLogWindow::deleteSelectedSessionLogs);
    auto *close = new QPushButton(TRLocalizedString(QStringLiteral("Close")));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mOpenButton);
    buttons->addWidget(mDeleteButton);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(TRLocalizedString(QStringLiteral("Logs of the operations that ran on this computer for you"))));
    layout->addWidget(sessionLogTableView);
    layout->addLayout(buttons);
    resize(560, 400);
}

void KVSessionLogWindow::viewLog()
{
    reloadSessionLogs();
    show();
    raise();
    activateWindow();
    // fillTable has just disabled the buttons; selecting the row enables them again through
    // itemSelectionChanged. An empty list leaves them disabled.
    if (!mEntries.isEmpty())
        sessionLogTableView->selectRow(0);
}

void KVSessionLogWindow::reloadSessionLogs()
{
    mEntries = KVSessionLogList::reloadSessionLogs(mFolders);
    fillTable();
}

void KVSessionLogWindow::fillTable()
{
    // Rows selected before would otherwise stay selected by number while other logs move into
    // them. It also makes the later selectRow(0) in viewLog a real change, so that its signal is
    // sent.
    sessionLogTableView->clearSelection();
    sessionLogTableView->setRowCount(int(mEntries.size()));
    for (int row = 0; row < mEntries.size(); ++row) {
        const KVSessionLogList::Entry &entry = mEntries.at(row);
        // The table owns its items and deletes the one replaced. Its own sorting must stay off, or
        // the rows would no longer match mEntries.
        sessionLogTableView->setItem(row, 0, new QTableWidgetItem(entry.description));
        sessionLogTableView->setItem(row, 1, new QTableWidgetItem(entry.startTime.isValid()
                                                                      ? KVDisplayFormat::dateTime(entry.startTime)
                                                                      : QStringLiteral("–")));
    }
    mOpenButton->setEnabled(false);
    mDeleteButton->setEnabled(false);
}

QList<int> KVSessionLogWindow::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : sessionLogTableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model lists rows in no promised order; deleteSelectedSessionLogs relies on
    // them ascending.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Session logs are plain text: they open in the monitor's own viewer
// rather than in whatever program the desktop links to the file.
void KVSessionLogWindow::openSelectedSessionLogs()
{
    for (int row : selectedRows()) {
        // The viewer is made at the first opening and then reused. It has no parent, so it is a
        // window of its own, and the destructor deletes it.
        if (!mLogViewer)
            mLogViewer = new KVLogViewerWindow;
        mLogViewer->openLogViewerForFile(mEntries.at(row).filePath);
    }
}

// Only the entries whose file went leave the list; the folder is not read
// again, so a log another program is writing does not appear mid-way.
void KVSessionLogWindow::deleteSelectedSessionLogs()
{
    QList<KVSessionLogList::Entry> selected;
    const QList<int> rows = selectedRows();
    // The entries are copied out first, because the row numbers stop matching once mEntries
    // shrinks.
    for (int row : rows)
        selected.append(mEntries.at(row));
    const QList<KVSessionLogList::Entry> kept = KVSessionLogList::deleteSelectedSessionLogs(selected);
    // Removing from the highest row down keeps the remaining numbers valid: with rows 1 and 3,
    // taking out 3 leaves entry 1 in its place, while taking out 1 first would move entry 3 to 2.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        const QString path = mEntries.at(*row).filePath;
        if (std::none_of(kept.cbegin(), kept.cend(), [&](const KVSessionLogList::Entry &entry) { return entry.filePath == path; }))
            mEntries.removeAt(*row);
    }
    fillTable();
}
