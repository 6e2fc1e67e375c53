// The main application: refuses to run as root, then shows the sign-in form
// of the desktop user that started it.
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Shell/KVMainController.h"
#include "Kavora/Shell/KVMainWindow.h"
#include "Platform/ProgramOptions.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "Platform/StopSignals.h"
#include "Platform/UserDatabase.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (const auto done = ProgramOptions(QStringLiteral("Kavora"), QString(),
                                         QStringLiteral("Kavora: sign in, choose what to back up, back up and restore."))
                              .desktop()
                              .handle(argc, argv))
        return *done;
    const QString processUser = geteuid() == 0 ? QStringLiteral("root") : UserDatabase::userNameForUid(geteuid());
    if (KVMainController::refusesRoot(processUser))
        return 0;
    QApplication application(argc, argv);
    ProgramOptions::displayOpened();
    QApplication::setApplicationName(QStringLiteral("Kavora"));
    QApplication::setApplicationVersion(QStringLiteral(KAVORA_VERSION));
    KVAppUser::setFromProcess();
    // The windows speak the language the user chose on the settings tab.
    SettingsViewController::applyLanguageInForce();
    // A session that ends sends SIGTERM (a terminal that closes, SIGHUP):
    // the application quits through its event loop and tells the daemon on
    // the way out.
    quitOnStopSignals(application);
    KVMainController controller;
    controller.awakeFromNib();
    if (!controller.isThinClient())
        controller.mainWindow()->show();
    return application.exec();
}
