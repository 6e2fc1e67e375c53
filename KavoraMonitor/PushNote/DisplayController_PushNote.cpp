/*
 * Shows a note in the corner of the screen and takes it away when its time is up. Each new text
 * gets a fresh window, set up in full before it is shown, and a single timer serves whichever note
 * is current.
 */
#include "KavoraMonitor/PushNote/DisplayController_PushNote.h"

#include "CommonSources/MonitorMessages/MonitorMessages.h"

#include "KavoraMonitor/PushNote/DisplayWindow_PushNote.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QScreen>

DisplayController_PushNote::DisplayController_PushNote(QObject *parent) : QObject(parent)
{
    mCloseTimer.setSingleShot(true);
    connect(&mCloseTimer, &QTimer::timeout, this, &DisplayController_PushNote::close);
}

DisplayController_PushNote::~DisplayController_PushNote()
{
    // The window is created without a parent widget, so nothing else deletes it with the
    // controller.
    delete mWindow;
}

int DisplayController_PushNote::closeAfterMs(const QString &message)
{
    return MonitorMessages::isQuotaNote(message) ? 600000 : 10000;
}

void DisplayController_PushNote::displayMessage(const QString &message)
{
    // A note the user has closed is hidden and its text cleared, so the same message is shown
    // again.
    if (mWindow && mWindow->isVisible() && mWindow->message() == message)
        return;
    close();
    mWindow = new DisplayWindow_PushNote(this);
    connect(mWindow, &DisplayWindow_PushNote::upgradeAccount, this, &DisplayController_PushNote::upgradeAccount);
    // Upgrading is offered only if someone listens to the signal at this moment; it is checked
    // anew for each note.
    mWindow->setUpgradeOffered(isSignalConnected(QMetaMethod::fromSignal(&DisplayController_PushNote::upgradeAccount)));
    // The notes are the sync's: the window bears the sync's own name.
    mWindow->setTitle(QStringLiteral("Devar Ereze"));
    mWindow->setDisplayPath(mWorkSpacePath);
    if (!mClickableUrl.isEmpty())
        mWindow->setClickableUrl(mClickableUrl);
    mWindow->setMessage(message);
    // The top right corner of the screen, clear of a top panel.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // right() is the last pixel inside the area, 1919 on a screen 1920 wide, so 1 is added;
        // the note then ends 8 pixels from the edge.
        mWindow->move(area.right() + 1 - (DisplayWindow_PushNote::kWidth + 8), area.top() + 28);
    }
    mWindow->showMessage();
    mCloseTimer.start(closeAfterMs(message));
}

void DisplayController_PushNote::close()
{
    // A timer left running from the old note would close the next one early.
    mCloseTimer.stop();
    // Deleted later: the close may come from the window's own button.
    if (mWindow) {
        mWindow->hide();
        mWindow->deleteLater();
    }
    mWindow = nullptr;
}

DisplayWindow_PushNote *DisplayController_PushNote::currentWindow() const
{
    return mWindow;
}
