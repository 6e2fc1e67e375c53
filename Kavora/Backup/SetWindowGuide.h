#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class FileSystemController;
class FolderEnumerator;
class QLabel;
class QLayout;
class QTimer;
class QTreeView;

// What every backup-set window does around its check-box tree, whatever
// the set is for: it opens on the user's home folder (the branches above
// it expanded, the folder selected and scrolled to the top), partly chosen
// branches open by themselves, and a label under the tree gives the total
// of what is ticked, measured off the window's thread as the ticks change
// (a result of an earlier measure is dropped); every such window has the
// same header above its tree. The window that owns the tree owns the
// labels; this object only fills them. Window's thread only.
class SetWindowGuide : public QObject
{
    Q_OBJECT
public:
    // What gives the paths ticked now, as the window would save them:
    // taken on the window's thread, made into paths on a worker.
    using ChosenPaths = std::function<std::function<QStringList()>()>;
    // userName: the account whose exclusions the measure leaves out.
    SetWindowGuide(FileSystemController *tree, QTreeView *outline, ChosenPaths chosen, std::function<QString()> userName,
                   QObject *parent = nullptr);

    QLabel *chosenSizeLabel() const { return mChosenSizeLabel; }
    // The header row of the window: the product's mark and the window's
    // sentence in bold, in the product's blue on a light window and in the
    // palette's text colour on a dark one. Made once; the window takes it.
    QLayout *header(const QString &text);
    QLabel *headerText() const { return mHeaderText; }
    // The header's colour follows the desktop's theme: at each opening and
    // when the theme changes.
    void styleHeader();
    // The window has just been shown: back to the home folder, measured again.
    void opened();

private:
    void revealHomeFolder();
    void expandPartlyChosen(const QModelIndex &parent);
    void measureChosen();

    FileSystemController *mTree;
    QTreeView *mOutline;
    ChosenPaths mChosen;
    std::function<QString()> mUserName;
    QLabel *mChosenSizeLabel;
    QLabel *mHeaderText = nullptr;
    FolderEnumerator *mChosenSizes;
    QTimer *mChosenTimer;
    QString mRevealPath;
    int mChosenRunsStarted = 0;
    int mChosenRunsEnded = 0;
};
