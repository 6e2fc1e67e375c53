/*
 * Keeps one notice window current: a new report closes the old window, builds and fills the next,
 * shows it and starts the single-shot timer whose end closes it again. A closed window hides at
 * once but deletes itself later, and the QPointer turns null when that happens.
 */
#include "KavoraMonitor/Shell/DisplayController.h"

#include "KavoraMonitor/Shell/DisplayWindow.h"

#include <QGuiApplication>
#include <QScreen>

DisplayController::DisplayController(QObject *parent) : QObject(parent)
{
    mCloseTimer.setSingleShot(true);
    connect(&mCloseTimer, &QTimer::timeout, this, &DisplayController::close);
}

DisplayController::~DisplayController()
{
    delete mWindow;
}

void DisplayController::displayMessage(const QVariantMap &notice)
{
    // Comes first, while mWindow still points at the old window; once the pointer is overwritten,
    // that window can no longer be closed from here.
    close();
    mWindow = new DisplayWindow;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    mWindow->initWithContentRect(QRect(DisplayWindow::placement(available), QSize(DisplayWindow::kWidth, DisplayWindow::kMinimumHeight)),
                                 notice);
    // Follows initWithContentRect, which creates the bar; a missing or non-numeric quota becomes
    // 0.
    mWindow->setProgressValue(notice.value(QStringLiteral("UsedQuota")).toString().toInt());
    mWindow->setDisplayController(this);
    mWindow->showMessage();
    mCloseTimer.start(kCloseAfterMs);
}

void DisplayController::close()
{
    mCloseTimer.stop();
    if (mWindow)
        mWindow->myTimerFireMethod();
}

void DisplayController::didClickViewLogs()
{
    emit viewLogsRequested();
}

bool DisplayController::sortByDate(const KVSessionLogList::Entry &a, const KVSessionLogList::Entry &b)
{
    return KVSessionLogList::sortByDate(a, b);
}

DisplayWindow *DisplayController::displayWindow() const
{
    return mWindow;
}
