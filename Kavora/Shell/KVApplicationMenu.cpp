/*
 * Adds the application's own menu, with About, Hide and Quit, to the main window's menu bar. The
 * constructor creates and connects the actions once, then has changeApplicationAboutMenu give them
 * their texts; that step can be repeated after a language change without rebuilding anything. The
 * About panel takes its title from the menu item, so the two agree.
 */
#include "Kavora/Shell/KVApplicationMenu.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// "About Kavora", "Hide Kavora", "Quit Kavora" in the language in force.
QString titled(const char *word)
{
    // Both parts are put in by one arg call, so a "%" sequence in the translated word is not taken
    // for a placeholder.
    return QStringLiteral("%1 %2").arg(TRLocalizedString(QLatin1String(word)), TRLocalizedString(QStringLiteral("ApplicationFullName")));
}

} // namespace

KVApplicationMenu::KVApplicationMenu(QMainWindow *window)
    : QObject(window), mWindow(window), mMenu(window->menuBar()->addMenu(QString())), mAbout(new QAction(this)), mHide(new QAction(this)),
      mQuit(new QAction(this))
{
    mMenu->setObjectName(QStringLiteral("applicationMenu"));
    mAbout->setObjectName(QStringLiteral("mAboutAppNameMenuItem"));
    mHide->setObjectName(QStringLiteral("mHideAppMenuItem"));
    mQuit->setObjectName(QStringLiteral("mQuitAppMenuItem"));
    // On macOS, Qt uses the roles to place these items in the system's application menu, rather
    // than guessing from their translated texts.
    mAbout->setMenuRole(QAction::AboutRole);
    mQuit->setMenuRole(QAction::QuitRole);
    mHide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    mQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    mMenu->addAction(mAbout);
    mMenu->addSeparator();
    mMenu->addAction(mHide);
    mMenu->addSeparator();
    mMenu->addAction(mQuit);
    connect(mAbout, &QAction::triggered, this, &KVApplicationMenu::showAbout);
    // Hiding minimizes the main window, so it remains reachable from the task bar or dock.
    connect(mHide, &QAction::triggered, mWindow, &QWidget::showMinimized);
    // Through the window's close, so that running jobs and unsaved changes
    // are asked about as when the window is closed.
    connect(mQuit, &QAction::triggered, mWindow, &QWidget::close);
    changeApplicationAboutMenu();
}

void KVApplicationMenu::changeApplicationAboutMenu()
{
    mMenu->setTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    mAbout->setText(titled("About"));
    mHide->setText(titled("Hide"));
    mQuit->setText(titled("Quit"));
}

QString KVApplicationMenu::aboutText()
{
    // The inner arg fills the number into the translated "Version %1" first; the outer one then
    // sets the name above it, giving two lines.
    return QStringLiteral("%1\n%2").arg(TRLocalizedString(QStringLiteral("ApplicationFullName")),
                                         TRLocalizedString(QStringLiteral("Version %1")).arg(QStringLiteral(KAVORA_VERSION)));
}

void KVApplicationMenu::showAbout()
{
    AlertPaneWindowController panel(TRLocalizedString(QStringLiteral("OK")), QString(), QString(), nullptr, mWindow);
    panel.setObjectName(QStringLiteral("aboutPanel"));
    panel.displayMessage(aboutText(), mAbout->text(), true);
}
