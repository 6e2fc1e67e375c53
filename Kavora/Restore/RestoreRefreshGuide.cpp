/*
 * Shows the hint on the page's view and takes it down by a single-shot timer, a call of hide() or
 * a refused display(). The view and the tree are asked of the page at each call, as either may be
 * null.
 */
#include "Kavora/Restore/RestoreRefreshGuide.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/RemoteViewController.h"
#include "Kavora/Restore/RestoreTreeModel.h"
#include "Kavora/Restore/RestoreView.h"

#include <QLabel>
#include <QTimer>

RestoreRefreshGuide::RestoreRefreshGuide(RemoteViewController *page) : QObject(page), mPage(page), mTimer(new QTimer(this))
{
    mTimer->setSingleShot(true);
    mTimer->setInterval(10000);
    connect(mTimer, &QTimer::timeout, this, &RestoreRefreshGuide::hide);
}

void RestoreRefreshGuide::display(bool show)
{
    RestoreView *view = mPage->restoreView();
    const RestoreTreeModel *tree = mPage->treeModel();
    if (!view)
        return;
    // A refused show also takes down a hint that is already up.
    if (!show || mPage->isSnapshotView() || !tree || !tree->isFetched(QString())) {
        hide();
        return;
    }
    view->mImgViewRefreshGuide->show();
    // Starting a running timer restarts it, so a repeated show gets its full 10 seconds.
    mTimer->start();
    KVAppTrace::log(QStringLiteral("The restore page shows its refresh hint"));
}

void RestoreRefreshGuide::hide()
{
    mTimer->stop();
    if (RestoreView *view = mPage->restoreView())
        view->mImgViewRefreshGuide->hide();
}

bool RestoreRefreshGuide::isShown() const
{
    const RestoreView *view = mPage->restoreView();
    // isVisibleTo() leaves the view's own visibility out, so the answer holds while the page
    // itself is hidden.
    return view && view->mImgViewRefreshGuide->isVisibleTo(view);
}
