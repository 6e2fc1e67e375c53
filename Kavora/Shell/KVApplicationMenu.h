#pragma once
#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

// The application menu at the head of the main window's menu bar: About,
// Hide and Quit, each titled with the product's full name. About shows the
// product and its version, Hide minimizes the window and Quit closes it
// (the close sequence asks what it asks before the application ends).
class KVApplicationMenu : public QObject
{
    Q_OBJECT
public:
    explicit KVApplicationMenu(QMainWindow *window);

    // Titles the items anew ("About %@", "Hide %@", "Quit %@" with the
    // full name), as after a change of language.
    void changeApplicationAboutMenu();

    QMenu *menu() const { return mMenu; }
    QAction *mAboutAppNameMenuItem() const { return mAbout; }
    QAction *mHideAppMenuItem() const { return mHide; }
    QAction *mQuitAppMenuItem() const { return mQuit; }
    // The text the About item shows.
    static QString aboutText();

private:
    void showAbout();

    QMainWindow *mWindow;
    QMenu *mMenu;
    QAction *mAbout;
    QAction *mHide;
    QAction *mQuit;
};
