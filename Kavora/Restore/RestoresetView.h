#pragma once
#include <QWidget>

class QDialog;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

// The restore set beside the restore page's tree: what is chosen to
// restore, a line per item, the message shown while nothing is, and the
// panel that asks before items leave the set. Its controller is
// RestoresetViewController; the children carry their outlet names.
class RestoresetView : public QWidget
{
    Q_OBJECT
public:
    explicit RestoresetView(QWidget *parent = nullptr);

    QLabel *mTitleLabel;
    // One column of paths, elided at their start so that names show.
    QTreeView *mRestoresetTableView;
    QLabel *mDefaultLabel;
    QPushButton *mRemoveButton;
    // The list's menu: Remove, Remove All, Get Info (in that order).
    QMenu *mContextualMenuItem;
    QAction *mRemoveMenuItem;
    QAction *mRemoveAllMenuItem;
    QAction *mGetInfoMenuItem;
    // The removal panel: the paths to remove, one a line, and its buttons.
    QDialog *mFileListingPanel;
    QLabel *appNameLabel;
    QPlainTextEdit *theTextView;
    QPushButton *mDeleteSelectedFiles;
    QPushButton *mCancelButton;
};
