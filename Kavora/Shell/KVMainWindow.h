#pragma once
#include <QMainWindow>
#include <QSize>

#include <functional>

class KVApplicationMenu;
class KVGroundView;
class QStackedWidget;

// The main window: the sign-in views until an account is signed in, then
// the tab list with its pages.
class KVMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The smallest the user can make the window: the side bar and a page's
    // controls still fit.
    static constexpr QSize kMinimumSize{760, 520};

    explicit KVMainWindow(QWidget *parent = nullptr);

    void setViews(QWidget *loginView, QWidget *tabView);
    void showLoginView();
    void showTabView();
    bool isShowingLoginView() const;
    // Asked before the window closes (closing it quits the application);
    // false keeps it open.
    void setShouldClose(std::function<bool()> shouldClose) { mShouldClose = std::move(shouldClose); }
    // The menu bar's application menu (About, Hide, Quit).
    KVApplicationMenu *applicationMenu() const { return mApplicationMenu; }
    // The ground behind the views, which drags the window.
    KVGroundView *groundView() const { return mMainBGView; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<bool()> mShouldClose;
    KVGroundView *mMainBGView;
    QStackedWidget *mContainer;
    KVApplicationMenu *mApplicationMenu;
    QWidget *mLoginView = nullptr;
    QWidget *mTabView = nullptr;
};
