/*
 * Ties a check-box tree to a size label through signals: a changed tick starts a short timer, the
 * timer starts a measure, and the measure's end fills the label. The tree's listing signals drive
 * two walks, one down to the home folder and one through partly ticked branches; each goes as far
 * as the listed rows allow and goes on at the next listing. Opening the window restarts the home
 * walk and measures without waiting for the timer.
 */
#include "Kavora/Backup/SetWindowGuide.h"

#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Backup/FolderEnumerator.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

SetWindowGuide::SetWindowGuide(FileSystemController *tree, QTreeView *outline, ChosenPaths chosen, std::function<QString()> userName,
                               QObject *parent)
    : QObject(parent), mTree(tree), mOutline(outline), mChosen(std::move(chosen)), mUserName(std::move(userName)),
      mChosenSizeLabel(new QLabel), mChosenSizes(new FolderEnumerator(this)), mChosenTimer(new QTimer(this))
{
    mChosenSizeLabel->setObjectName(QStringLiteral("mChosenSizeLabel"));
    mChosenSizes->setSkipsHiddenEntries(true);
    mChosenSizes->shouldEnumerateFolder(true);
    mChosenTimer->setSingleShot(true);
    // A further tick starts the 150 ms again: ticks at 0, 100 and 200 ms lead to one measure, at
    // 350 ms.
    mChosenTimer->setInterval(150);
    connect(mChosenTimer, &QTimer::timeout, this, &SetWindowGuide::measureChosen);
    connect(mTree, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
        // An empty role list means, by Qt's convention, that everything may have changed, ticks
        // included. While the tree is hidden no measure is started; opened() makes one when the
        // window is shown.
        if (mOutline->isVisible() && (roles.isEmpty() || roles.contains(Qt::CheckStateRole))) {
            mChosenSizeLabel->setText(TRLocalizedString(QStringLiteral("Chosen: measuring...")));
            mChosenTimer->start();
        }
    });
    // Runs are matched by count: with three started, their ends bring the count to 1, 2 and 3, and
    // the third fills the label. This relies on one end signal for each start.
    connect(mChosenSizes, &FolderEnumerator::didCalculateTotalSize, this, [this](quint64 total, qint64 count) {
        // Only the latest measure speaks.
        if (++mChosenRunsEnded != mChosenRunsStarted)
            return;
        mChosenSizeLabel->setText(count == 0 ? TRLocalizedString(QStringLiteral("Nothing is ticked yet."))
                                             : TRLocalizedString(QStringLiteral("Chosen: %1")).arg(TRUtility::formatedFileSizeAsString(total)));
    });
    connect(mTree, &FileSystemController::childrenLoaded, this, [this](const QString &path) {
        revealHomeFolder();
        const QModelIndex parent = mTree->indexForPath(path);
        if (!path.isEmpty() && mOutline->isExpanded(parent))
            expandPartlyChosen(parent);
    });
    connect(mTree, &QAbstractItemModel::modelReset, this, [this] {
        revealHomeFolder();
        expandPartlyChosen(QModelIndex());
    });
}

void SetWindowGuide::opened()
{
    styleHeader();
    // Cleaned because a trailing slash would upset the walk: the first step up would give the
    // folder itself, which then no longer equals mRevealPath, so reaching it would not end the
    // search.
    mRevealPath = QDir::cleanPath(KVAppUser::homeFolder());
    revealHomeFolder();
    mOutline->setFocus();
    measureChosen();
}

// Partly chosen branches open by themselves, level by level.
void SetWindowGuide::expandPartlyChosen(const QModelIndex &parent)
{
    for (int row = 0; row < mTree->rowCount(parent); ++row) {
        const QModelIndex child = mTree->index(row, 0, parent);
        if (mTree->data(child, Qt::CheckStateRole).toInt() == Qt::PartiallyChecked)
            mOutline->expand(child);
    }
}

// The deepest branch above the home folder that is listed opens; its
// listing comes back through childrenLoaded and the walk goes on from there.
void SetWindowGuide::revealHomeFolder()
{
    if (mRevealPath.isEmpty())
        return;
    // With a home of /home/u and only / listed, this tries /home/u, /home and /, and expands /.
    // After that listing the next call finds /home, and a later one /home/u itself.
    for (QString path = mRevealPath;; path = QFileInfo(path).path()) {
        const QModelIndex index = mTree->indexForPath(path);
        if (index.isValid()) {
            mOutline->expand(index);
            if (path == mRevealPath) {
                // Emptied once the folder itself is reached, so that later listings no longer move
                // the user's selection or scroll position.
                mRevealPath.clear();
                mOutline->setCurrentIndex(index);
                mOutline->scrollTo(index, QAbstractItemView::PositionAtTop);
            }
            return;
        }
        // The parent of / is / again: without this stop the loop would not end while nothing is
        // listed.
        if (path == QLatin1String("/") || path.isEmpty())
            return;
    }
}

void SetWindowGuide::measureChosen()
{
    mChosenSizeLabel->setText(TRLocalizedString(QStringLiteral("Chosen: measuring...")));
    // Measured as the daemon measures: without what the backup leaves out.
    mChosenSizes->setSkipsHiddenEntries(BackupSetFiles::excludesHiddenFiles(mUserName()));
    mChosenSizes->setExcludedPaths(BackupSetFiles::excludedPaths(mUserName()));
    // Counted before the start, so that a result arriving from then on is compared with the new
    // number.
    ++mChosenRunsStarted;
    mChosenSizes->startTotalSizeCalculation(mChosen());
}

QLayout *SetWindowGuide::header(const QString &text)
{
    auto *mark = new QLabel;
    mark->setObjectName(QStringLiteral("headerIcon"));
    mark->setPixmap(QApplication::windowIcon().isNull() ? QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32)
                                                        : QApplication::windowIcon().pixmap(32, 32));
    mHeaderText = new QLabel(text);
    mHeaderText->setObjectName(QStringLiteral("headerText"));
    mHeaderText->setWordWrap(true);
    QFont bold = mHeaderText->font();
    bold.setBold(true);
    mHeaderText->setFont(bold);
    auto *row = new QHBoxLayout;
    row->addWidget(mark);
    row->addWidget(mHeaderText, 1);
    styleHeader();
    return row;
}

void SetWindowGuide::styleHeader()
{
    // opened() also comes here, and the header may not have been made yet.
    if (!mHeaderText)
        return;
    // Lightness runs from 0 to 255: a window colour of 240 gets the blue, one of 40 an empty style
    // sheet, which leaves the text to the palette.
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    mHeaderText->setStyleSheet(dark ? QString() : QStringLiteral("color: rgb(0, 104, 178);"));
}
