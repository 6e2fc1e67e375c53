#include "KVMainWindow.h"

#include "ProductMark.h"
#include "TRLocalizedString.h"

#include <QCloseEvent>
#include <QStackedWidget>

KVMainWindow::KVMainWindow(QWidget *parent) : QMainWindow(parent), mContainer(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("mainWindow"));
    mContainer->setObjectName(QStringLiteral("mMainContainer"));
    setCentralWidget(mContainer);
    setWindowIcon(ProductMark::icon());
    setWindowTitle(TRLocalizedString(QStringLiteral("ApplicationFullName")));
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
