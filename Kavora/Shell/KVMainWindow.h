#pragma once
#include <QMainWindow>

class QStackedWidget;

// The main window: the sign-in views until an account is signed in, then
// the tab list with its pages.
class KVMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit KVMainWindow(QWidget *parent = nullptr);

    void setViews(QWidget *loginView, QWidget *tabView);
    void showLoginView();
    void showTabView();
    bool isShowingLoginView() const;

private:
    QStackedWidget *mContainer;
    QWidget *mLoginView = nullptr;
    QWidget *mTabView = nullptr;
};
