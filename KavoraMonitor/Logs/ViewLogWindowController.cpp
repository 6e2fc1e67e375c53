/*
 * Wraps the shared log page in a window and adds a button that asks for the application's window
 * instead. LogViewController fills the page; this class reloads it at each showing and makes the
 * first selection when rows arrive.
 */
#include "KavoraMonitor/Logs/ViewLogWindowController.h"

#include "CommonSources/LogPage/LogView.h"
#include "CommonSources/LogPage/LogViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

ViewLogWindowController::ViewLogWindowController(QWidget *parent)
    : QWidget(parent), mLogViewController(new LogViewController(this))
{
    setObjectName(QStringLiteral("viewLogWindow"));
    setWindowTitle(TRLocalizedString(QStringLiteral("%1 Logs")).arg(TRLocalizedString(QStringLiteral("ApplicationFullName"))));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mLogViewController->view());
    viewLogsInKavoraButton = new QPushButton(
        TRLocalizedString(QStringLiteral("Open in %1")).arg(TRLocalizedString(QStringLiteral("ApplicationName"))), this);
    viewLogsInKavoraButton->setObjectName(QStringLiteral("viewLogsInKavoraButton"));
    // The click is only passed on as a signal; whoever owns this window has to act on it.
    connect(viewLogsInKavoraButton, &QPushButton::clicked, this, &ViewLogWindowController::viewLogsInKavoraRequested);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 6, 12, 10);
    buttons->addStretch();
    buttons->addWidget(viewLogsInKavoraButton);
    layout->addLayout(buttons);
    // The days arrive one by one after the window shows: the newest
    // session is chosen once there is one, so that its log shows.
    connect(mLogViewController, &LogViewController::rowsChanged, this, [this] {
        // A current row of -1 means that nothing is chosen yet. Rows that arrive later find a
        // choice made and leave it alone, so the user's own pick is not moved.
        if (mLogViewController->view()->mTableView->currentRow() < 0)
            mLogViewController->selectRow(0);
    });
    resize(860, 600);
}

void ViewLogWindowController::showLogsWindow()
{
    mLogViewController->reloadLogViewOnTableViewSelectionChange();
    show();
    raise();
    activateWindow();
    // With the focus in the table, the arrow keys move through the rows at once.
    mLogViewController->view()->mTableView->setFocus();
}
