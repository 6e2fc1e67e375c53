#pragma once
// The ways the user leaves while a job of hers runs, each with the answer
// she gives: the window's close (Yes lets the job go on in the background,
// No stops it), the sign-out from the account button (No keeps her signed
// in with the job going on, Yes stops it with the sign-out) and the machine
// powering off (no question: her own jobs stop). The sign-out that goes
// through comes last, since the rows after it would find no account.
#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "Kavora/Login/LoginViewController.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Kavora/Shell/KVSessionEvents.h"
#include "tests/Kavora/Support/AlertAnswer.h"

#include <QList>
#include <QString>

#include <functional>

struct LeavingWithAJob
{
    const char *name;
    // The job goes on to its end; otherwise it is stopped.
    bool keeps;
    // Leaves the application's way, answering its question (a screenshot
    // of the question named after the row); the question's text, "" when
    // the way asks none.
    std::function<QString(KVMainController *, const QString &shot)> leave;
};

inline QList<LeavingWithAJob> leavingWithAJob()
{
    const auto closing = [](bool yes) {
        return [yes](KVMainController *app, const QString &shot) {
            return answerAlert("closeQuestion", yes, [app] { app->mainWindow()->close(); }, nullptr, shot);
        };
    };
    const auto signingOut = [](bool yes) {
        return [yes](KVMainController *app, const QString &shot) {
            return answerAlert("AlertPanel", yes, [app] { app->loginViewController()->DisconnectAccount(true); }, nullptr, shot);
        };
    };
    return {{"window-close-yes", true, closing(true)},
            {"window-close-no", false, closing(false)},
            {"sign-out-no", true, signingOut(false)},
            {"power-off", false,
             [](KVMainController *app, const QString &) {
                 app->sessionEvents()->injectPowerOff();
                 return QString();
             }},
            {"sign-out-yes", false, signingOut(true)}};
}
