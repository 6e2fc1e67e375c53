/*
 * Answers the alert from a 20 ms timer, because the alert appears while ask is still running and
 * so has to be handled from the event loop that ask itself spins.
 */
#include "tests/Kavora/Support/AlertAnswer.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "tests/Kavora/Support/AppTestEnvironment.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

QString answerAlert(const char *name, bool first, const std::function<void()> &ask, QString *title, const QString &screenshot)
{
    QString text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        AlertPaneWindowController *panel = AlertPaneWindowController::mostRecentPanel();
        if (!panel || !panel->isVisible() || panel->objectName() != QLatin1String(name))
            return;
        // Stopped before the answer, so that events run by the grab or the click cannot answer
        // twice.
        poll.stop();
        // Read before the click, which may close the panel.
        text = panel->findChild<QLabel *>(QStringLiteral("mMessageString"))->text();
        if (title)
            *title = panel->findChild<QLabel *>(QStringLiteral("mTitleString"))->text();
        if (!screenshot.isEmpty())
            saveScreenshot(panel, screenshot);
        (first ? panel->mOkButton() : panel->mCancelButton())->click();
    });
    poll.start(20);
    ask();
    return text;
}
