#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class FileSystemController;
class FolderEnumerator;
class QLabel;
class QTimer;
class QTreeView;

// What every backup-set window does around its check-box tree, whatever
// the set is for: it opens on the user's home folder (the branches above
// it expanded, the folder selected and scrolled to the top), partly chosen
// branches open by themselves, and a label under the tree gives the total
// of what is ticked, measured off the window's thread as the ticks change
// (a result of an earlier measure is dropped). The window that owns the
// tree owns the label; this object only fills it. Window's thread only.
class SetWindowGuide : public QObject
{
    Q_OBJECT
public:
    // chosen: the paths ticked now, as the window would save them;
    // userName: the account whose exclusions the measure leaves out.
    SetWindowGuide(FileSystemController *tree, QTreeView *outline, std::function<QStringList()> chosen,
                   std::function<QString()> userName, QObject *parent = nullptr);

    QLabel *chosenSizeLabel() const { return mChosenSizeLabel; }
    // The window has just been shown: back to the home folder, measured again.
    void opened();

private:
    void revealHomeFolder();
    void expandPartlyChosen(const QModelIndex &parent);
    void measureChosen();

    FileSystemController *mTree;
    QTreeView *mOutline;
    std::function<QStringList()> mChosen;
    std::function<QString()> mUserName;
    QLabel *mChosenSizeLabel;
    FolderEnumerator *mChosenSizes;
    QTimer *mChosenTimer;
    QString mRevealPath;
    quint64 mChosenBytes = 0;
    int mChosenRunsStarted = 0;
    int mChosenRunsEnded = 0;
};
