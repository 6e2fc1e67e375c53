#include "Kavora/Shell/KVMainWindow.h"

#include "Kavora/Login/ProductMark.h"
#include "Kavora/Shell/KVApplicationMenu.h"
#include "Kavora/Controls/KVGroundView.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCloseEvent>
#include <QLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

KVMainWindow::KVMainWindow(QWidget *parent) : QMainWindow(parent), mMainBGView(new KVGroundView(this)), mContainer(new QStackedWidget(mMainBGView))
{
    setObjectName(QStringLiteral("mainWindow"));
    mContainer->setObjectName(QStringLiteral("mMainContainer"));
    auto *ground = new QVBoxLayout(mMainBGView);
    ground->setContentsMargins(0, 0, 0, 0);
    ground->addWidget(mContainer);
    setCentralWidget(mMainBGView);
    mApplicationMenu = new KVApplicationMenu(this);
    setWindowIcon(ProductMark::icon());
    setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
    // The window keeps the size the user gave it: a page whose content
    // asks for more room (a long summary, a wide path) lays it out inside,
    // it never makes the window grow by itself.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(kMinimumSize);
    resize(900, 600);
}

void KVMainWindow::setViews(QWidget *loginView, QWidget *tabView)
{
    mLoginView = loginView;
    mTabView = tabView;
    mContainer->addWidget(loginView);
    mContainer->addWidget(tabView);
}

void KVMainWindow::showLoginView()
{
    // A thin client's sign-in form lives in a window of its own.
    if (mContainer->indexOf(mLoginView) < 0)
        return;
    mContainer->setCurrentWidget(mLoginView);
}

void KVMainWindow::showTabView()
{
    mContainer->setCurrentWidget(mTabView);
}

bool KVMainWindow::isShowingLoginView() const
{
    return mContainer->currentWidget() == mLoginView;
}

void KVMainWindow::closeEvent(QCloseEvent *event)
{
    if (mShouldClose && !mShouldClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
